// Object model of the Squirrel engine: tagged values, reference-counted heap objects and the
// state shared by a VM and its threads.
#pragma once

#include "SqMemory.h"
#include "SqTableIndex.h"
#include "squirrel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

struct SQSharedState;

// Every heap object. Containers that can form cycles are also linked into the shared state's
// list so that the cycle collector can find them.
struct SQRefCounted
{
	SQUnsignedInteger32 m_uRefs = 0;
	SQObjectType m_Type;
	SQWeakRef* m_pWeak = nullptr;
	SQSharedState* m_pShared = nullptr;
	SQRefCounted* m_pGcPrev = nullptr;
	SQRefCounted* m_pGcNext = nullptr;
	int32_t m_iGcRefs = 0; // beside the flag in one word: a string's text then starts 8 bytes earlier
	bool m_bGcReachable = false;
	uint32_t m_uTrackedBytes = 0; // counted in the shared state's bytes while tracked

	explicit SQRefCounted(SQObjectType type) : m_Type(type)
	{
	}
	virtual ~SQRefCounted();
	// Calls visit on every value this object holds a reference to.
	virtual void Traverse(void (*visit)(SQObject&, void*), void* user)
	{
		(void)visit, (void)user;
	}
	// Drops every reference this object holds (breaks cycles before freeing).
	virtual void ClearRefs()
	{
	}
};

void SqFreeObject(SQRefCounted* p);

inline void SqAddRef(const SQObject& o)
{
	if (ISREFCOUNTED(o._type))
		o._unVal.pRefCounted->m_uRefs++;
}
inline void SqRelease(const SQObject& o)
{
	if (ISREFCOUNTED(o._type) && --o._unVal.pRefCounted->m_uRefs == 0)
		SqFreeObject(o._unVal.pRefCounted);
}

// A value that owns one reference to its object.
struct SqVal : SQObject
{
	SqVal()
	{
		_type = OT_NULL;
		_unVal.nInteger = 0;
	}
	SqVal(const SQObject& o)
	{
		_type = o._type;
		_unVal = o._unVal;
		SqAddRef(*this);
	}
	SqVal(const SqVal& o) : SqVal(static_cast<const SQObject&>(o))
	{
	}
	SqVal(SqVal&& o) noexcept
	{
		_type = o._type;
		_unVal = o._unVal;
		o._type = OT_NULL;
		o._unVal.nInteger = 0;
	}
	SqVal(SQRefCounted* p)
	{
		_type = p->m_Type;
		_unVal.pRefCounted = p;
		p->m_uRefs++;
	}
	static SqVal Int(SQInteger i)
	{
		SqVal v;
		v._type = OT_INTEGER;
		v._unVal.nInteger = i;
		return v;
	}
	static SqVal Float(SQFloat f)
	{
		SqVal v;
		v._type = OT_FLOAT;
		v._unVal.nInteger = 0;
		v._unVal.fFloat = f;
		return v;
	}
	static SqVal Bool(bool b)
	{
		SqVal v;
		v._type = OT_BOOL;
		v._unVal.nInteger = b ? 1 : 0;
		return v;
	}
	static SqVal UserPointer(SQUserPointer p)
	{
		SqVal v;
		v._type = OT_USERPOINTER;
		v._unVal.pUserPointer = p;
		return v;
	}
	~SqVal()
	{
		SqRelease(*this);
	}
	SqVal& operator=(const SQObject& o)
	{
		SQObject old = *this;
		_type = o._type;
		_unVal = o._unVal;
		SqAddRef(*this);
		SqRelease(old);
		return *this;
	}
	SqVal& operator=(const SqVal& o)
	{
		return *this = static_cast<const SQObject&>(o);
	}
	SqVal& operator=(SqVal&& o) noexcept
	{
		if (this != &o)
		{
			SQObject old = *this;
			_type = o._type;
			_unVal = o._unVal;
			o._type = OT_NULL;
			o._unVal.nInteger = 0;
			SqRelease(old);
		}
		return *this;
	}
	// Lets go of a counted value, the register reading null meanwhile. Out of line, so that the setters
	// stay small enough to inline into the interpreter's handlers.
	void Drop();
	void SetInt(SQInteger i)
	{
		if (ISREFCOUNTED(_type))
			Drop();
		_type = OT_INTEGER;
		_unVal.nInteger = i;
	}
	void SetFloat(SQFloat f)
	{
		if (ISREFCOUNTED(_type))
			Drop();
		_type = OT_FLOAT;
		_unVal.nInteger = 0;
		_unVal.fFloat = f;
	}
	void SetBool(bool b)
	{
		if (ISREFCOUNTED(_type))
			Drop();
		_type = OT_BOOL;
		_unVal.nInteger = b ? 1 : 0;
	}
	void Null()
	{
		if (ISREFCOUNTED(_type))
			Drop();
		_type = OT_NULL;
		_unVal.nInteger = 0;
	}
	bool IsNull() const
	{
		return _type == OT_NULL;
	}
	SQRefCounted* Ref() const
	{
		return _unVal.pRefCounted;
	}
	SQString* Str() const
	{
		return _unVal.pString;
	}
	SQTable* Table() const
	{
		return _unVal.pTable;
	}
	SQArray* Array() const
	{
		return _unVal.pArray;
	}
	SQClosure* Closure() const
	{
		return _unVal.pClosure;
	}
	SQNativeClosure* Native() const
	{
		return _unVal.pNativeClosure;
	}
	SQClass* Class() const
	{
		return _unVal.pClass;
	}
	SQInstance* Instance() const
	{
		return _unVal.pInstance;
	}
	SQWeakRef* WeakRef() const
	{
		return _unVal.pWeakRef;
	}
	SQGenerator* Generator() const
	{
		return _unVal.pGenerator;
	}
	SQUserData* UserData() const
	{
		return _unVal.pUserData;
	}
	SQVM* Thread() const
	{
		return _unVal.pThread;
	}
	SQFunctionProto* Proto() const
	{
		return _unVal.pFunctionProto;
	}
	SQOuter* Outer() const
	{
		return _unVal.pOuter;
	}
};

// Growable array of values. Values are relocated with realloc (a value does not point at
// itself), so growing a large array neither copies element by element nor touches pages twice.
class SqValVector
{
  public:
	SqValVector() = default;
	SqValVector(const SqValVector& o)
	{
		Assign(o.begin(), o.end());
	}
	SqValVector(const std::vector<SqVal>& o)
	{
		Assign(o.data(), o.data() + o.size());
	}
	SqValVector(SqValVector&& o) noexcept : m_pData(o.m_pData), m_uSize(o.m_uSize), m_uCapacity(o.m_uCapacity)
	{
		o.Counted(-(ptrdiff_t)o.m_uCapacity);
		o.m_pData = nullptr;
		o.m_uSize = o.m_uCapacity = 0;
	}
	~SqValVector()
	{
		clear();
		Counted(-(ptrdiff_t)m_uCapacity);
		SqBlockFree(m_pData, m_uCapacity * sizeof(SqVal));
	}
	// From now on the room this vector holds is added to *pBytes (a machine's count of its memory).
	// The count stays with the vector when its values move to or from another.
	void CountIn(size_t* pBytes)
	{
		m_pBytes = pBytes;
		Counted((ptrdiff_t)m_uCapacity);
	}
	size_t capacity() const
	{
		return m_uCapacity;
	}
	// What growing to n values adds, as reserve or push_back would grow.
	size_t GrowthBytes(size_t n) const
	{
		if (n <= m_uCapacity)
			return 0;
		size_t uNew = GrownCapacity();
		return ((n > uNew ? n : uNew) - m_uCapacity) * sizeof(SqVal);
	}
	SqValVector& operator=(const SqValVector& o)
	{
		if (this != &o)
		{
			SqValVector copy(o);
			swap(copy);
		}
		return *this;
	}
	SqValVector& operator=(const std::vector<SqVal>& o)
	{
		SqValVector copy(o);
		swap(copy);
		return *this;
	}
	SqValVector& operator=(SqValVector&& o) noexcept
	{
		SqValVector tmp(std::move(o));
		swap(tmp);
		return *this;
	}
	operator std::vector<SqVal>() const
	{
		return std::vector<SqVal>(begin(), end());
	}
	void swap(SqValVector& o) noexcept
	{
		ptrdiff_t iMoved = (ptrdiff_t)o.m_uCapacity - (ptrdiff_t)m_uCapacity;
		Counted(iMoved);
		o.Counted(-iMoved);
		std::swap(m_pData, o.m_pData);
		std::swap(m_uSize, o.m_uSize);
		std::swap(m_uCapacity, o.m_uCapacity);
	}
	size_t size() const
	{
		return m_uSize;
	}
	bool empty() const
	{
		return m_uSize == 0;
	}
	SqVal* data()
	{
		return m_pData;
	}
	SqVal* begin()
	{
		return m_pData;
	}
	SqVal* end()
	{
		return m_pData + m_uSize;
	}
	const SqVal* begin() const
	{
		return m_pData;
	}
	const SqVal* end() const
	{
		return m_pData + m_uSize;
	}
	SqVal& operator[](size_t i)
	{
		return m_pData[i];
	}
	const SqVal& operator[](size_t i) const
	{
		return m_pData[i];
	}
	SqVal& back()
	{
		return m_pData[m_uSize - 1];
	}
	void reserve(size_t n)
	{
		if (n <= m_uCapacity)
			return;
		void* p = SqBlockResize(static_cast<void*>(m_pData), m_uCapacity * sizeof(SqVal), n * sizeof(SqVal));
		if (!p)
			throw std::bad_alloc();
		Counted((ptrdiff_t)(n - m_uCapacity));
		m_pData = static_cast<SqVal*>(p);
		m_uCapacity = n;
	}
	void push_back(const SqVal& v)
	{
		if (m_uSize == m_uCapacity)
		{
			SqVal keep(v); // v may live in this array
			Grow();
			new (&m_pData[m_uSize++]) SqVal(std::move(keep));
			return;
		}
		new (&m_pData[m_uSize++]) SqVal(v);
	}
	void push_back(SqVal&& v)
	{
		if (m_uSize == m_uCapacity)
		{
			SqVal keep(std::move(v));
			Grow();
			new (&m_pData[m_uSize++]) SqVal(std::move(keep));
			return;
		}
		new (&m_pData[m_uSize++]) SqVal(std::move(v));
	}
	void pop_back()
	{
		m_pData[--m_uSize].~SqVal();
	}
	void clear()
	{
		while (m_uSize > 0)
			pop_back();
	}
	void resize(size_t n)
	{
		while (m_uSize > n)
			pop_back();
		reserve(n);
		while (m_uSize < n)
			new (&m_pData[m_uSize++]) SqVal();
	}
	SqVal* insert(SqVal* pos, const SqVal& v)
	{
		size_t idx = (size_t)(pos - m_pData);
		SqVal keep(v);
		if (m_uSize == m_uCapacity)
			Grow();
		memmove(static_cast<void*>(m_pData + idx + 1), static_cast<void*>(m_pData + idx),
		        (m_uSize - idx) * sizeof(SqVal));
		new (&m_pData[idx]) SqVal(std::move(keep));
		m_uSize++;
		return m_pData + idx;
	}
	SqVal* erase(SqVal* pos)
	{
		size_t idx = (size_t)(pos - m_pData);
		SqVal gone(std::move(m_pData[idx]));
		m_pData[idx].~SqVal();
		memmove(static_cast<void*>(m_pData + idx), static_cast<void*>(m_pData + idx + 1),
		        (m_uSize - idx - 1) * sizeof(SqVal));
		m_uSize--;
		return m_pData + idx;
	}
	void Assign(const SqVal* first, const SqVal* last)
	{
		clear();
		reserve((size_t)(last - first));
		for (; first != last; ++first)
			new (&m_pData[m_uSize++]) SqVal(*first);
	}
	void assign(const SqVal* first, const SqVal* last)
	{
		SqValVector copy;
		copy.Assign(first, last);
		swap(copy);
	}

  private:
	size_t GrownCapacity() const
	{
		return m_uCapacity < 4 ? 4 : m_uCapacity * 2;
	}
	void Grow()
	{
		reserve(GrownCapacity());
	}
	void Counted(ptrdiff_t iValues)
	{
		if (m_pBytes)
			*m_pBytes += (size_t)iValues * sizeof(SqVal);
	}
	SqVal* m_pData = nullptr;
	size_t m_uSize = 0;
	size_t m_uCapacity = 0;
	size_t* m_pBytes = nullptr;
};

inline bool SqRawEqual(const SQObject& a, const SQObject& b)
{
	if (a._type != b._type)
		return false;
	if (a._type == OT_FLOAT) // by stored bits: -0.0 differs from 0.0, a NaN equals itself
		return memcmp(&a._unVal.fFloat, &b._unVal.fFloat, sizeof(SQFloat)) == 0;
	if (a._type == OT_BOOL || a._type == OT_NULL)
		return a._unVal.nInteger == b._unVal.nInteger || a._type == OT_NULL;
	return a._unVal.nInteger == b._unVal.nInteger;
}

struct SQString : SQRefCounted
{
	// The key hash, made when the string is first used as a key (most strings never are): 0 until
	// then, else the hash with its top bit set, which no table index reaches.
	SQHash m_uHash = 0;
	SQInteger m_iLen = 0;
	SQChar m_szData[]; // the text and its terminator, as long as the block allows
	SQString() : SQRefCounted(OT_STRING)
	{
	}
	~SQString() override;
};

struct SQWeakRef : SQRefCounted
{
	SQObject m_Target; // not counted; cleared when the target dies
	SQWeakRef() : SQRefCounted(OT_WEAKREF)
	{
		m_Target._type = OT_NULL;
		m_Target._unVal.nInteger = 0;
	}
	~SQWeakRef() override;
};

SQHash SqHashKey(const SQObject& key);
SQHash SqMakeKeyHash(SQString* s);
// Where a key goes in a table: the hash of its value (SqHashKey), a string's made on first use.
inline SQHash SqTableHash(const SQObject& key);

// How many nodes of a chain a lookup walks before it asks the table's index (made then).
inline constexpr int SqChainWalkLimit = 24;

struct SqTableNode
{
	SqVal m_Key; // null = free slot
	SqVal m_Val;
	SqTableNode* m_pNext = nullptr; // the next node of the chain that runs through here
};

// A chained scatter table: a key lives at its main position (hash & (size - 1)) or in a free node
// chained from there. Scripts see the node order (foreach, printing a table), and scripts written
// for the language expect its order, so sizes, growth and which node a key takes follow it exactly.
struct SQTable : SQRefCounted
{
	// Whether the shared state holds an index for this table (SqTableIndex): a flag in what the
	// base leaves free, not a pointer, so that ordinary tables stay as small as they were.
	mutable bool m_bIndexed = false;
	SqTableNode* m_pNodes = nullptr;
	SQInteger m_iCapacity = 0; // power of two of at least 4, or 0 until the first key
	SQInteger m_iCount = 0;
	SqTableNode* m_pFirstFree = nullptr; // where the search for a free node goes on, downwards
	SQTable* m_pDelegate = nullptr;

	SQTable() : SQRefCounted(OT_TABLE)
	{
	}
	~SQTable() override;
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;

	inline SqTableNode* Find(const SQObject& key) const;
	bool Get(const SQObject& key, SqVal& out) const
	{
		SqTableNode* n = Find(key);
		if (!n)
			return false;
		out = n->m_Val;
		return true;
	}
	bool Set(const SQObject& key, const SQObject& val)
	{
		SqTableNode* n = Find(key);
		if (!n)
			return false;
		n->m_Val = val;
		return true;
	}
	void NewSlot(const SQObject& key, const SQObject& val);
	// Whether the node where key would be placed holds no key (so far, every node is free).
	bool FreeWhere(const SQObject& key) const
	{
		return m_iCapacity == 0 || m_pNodes[SqHashKey(key) & (SQHash)(m_iCapacity - 1)].m_Key._type == OT_NULL;
	}
	bool Remove(const SQObject& key);
	// Iteration over node positions; returns the next position after the found node or -1.
	SQInteger Next(SQInteger pos, SqVal& key, SqVal& val) const;
	// Empties the table for a script, keeping room as the language does (half, at least 4 nodes).
	void Clear();
	// What the next new key adds to the table's room (0 when it fits as it is).
	size_t GrowthBytes() const
	{
		SQInteger size = ResizedTo(m_iCount, true);
		return size > m_iCapacity ? (size_t)(size - m_iCapacity) * sizeof(SqTableNode) : 0;
	}
	SQTable* Clone() const;
	void SetDelegate(SQTable* d);

  private:
	friend SQTable* SqNewTable(SQSharedState* ss, SQInteger capacity);
	// Find past the walk limit: through the index, made now if the table has none.
	SqTableNode* FindIndexed(const SQObject& key) const;
	SqTableIndex& Index() const;
	// The node chained to mp on the way from home, mp's key's main position.
	SqTableNode* ChainedTo(SqTableNode* home, SqTableNode* mp);
	// An index for size nodes in place of the old one, none for 0.
	void ResizeIndex(SQInteger size);
	// The size a rebuild with iCount keys makes: doubled beyond three quarters, halved below one
	// quarter, else kept when forced; 0 when an unforced rebuild keeps the nodes as they are.
	SQInteger ResizedTo(SQInteger iCount, bool bForce) const
	{
		SQInteger old = m_iCapacity < 4 ? 4 : m_iCapacity;
		if (iCount >= old - old / 4)
			return old * 2;
		if (iCount <= old / 4 && old > 4)
			return old / 2;
		return bForce ? old : 0;
	}
	SqTableNode* Insert(const SQObject& key, SQHash h);
	void Rehash(bool bForce);
	// Puts fresh nodes in place and hands back the old ones, for the caller to move and free.
	SqTableNode* SwapNodes(SQInteger size);
	// Puts fresh nodes in place and frees the old ones with what they hold.
	void ReplaceNodes(SQInteger size);
};

struct SQArray : SQRefCounted
{
	SqValVector m_Values;
	SQArray() : SQRefCounted(OT_ARRAY)
	{
	}
	void Traverse(void (*visit)(SQObject&, void*), void* user) override
	{
		for (auto& v : m_Values)
			visit(v, user);
	}
	void ClearRefs() override
	{
		m_Values.clear();
	}
};

struct SQUserData : SQRefCounted
{
	SQTable* m_pDelegate = nullptr;
	SQRELEASEHOOK m_pHook = nullptr;
	SQUserPointer m_pTypeTag = nullptr;
	SQUnsignedInteger m_uSize = 0;
	std::vector<unsigned char> m_Data;
	SQUserData() : SQRefCounted(OT_USERDATA)
	{
	}
	~SQUserData() override;
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
};

#pragma pack(push, 1)
struct SqInstr
{
	uint8_t m_uOp;
	uint8_t m_uFlags;
	uint16_t m_uA;
	uint16_t m_uB;
	uint16_t m_uC;
	int32_t SBx() const
	{
		return (int32_t)((uint32_t)m_uB | ((uint32_t)m_uC << 16));
	}
	void SetSBx(int32_t v)
	{
		m_uB = (uint16_t)((uint32_t)v & 0xFFFF);
		m_uC = (uint16_t)((uint32_t)v >> 16);
	}
};
#pragma pack(pop)

struct SqLocalInfo
{
	SqVal m_Name;
	SQInteger m_iReg;
	SQInteger m_iStartPc;
	SQInteger m_iEndPc;
};

struct SqOuterInfo
{
	bool m_bFromLocal; // from a register of the enclosing function, else from its outers
	SQInteger m_iIndex;
	SqVal m_Name;
};

struct SQFunctionProto : SQRefCounted
{
	std::vector<SqInstr> m_Code;
	std::vector<int> m_Lines; // per instruction
	std::vector<SqVal> m_Constants;
	std::vector<SqVal> m_Functions;
	std::vector<SqOuterInfo> m_Outers;
	std::vector<SqLocalInfo> m_Locals;
	std::vector<SqVal> m_ParamNames; // "this" first
	SQInteger m_iParams = 1;         // including this
	SQInteger m_iDefaults = 0;
	bool m_bVarargs = false;
	bool m_bGenerator = false;
	SQInteger m_iStackSize = 2;
	SqVal m_Name;
	SqVal m_Source;
	SQInteger m_iLine = 0;
	// Compiled without debug information, the line where the body begins: the debug hook's call
	// event names it, as the language does (with it, the first statement's marker decides). Not
	// kept in a compiled file, whose call events name the first statement's line.
	SQInteger m_iOpenLine = 0;
	SQFunctionProto() : SQRefCounted(OT_FUNCPROTO)
	{
	}
	SQInteger LineAt(SQInteger pc) const
	{
		if (m_Lines.empty())
			return 0;
		if (pc < 0)
			pc = 0;
		if (pc >= (SQInteger)m_Lines.size())
			pc = (SQInteger)m_Lines.size() - 1;
		return m_Lines[pc];
	}
};

struct SQOuter : SQRefCounted
{
	SqVal* m_pValue; // points into a stack while open, at m_Closed once closed
	SqVal m_Closed;
	SQOuter* m_pNextOpen = nullptr;
	SQOuter() : SQRefCounted(OT_OUTER), m_pValue(&m_Closed)
	{
	}
	void Traverse(void (*visit)(SQObject&, void*), void* user) override
	{
		if (m_pValue == &m_Closed)
			visit(m_Closed, user);
	}
	void ClearRefs() override
	{
		m_Closed.Null();
	}
};

struct SQClosure : SQRefCounted
{
	SqVal m_Proto;
	std::vector<SqVal> m_Outers; // SQOuter objects
	std::vector<SqVal> m_Defaults;
	SqVal m_Env;  // weak reference to the bound environment, or null
	SqVal m_Root; // weak reference to the root table
	SqVal m_Base; // base class for `base` inside methods
	SQClosure() : SQRefCounted(OT_CLOSURE)
	{
	}
	SQFunctionProto* Proto() const
	{
		return m_Proto.Proto();
	}
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
};

struct SQNativeClosure : SQRefCounted
{
	SQFUNCTION m_pFunction = nullptr;
	std::vector<SqVal> m_Outers;
	SQInteger m_iParamsCheck = 0;
	std::vector<SQInteger> m_TypeCheck;
	SqVal m_Name;
	SqVal m_Env;
	SQNativeClosure() : SQRefCounted(OT_NATIVECLOSURE)
	{
	}
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
};

struct SqClassMember
{
	SqVal m_Val;
	SqVal m_Attrs;
};

struct SQClass : SQRefCounted
{
	SQClass* m_pBase = nullptr;
	SQTable* m_pIndex;                   // key -> integer: (slot << 1) | isField
	std::vector<SqClassMember> m_Fields; // per-instance defaults
	std::vector<SqClassMember> m_Methods;
	SqVal m_Attrs;
	SQUserPointer m_pTypeTag = nullptr;
	SQInteger m_iUdSize = 0;
	bool m_bLocked = false;
	bool m_bSealed = false; // no member, value or attribute may change (sq_sealclass)
	SqVal m_Meta[20];       // cached metamethods
	SQInteger m_iCtor = -1; // index entry of the constructor, -1 none: every instantiation looks it up
	SQClass(SQSharedState* ss, SQClass* base);
	~SQClass() override;
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
	bool Get(const SQObject& key, SqVal& out) const;
	bool NewSlot(SQSharedState* ss, const SQObject& key, const SQObject& val, bool bStatic);
	bool SetAttributes(const SQObject& key, const SQObject& attrs);
	bool GetAttributes(const SQObject& key, SqVal& out) const;
	void RefreshCtor(SQSharedState* ss);
	// The member at an index entry ((slot << 1) | isField), a field's class default.
	const SqVal& MemberAt(SQInteger idx) const
	{
		return (idx & 1) ? m_Fields[(size_t)(idx >> 1)].m_Val : m_Methods[(size_t)(idx >> 1)].m_Val;
	}
	// The constructor's value, or null when the class has none.
	const SqVal* Constructor() const
	{
		return m_iCtor >= 0 ? &MemberAt(m_iCtor) : nullptr;
	}
};

// Values that live in the allocation of their owner, right after it: an instance and its fields
// are one block, made and freed at once.
class SqInlineVals
{
  public:
	size_t size() const
	{
		return m_uSize;
	}
	SqVal& operator[](size_t i)
	{
		return m_pData[i];
	}
	const SqVal& operator[](size_t i) const
	{
		return m_pData[i];
	}
	SqVal* begin()
	{
		return m_pData;
	}
	SqVal* end()
	{
		return m_pData + m_uSize;
	}
	void clear()
	{
		while (m_uSize > 0)
			m_pData[--m_uSize].~SqVal();
	}
	// The values of another owner of the same shape (or fewer of them: the rest go).
	void CopyFrom(const SqInlineVals& o)
	{
		while (m_uSize > o.m_uSize)
			m_pData[--m_uSize].~SqVal();
		for (size_t i = 0; i < m_uSize; i++)
			m_pData[i] = o.m_pData[i];
	}
	SqInlineVals() = default;
	SqInlineVals(const SqInlineVals&) = delete;
	SqInlineVals& operator=(const SqInlineVals&) = delete;

  private:
	friend struct SQInstance;
	SqVal* m_pData = nullptr;
	size_t m_uSize = 0;
};

struct SQInstance : SQRefCounted
{
	SqVal m_Class;
	SqInlineVals m_Fields;
	SQUserPointer m_pUp = nullptr;
	SQRELEASEHOOK m_pHook = nullptr;
	std::vector<unsigned char> m_Ud;
	size_t m_uBytes = 0; // of the block holding the instance and its fields
	// An instance of c with the class's field defaults, in a block of the pool of ss (not yet
	// tracked by the collector). Freed only by SqFreeObject, which gives the block back.
	static SQInstance* Make(SQSharedState* ss, SQClass* c);
	static void* operator new(size_t, void* p)
	{
		return p;
	}
	static void operator delete(void*)
	{
	}
	SQInstance() : SQRefCounted(OT_INSTANCE)
	{
	}
	~SQInstance() override;
	SQClass* Class() const
	{
		return m_Class.Class();
	}
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
	// The member named key (a field of this instance, else the class's value), or null.
	const SqVal* Member(const SQObject& key) const
	{
		SqTableNode* n = Class()->m_pIndex->Find(key);
		if (!n)
			return nullptr;
		SQInteger idx = n->m_Val._unVal.nInteger;
		if (!(idx & 1))
			return &Class()->m_Methods[(size_t)(idx >> 1)].m_Val;
		size_t f = (size_t)(idx >> 1);
		return f < m_Fields.size() ? &m_Fields[f] : &Class()->m_Fields[f].m_Val;
	}
	bool Get(const SQObject& key, SqVal& out) const
	{
		const SqVal* p = Member(key);
		if (p)
			out = *p;
		return p != nullptr;
	}
	bool Set(const SQObject& key, const SQObject& val)
	{
		SqTableNode* n = Class()->m_pIndex->Find(key);
		if (!n)
			return false;
		SQInteger idx = n->m_Val._unVal.nInteger;
		size_t f = (size_t)(idx >> 1);
		if (!(idx & 1) || f >= m_Fields.size())
			return false;
		m_Fields[f] = val;
		return true;
	}
	bool InstanceOf(const SQClass* c) const;
};

struct SqTrap;
struct SQGenerator : SQRefCounted
{
	enum EState
	{
		Suspended,
		Running,
		Dead
	};
	SqVal m_Closure;
	std::vector<SqVal> m_Stack; // saved registers of the frame
	SQInteger m_iPc = 0;
	SQInteger m_iVarargs = 0;
	std::vector<SqTrap>* m_pTraps = nullptr;
	EState m_eState = Suspended;
	SQGenerator() : SQRefCounted(OT_GENERATOR)
	{
	}
	~SQGenerator() override;
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;
};

enum ESqMeta
{
	MT_ADD,
	MT_SUB,
	MT_MUL,
	MT_DIV,
	MT_MODULO,
	MT_UNM,
	MT_SET,
	MT_GET,
	MT_TYPEOF,
	MT_NEXTI,
	MT_CMP,
	MT_CALL,
	MT_CLONED,
	MT_NEWSLOT,
	MT_DELSLOT,
	MT_TOSTRING,
	MT_NEWMEMBER,
	MT_INHERITED,
	MT_COUNT
};

struct SqGcList
{
	SQRefCounted m_Head{OT_NULL};
};

// How many taken slots a string lookup passes before the string table changes to a keyed hash.
inline constexpr int SqStringRunLimit = 96;

// A slot of the string table: the hash beside the string, so that probing and growing never
// touch the strings themselves.
struct SqStringSlot
{
	SQHash m_uHash;
	SQString* m_pString; // null = free
};

struct SQSharedState
{
	SqBlockPool m_Pool; // first: the strings of the members below return to it
	SqStringSlot* m_pStrings = nullptr;
	SQInteger m_iStringCapacity = 0; // power of two or 0
	SQInteger m_iStringCount = 0;
	SQRefCounted m_GcHead{OT_NULL};
	SqVal m_Registry;
	SqVal m_ConstTable;
	SqVal m_MetaNames[MT_COUNT];
	SqVal m_TableDelegate, m_ArrayDelegate, m_StringDelegate, m_NumberDelegate, m_ClosureDelegate, m_GeneratorDelegate,
	    m_ThreadDelegate, m_ClassDelegate, m_InstanceDelegate, m_WeakRefDelegate;
	SqVal m_ConstructorName, m_ThisName, m_VargvName;
	SQCOMPILERERROR m_pCompilerError = nullptr;
	bool m_bDebugInfo = false;
	bool m_bNotifyAll = false;
	SQPRINTFUNCTION m_pPrint = nullptr;
	SQPRINTFUNCTION m_pError = nullptr;
	SQUserPointer m_pForeign = nullptr;
	SQRELEASEHOOK m_pReleaseHook = nullptr;
	std::vector<SQChar> m_Scratch;
	// The indexes of the tables whose chains grew long (SQTable::m_bIndexed).
	std::unordered_map<const SQTable*, SqTableIndex> m_TableIndexes;
	SQVM* m_pRootVM = nullptr;
	bool m_bClosing = false;
	// Set by the host from any thread: every thread of the machine raises at its next instruction.
	std::atomic<bool> m_bInterrupted{false};
	// What the machine's values take, counted where they are made and freed, and the most they
	// may take. Past it, a script gets SqNotEnoughMemory: at once where it asks for a size (an
	// array, a concatenation), else at the next look at the interrupt.
	size_t m_uBytes = 0;
	size_t m_uMemoryLimit = SIZE_MAX;
	// What a size asked for may bring the machine to: the limit, or once a script got the error
	// near it, a sixteenth more until the machine is back under it, so that a catch still has room
	// to make its message and let its values go.
	size_t m_uMemoryCap = SIZE_MAX;
	// Outside [floor, check] the VM looks at the memory at its next look at the interrupt: above,
	// it collects and raises (the cap, or after a raise the height at which it was raised); below
	// (the limit, while the room after an error is given), the room is taken back.
	size_t m_uMemoryCheck = SIZE_MAX;
	size_t m_uMemoryFloor = 0;
	void SetMemoryLimit(size_t uLimit);
	// Whether uMore further bytes fit, after one full collection when they do not at once.
	bool Fits(size_t uMore)
	{
		if (m_uBytes <= m_uMemoryCap && uMore <= m_uMemoryCap - m_uBytes)
			return true;
		return FitsAfterCollection(uMore);
	}
	bool FitsAfterCollection(size_t uMore);
	// The VM's look: false when the script is to get the error now.
	bool CheckMemory();

	SQSharedState();
	~SQSharedState();
	SQString* Intern(const SQChar* s, SQInteger len);
	void Unintern(SQString* s);
	void GrowStrings();
	void ResizeStrings(SQInteger cap);
	// A fast hash until a probe runs long, then (for good) a keyed one that no one can steer.
	SQHash StringHash(const SQChar* s, SQInteger len) const;
	void KeyStrings();
	bool m_bKeyedStrings = false;
	void Track(SQRefCounted* p);
	void Untrack(SQRefCounted* p);
};

// The error of a script whose machine reached its memory limit.
inline constexpr const char* SqNotEnoughMemory = "not enough memory";

// Inline: every global, member and field access of a script looks a key up.
inline SQHash SqTableHash(const SQObject& key)
{
	if (key._type != OT_STRING)
		return SqHashKey(key);
	SQHash h = key._unVal.pString->m_uHash;
	return h ? h : SqMakeKeyHash(key._unVal.pString);
}

inline SqTableNode* SQTable::Find(const SQObject& key) const
{
	// null is never a key: it would match a free node, whose key is null
	if (m_iCapacity == 0 || key._type == OT_NULL)
		return nullptr;
	SQHash h = SqTableHash(key);
	SqTableNode* n = &m_pNodes[h & (SQHash)(m_iCapacity - 1)];
	int iSteps = SqChainWalkLimit;
	do
	{
		if (n->m_Key._type == key._type && n->m_Key._unVal.nInteger == key._unVal.nInteger)
			return n;
		n = n->m_pNext;
	} while (n && --iSteps);
	return n ? FindIndexed(key) : nullptr;
}

SqVal SqMakeString(SQSharedState* ss, const SQChar* s, SQInteger len = -1);
inline SqVal SqMakeString(SQSharedState* ss, const std::string& s)
{
	return SqMakeString(ss, s.data(), (SQInteger)s.size());
}
SQTable* SqNewTable(SQSharedState* ss, SQInteger capacity = 0);
SQArray* SqNewArray(SQSharedState* ss, SQInteger size = 0);
SQWeakRef* SqGetWeakRef(SQRefCounted* p);
const char* SqTypeName(SQObjectType t);
SQInteger SqCollect(SQSharedState* ss, SQArray* pResurrect);
size_t SqReachableBytes(const SQObject* pRoots, size_t uCount);
