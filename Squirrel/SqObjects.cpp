#include "SqObjects.h"

#include "SqKeyedHash.h"
#include "SqVM.h"

#include <cstdlib>
#include <new>
#include <unordered_set>

// ---- freeing: deep chains of objects are released iteratively, not by recursion

namespace
{
thread_local int t_iFreeDepth = 0;
thread_local std::vector<SQRefCounted*>* t_pPending = nullptr;

size_t StringBytes(SQInteger len)
{
	// the header, the text and its terminator
	return sizeof(SQString) + (size_t)len + 1;
}

// Strings and instances live in blocks of their shared state's pool; the rest come from new.
void Destroy(SQRefCounted* p)
{
	if (p->m_Type == OT_STRING)
	{
		SQString* s = static_cast<SQString*>(p);
		size_t uBytes = StringBytes(s->m_iLen);
		s->~SQString();
		SqBlockPool::FreeAny(s, uBytes);
	}
	else if (p->m_Type == OT_INSTANCE)
	{
		SQInstance* inst = static_cast<SQInstance*>(p);
		size_t uBytes = inst->m_uBytes;
		inst->~SQInstance();
		SqBlockPool::FreeAny(inst, uBytes);
	}
	else
		delete p;
}
} // namespace

void SqFreeObject(SQRefCounted* p)
{
	if (t_iFreeDepth > 64)
	{
		if (!t_pPending)
			t_pPending = new std::vector<SQRefCounted*>();
		t_pPending->push_back(p);
		return;
	}
	t_iFreeDepth++;
	Destroy(p);
	t_iFreeDepth--;
	if (t_iFreeDepth == 0 && t_pPending)
	{
		while (!t_pPending->empty())
		{
			SQRefCounted* q = t_pPending->back();
			t_pPending->pop_back();
			t_iFreeDepth++;
			Destroy(q);
			t_iFreeDepth--;
		}
	}
}

SQRefCounted::~SQRefCounted()
{
	if (m_pWeak)
	{
		SQWeakRef* w = m_pWeak;
		m_pWeak = nullptr;
		w->m_Target._type = OT_NULL;
		w->m_Target._unVal.nInteger = 0;
		if (--w->m_uRefs == 0) // the reference the object held on its weak ref
			SqFreeObject(w);
	}
	if (m_pShared && m_pGcPrev)
		m_pShared->Untrack(this);
}

SQWeakRef* SqGetWeakRef(SQRefCounted* p)
{
	if (!p->m_pWeak)
	{
		SQWeakRef* w = new SQWeakRef();
		w->m_pShared = nullptr;
		w->m_Target._type = p->m_Type;
		w->m_Target._unVal.pRefCounted = p;
		w->m_uRefs = 1; // held by the target until it dies
		p->m_pWeak = w;
	}
	return p->m_pWeak;
}

SQWeakRef::~SQWeakRef()
{
	if (m_Target._type != OT_NULL)
		m_Target._unVal.pRefCounted->m_pWeak = nullptr;
}

// ---- strings

SQString::~SQString()
{
	if (m_pShared)
	{
		m_pShared->Unintern(this);
		m_pShared->m_uBytes -= StringBytes(m_iLen);
	}
}

// Eight bytes a step: every string a script makes (concatenation, formatting) is hashed once.
static SQHash HashBytes(const SQChar* s, SQInteger len)
{
	const uint64_t K = 0x9E3779B97F4A7C15ull;
	uint64_t h = (uint64_t)len * K;
	SQInteger i = 0;
	for (; i + 8 <= len; i += 8)
	{
		uint64_t w;
		memcpy(&w, s + i, 8);
		h = (h ^ w) * K;
		h = (h << 31) | (h >> 33);
	}
	// the last 0 to 7 bytes without a call to memcpy of a variable size: two loads that may overlap
	const unsigned char* t = reinterpret_cast<const unsigned char*>(s + i);
	size_t r = (size_t)(len - i);
	uint64_t w = 0;
	if (r >= 4)
	{
		uint32_t lo, hi;
		memcpy(&lo, t, 4);
		memcpy(&hi, t + r - 4, 4);
		w = lo | ((uint64_t)hi << 32);
	}
	else if (r > 0)
		w = (uint64_t)t[0] | ((uint64_t)t[r >> 1] << 8) | ((uint64_t)t[r - 1] << 16);
	h = (h ^ w) * K;
	// the tables index with the low bits: every bit of the input must reach them
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdull;
	h ^= h >> 33;
	return h;
}

// The language's string hash, which places string keys in tables and so decides the order scripts
// see: the length and the leading characters (about 32 of a long string), each as a signed char.
SQHash SqMakeKeyHash(SQString* str)
{
	const SQChar* s = str->m_szData;
	SQInteger len = str->m_iLen;
	SQHash h = (SQHash)len;
	SQInteger step = (len >> 5) | 1;
	for (SQInteger l = len; l >= step; l -= step)
		h ^= (h << 5) + (h >> 2) + (SQHash)(unsigned short)(signed char)*s++;
	str->m_uHash = h | (SQHash(1) << 63);
	return str->m_uHash;
}

SQHash SQSharedState::StringHash(const SQChar* s, SQInteger len) const
{
	return m_bKeyedStrings ? SqKeyedHash(s, (size_t)len) : HashBytes(s, len);
}

// Open addressing with linear probing over (hash, string) slots, at most half full: scripts make
// and drop strings all the time, and each miss walks a run of taken slots.
SQString* SQSharedState::Intern(const SQChar* s, SQInteger len)
{
	SQHash h = StringHash(s, len);
	SQInteger i = 0; // where the search ended: the free slot a new string takes unless the table grows
	if (m_iStringCapacity > 0)
	{
		SQInteger mask = m_iStringCapacity - 1;
		SQInteger iSteps = 0;
		for (i = (SQInteger)(h & (SQHash)mask);; i = (i + 1) & mask)
		{
			SqStringSlot& slot = m_pStrings[i];
			if (!slot.m_pString)
				break;
			SQString* p = slot.m_pString;
			if (slot.m_uHash == h && p->m_iLen == len && memcmp(p->m_szData, s, (size_t)len) == 0)
				return p;
			// Half full, runs this long do not happen by chance: the strings were chosen to collide.
			if (++iSteps == SqStringRunLimit && !m_bKeyedStrings)
			{
				KeyStrings();
				return Intern(s, len);
			}
		}
	}
	if ((m_iStringCount + 1) * 2 > m_iStringCapacity)
	{
		GrowStrings();
		SQInteger mask = m_iStringCapacity - 1;
		for (i = (SQInteger)(h & (SQHash)mask); m_pStrings[i].m_pString; i = (i + 1) & mask)
			;
	}
	size_t uBytes = StringBytes(len);
	void* mem = m_Pool.AllocAny(uBytes);
	m_uBytes += uBytes;
	SQString* str = new (mem) SQString();
	str->m_pShared = this;
	str->m_iLen = len;
	memcpy(str->m_szData, s, (size_t)len);
	str->m_szData[len] = 0;
	m_pStrings[i].m_uHash = h;
	m_pStrings[i].m_pString = str;
	m_iStringCount++;
	return str;
}

void SQSharedState::KeyStrings()
{
	m_bKeyedStrings = true;
	for (SQInteger j = 0; j < m_iStringCapacity; j++)
		if (SQString* p = m_pStrings[j].m_pString)
			m_pStrings[j].m_uHash = StringHash(p->m_szData, p->m_iLen);
	ResizeStrings(m_iStringCapacity);
}

void SQSharedState::GrowStrings()
{
	ResizeStrings(m_iStringCapacity ? m_iStringCapacity * 2 : 256);
}

void SQSharedState::ResizeStrings(SQInteger cap)
{
	size_t uBytes = sizeof(SqStringSlot) * (size_t)cap;
	// calloc: a large block comes zeroed from the system, and writing it again would only cost
	SqStringSlot* slots = static_cast<SqStringSlot*>(calloc((size_t)cap, sizeof(SqStringSlot)));
	if (!slots)
		throw std::bad_alloc();
	SqAdviseHuge(slots, uBytes);
	m_uBytes += uBytes - sizeof(SqStringSlot) * (size_t)m_iStringCapacity;
	SQInteger mask = cap - 1;
	for (SQInteger j = 0; j < m_iStringCapacity; j++)
		if (m_pStrings[j].m_pString)
		{
			SQInteger i = (SQInteger)(m_pStrings[j].m_uHash & (SQHash)mask);
			while (slots[i].m_pString)
				i = (i + 1) & mask;
			slots[i] = m_pStrings[j];
		}
	free(m_pStrings);
	m_pStrings = slots;
	m_iStringCapacity = cap;
}

// Backward-shift deletion: the slots after the freed one that would not be found past the gap
// move into it, so that no tombstones build up while scripts make and drop strings.
void SQSharedState::Unintern(SQString* s)
{
	if (m_iStringCapacity == 0)
		return;
	SQInteger mask = m_iStringCapacity - 1;
	SQInteger i = (SQInteger)(StringHash(s->m_szData, s->m_iLen) & (SQHash)mask);
	while (m_pStrings[i].m_pString != s)
	{
		if (!m_pStrings[i].m_pString)
			return;
		i = (i + 1) & mask;
	}
	SQInteger j = i;
	for (;;)
	{
		j = (j + 1) & mask;
		if (!m_pStrings[j].m_pString)
			break;
		SQInteger home = (SQInteger)(m_pStrings[j].m_uHash & (SQHash)mask);
		// j moves back to i if its home is not within (i, j]
		bool bMove = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
		if (bMove)
		{
			m_pStrings[i] = m_pStrings[j];
			i = j;
		}
	}
	m_pStrings[i].m_pString = nullptr;
	m_iStringCount--;
}

void SqVal::Drop()
{
	SqVal old(std::move(*this));
}

SqVal SqMakeString(SQSharedState* ss, const SQChar* s, SQInteger len)
{
	if (len < 0)
		len = (SQInteger)strlen(s);
	return SqVal(ss->Intern(s, len));
}

// ---- collector list

namespace
{
// What a tracked object takes besides the values it holds (those are counted where they grow).
size_t TrackedBytes(const SQRefCounted* p)
{
	switch (p->m_Type)
	{
	case OT_TABLE:
		return sizeof(SQTable);
	case OT_ARRAY:
		return sizeof(SQArray);
	case OT_USERDATA:
		return sizeof(SQUserData) + static_cast<const SQUserData*>(p)->m_uSize;
	case OT_CLOSURE:
		return sizeof(SQClosure);
	case OT_NATIVECLOSURE:
		return sizeof(SQNativeClosure);
	case OT_CLASS:
		return sizeof(SQClass);
	case OT_INSTANCE:
		return static_cast<const SQInstance*>(p)->m_uBytes;
	case OT_GENERATOR:
		return sizeof(SQGenerator);
	case OT_THREAD: // and the part of its stack that a thread makes at once
		return sizeof(SQVM) + 1024 * sizeof(SqVal);
	default:
		return 64;
	}
}
} // namespace

void SQSharedState::SetMemoryLimit(size_t uLimit)
{
	m_uMemoryLimit = m_uMemoryCap = m_uMemoryCheck = uLimit;
	m_uMemoryFloor = 0;
}

bool SQSharedState::FitsAfterCollection(size_t uMore)
{
	SqCollect(this, nullptr);
	if (m_uBytes <= m_uMemoryLimit && m_uMemoryCap != m_uMemoryLimit)
		SetMemoryLimit(m_uMemoryLimit);
	bool bFits = m_uBytes <= m_uMemoryCap && uMore <= m_uMemoryCap - m_uBytes;
	// An error near the limit comes with room to handle it; one for a size far beyond what is
	// left needs none, and none is given twice.
	size_t uRoom = m_uMemoryLimit / 16;
	if (!bFits && m_uMemoryCap == m_uMemoryLimit && m_uBytes > m_uMemoryLimit - uRoom &&
	    m_uMemoryLimit <= SIZE_MAX - uRoom)
	{
		m_uMemoryCap = m_uMemoryCheck = m_uMemoryLimit + uRoom;
		m_uMemoryFloor = m_uMemoryLimit + 1;
	}
	return bFits;
}

bool SQSharedState::CheckMemory()
{
	if (m_uBytes < m_uMemoryFloor)
	{
		SetMemoryLimit(m_uMemoryLimit);
		return true;
	}
	// Raised once for each new height, so that a catch can still let its values go.
	bool bFits = FitsAfterCollection(0);
	m_uMemoryCheck = bFits ? m_uMemoryCap : m_uBytes;
	return bFits;
}

void SQSharedState::Track(SQRefCounted* p)
{
	p->m_uTrackedBytes = (uint32_t)TrackedBytes(p);
	m_uBytes += p->m_uTrackedBytes;
	p->m_pShared = this;
	p->m_pGcNext = m_GcHead.m_pGcNext;
	p->m_pGcPrev = &m_GcHead;
	if (m_GcHead.m_pGcNext)
		m_GcHead.m_pGcNext->m_pGcPrev = p;
	m_GcHead.m_pGcNext = p;
}

void SQSharedState::Untrack(SQRefCounted* p)
{
	m_uBytes -= p->m_uTrackedBytes;
	if (p->m_pGcPrev)
		p->m_pGcPrev->m_pGcNext = p->m_pGcNext;
	if (p->m_pGcNext)
		p->m_pGcNext->m_pGcPrev = p->m_pGcPrev;
	p->m_pGcNext = p->m_pGcPrev = nullptr;
}

SQSharedState::SQSharedState()
{
	m_GcHead.m_pGcNext = nullptr;
	static const char* s_Meta[MT_COUNT] = {"_add",    "_sub",     "_mul",     "_div",      "_modulo",    "_unm",
	                                       "_set",    "_get",     "_typeof",  "_nexti",    "_cmp",       "_call",
	                                       "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};
	for (int i = 0; i < MT_COUNT; i++)
		m_MetaNames[i] = SqMakeString(this, s_Meta[i]);
	m_ConstructorName = SqMakeString(this, "constructor");
	m_ThisName = SqMakeString(this, "this");
	m_VargvName = SqMakeString(this, "vargv");
	m_Registry = SqVal(SqNewTable(this));
	m_ConstTable = SqVal(SqNewTable(this));
}

SQSharedState::~SQSharedState()
{
	free(m_pStrings);
}

// ---- hashing

SQHash SqHashKey(const SQObject& key)
{
	switch (key._type)
	{
	case OT_STRING:
		return SqTableHash(key) & ~(SQHash(1) << 63);
	case OT_INTEGER:
	case OT_BOOL:
		return (SQHash)key._unVal.nInteger;
	case OT_FLOAT: {
		// truncated towards zero; what cannot be an integer (NaN, out of range) is the smallest one
		SQFloat f = key._unVal.fFloat;
		if (!(f > -9223372036854775808.0 && f < 9223372036854775808.0))
			return (SQHash)INT64_MIN;
		return (SQHash)(SQInteger)f;
	}
	default: {
		// where an object lives says nothing a script could rely on: mixed, so that keys spread
		uint64_t x = (uint64_t)(uintptr_t)key._unVal.pRefCounted;
		x ^= x >> 17;
		x *= 0xed5ad4bbull;
		return x ^ (x >> 11);
	}
	}
}

// ---- tables

namespace
{
SqTableNode* NewNodes(SQInteger size)
{
	size_t uBytes = sizeof(SqTableNode) * (size_t)size;
	SqTableNode* nodes = static_cast<SqTableNode*>(malloc(uBytes));
	if (!nodes)
		throw std::bad_alloc();
	SqAdviseHuge(nodes, uBytes);
	for (SQInteger i = 0; i < size; i++)
		new (&nodes[i]) SqTableNode();
	return nodes;
}

void DeleteNodes(SqTableNode* nodes, SQInteger size)
{
	for (SQInteger i = 0; i < size; i++)
		nodes[i].~SqTableNode();
	free(nodes);
}

SQInteger SizeFor(SQInteger n)
{
	SQInteger size = 4;
	while (size < n)
		size *= 2;
	return size;
}
} // namespace

SQTable* SqNewTable(SQSharedState* ss, SQInteger capacity)
{
	SQTable* t = new SQTable();
	ss->Track(t);
	if (capacity > 4)
		t->SwapNodes(SizeFor(capacity)); // a table of up to 4 keys gets its nodes with the first
	return t;
}

SQTable::~SQTable()
{
	ReplaceNodes(0);
	if (m_pDelegate && --m_pDelegate->m_uRefs == 0)
		SqFreeObject(m_pDelegate);
}

void SQTable::SetDelegate(SQTable* d)
{
	if (d)
		d->m_uRefs++;
	SQTable* old = m_pDelegate;
	m_pDelegate = d;
	if (old && --old->m_uRefs == 0)
		SqFreeObject(old);
}

void SQTable::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	for (SQInteger i = 0; i < m_iCapacity; i++)
		if (m_pNodes[i].m_Key._type != OT_NULL)
		{
			visit(m_pNodes[i].m_Key, user);
			visit(m_pNodes[i].m_Val, user);
		}
	if (m_pDelegate)
	{
		SQObject o;
		o._type = OT_TABLE;
		o._unVal.pTable = m_pDelegate;
		visit(o, user);
	}
}

void SQTable::ClearRefs()
{
	ReplaceNodes(0);
	SetDelegate(nullptr);
}

SqTableIndex& SQTable::Index() const
{
	auto it = m_pShared->m_TableIndexes.find(this);
	if (it != m_pShared->m_TableIndexes.end())
		return it->second;
	SqTableIndex& index = m_pShared->m_TableIndexes.try_emplace(this, m_pNodes, m_iCapacity).first->second;
	m_pShared->m_uBytes += index.Bytes();
	m_bIndexed = true;
	return index;
}

SqTableNode* SQTable::FindIndexed(const SQObject& key) const
{
	return Index().Find(m_pNodes, key);
}

SqTableNode* SQTable::ChainedTo(SqTableNode* home, SqTableNode* mp)
{
	if (m_bIndexed)
		return Index().ChainedFrom(mp - m_pNodes);
	for (int i = 0; i < SqChainWalkLimit; i++, home = home->m_pNext)
		if (home->m_pNext == mp)
			return home;
	return Index().ChainedFrom(mp - m_pNodes);
}

void SQTable::ResizeIndex(SQInteger size)
{
	if (!m_bIndexed)
		return;
	auto it = m_pShared->m_TableIndexes.find(this);
	m_pShared->m_uBytes -= it->second.Bytes();
	if (size == 0)
	{
		m_pShared->m_TableIndexes.erase(it);
		m_bIndexed = false;
		return;
	}
	it->second = SqTableIndex(size);
	m_pShared->m_uBytes += it->second.Bytes();
}

SqTableNode* SQTable::SwapNodes(SQInteger size)
{
	ResizeIndex(size);
	SqTableNode* old = m_pNodes;
	m_pNodes = size ? NewNodes(size) : nullptr;
	if (m_pShared)
		m_pShared->m_uBytes += sizeof(SqTableNode) * (size_t)size - sizeof(SqTableNode) * (size_t)m_iCapacity;
	m_iCapacity = size;
	m_iCount = 0;
	m_pFirstFree = size ? m_pNodes + size - 1 : nullptr;
	return old;
}

// The old nodes are freed after the new ones are in place: a released value may run code that
// reads the table.
void SQTable::ReplaceNodes(SQInteger size)
{
	SQInteger oldSize = m_iCapacity;
	DeleteNodes(SwapNodes(size), oldSize);
}

// Builds the nodes anew (when an insertion finds no free node, or a removal leaves the table
// sparse), putting the keys back in node order.
void SQTable::Rehash(bool bForce)
{
	SQInteger size = ResizedTo(m_iCount, bForce);
	if (!size)
		return;
	SQInteger oldSize = m_iCapacity;
	SqTableNode* old = SwapNodes(size);
	for (SQInteger j = 0; j < oldSize; j++)
	{
		SqTableNode& o = old[j];
		if (o.m_Key._type == OT_NULL)
			continue;
		SqTableNode* n = Insert(o.m_Key, SqTableHash(o.m_Key));
		n->m_Val = std::move(o.m_Val);
	}
	DeleteNodes(old, oldSize);
}

// Places a key the table does not hold and returns its node (value null). A key that collides
// takes the free node, unless the key in its main position is only chained there: then that one
// moves to the free node and the new key takes its own main position.
SqTableNode* SQTable::Insert(const SQObject& key, SQHash h)
{
	if (m_iCapacity == 0)
		SwapNodes(4);
	SQHash mask = (SQHash)(m_iCapacity - 1);
	SqTableNode* mp = &m_pNodes[h & mask];
	if (mp->m_Key._type != OT_NULL)
	{
		SqTableNode* n = m_pFirstFree;
		const SqVal& other = mp->m_Key;
		SqTableNode* home = &m_pNodes[SqTableHash(other) & mask];
		if (mp > n && home != mp)
		{
			SqTableNode* prev = ChainedTo(home, mp);
			prev->m_pNext = n;
			n->m_Key = std::move(mp->m_Key);
			n->m_Val = std::move(mp->m_Val);
			n->m_pNext = mp->m_pNext;
			mp->m_pNext = nullptr;
			if (m_bIndexed)
			{
				SqTableIndex& index = Index();
				index.ChainedFrom(n - m_pNodes) = prev;
				if (n->m_pNext && index.ChainedFrom(n->m_pNext - m_pNodes) == mp)
					index.ChainedFrom(n->m_pNext - m_pNodes) = n;
				index.Moved(n->m_Key, mp - m_pNodes, n - m_pNodes);
			}
		}
		else
		{
			n->m_pNext = mp->m_pNext;
			mp->m_pNext = n;
			if (m_bIndexed)
			{
				SqTableIndex& index = Index();
				if (n->m_pNext && index.ChainedFrom(n->m_pNext - m_pNodes) == mp)
					index.ChainedFrom(n->m_pNext - m_pNodes) = n;
				index.ChainedFrom(n - m_pNodes) = mp;
			}
			mp = n;
		}
	}
	mp->m_Key = key;
	if (m_bIndexed)
		Index().Put(m_pNodes, mp - m_pNodes);
	for (;;)
	{
		if (m_pFirstFree->m_Key._type == OT_NULL && !m_pFirstFree->m_pNext)
		{
			m_iCount++;
			return mp;
		}
		if (m_pFirstFree == m_pNodes)
			break;
		m_pFirstFree--;
	}
	// no free node is left: the rebuild counts the new key with the others
	Rehash(true);
	return Find(key);
}

void SQTable::NewSlot(const SQObject& key, const SQObject& val)
{
	SqTableNode* n = Find(key);
	if (!n)
		n = Insert(key, SqTableHash(key));
	n->m_Val = val;
}

bool SQTable::Remove(const SQObject& key)
{
	SqTableNode* n = Find(key);
	if (!n)
		return false;
	if (m_bIndexed)
		Index().Erase(m_pNodes, key, n - m_pNodes);
	// released once the table is whole again: a release may run code that reads it
	SqVal keepKey(std::move(n->m_Key)), keepVal(std::move(n->m_Val));
	m_iCount--;
	Rehash(false);
	return true;
}

SQInteger SQTable::Next(SQInteger pos, SqVal& key, SqVal& val) const
{
	for (SQInteger i = pos < 0 ? 0 : pos; i < m_iCapacity; i++)
		if (m_pNodes[i].m_Key._type != OT_NULL)
		{
			key = m_pNodes[i].m_Key;
			val = m_pNodes[i].m_Val;
			return i + 1;
		}
	return -1;
}

void SQTable::Clear()
{
	ReplaceNodes(m_iCapacity > 4 ? m_iCapacity / 2 : 0);
}

// The keys go into a table of the same size in node order, as the language copies: the copy may
// iterate differently from the original when collisions placed keys out of order there.
SQTable* SQTable::Clone() const
{
	SQTable* t = SqNewTable(m_pShared, m_iCapacity);
	for (SQInteger i = 0; i < m_iCapacity; i++)
		if (m_pNodes[i].m_Key._type != OT_NULL)
			t->NewSlot(m_pNodes[i].m_Key, m_pNodes[i].m_Val);
	t->SetDelegate(m_pDelegate);
	return t;
}

SQArray* SqNewArray(SQSharedState* ss, SQInteger size)
{
	SQArray* a = new SQArray();
	ss->Track(a);
	a->m_Values.CountIn(&ss->m_uBytes);
	a->m_Values.resize((size_t)size);
	return a;
}

// ---- userdata

SQUserData::~SQUserData()
{
	if (m_pHook)
		m_pHook(m_Data.data(), (SQInteger)m_uSize);
	if (m_pDelegate && --m_pDelegate->m_uRefs == 0)
		SqFreeObject(m_pDelegate);
}
void SQUserData::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	if (m_pDelegate)
	{
		SQObject o;
		o._type = OT_TABLE;
		o._unVal.pTable = m_pDelegate;
		visit(o, user);
	}
}
void SQUserData::ClearRefs()
{
	if (m_pDelegate)
	{
		SQTable* d = m_pDelegate;
		m_pDelegate = nullptr;
		if (--d->m_uRefs == 0)
			SqFreeObject(d);
	}
}

// ---- closures

void SQClosure::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	visit(m_Proto, user);
	for (auto& o : m_Outers)
		visit(o, user);
	for (auto& d : m_Defaults)
		visit(d, user);
	visit(m_Env, user);
	visit(m_Root, user);
	visit(m_Base, user);
}
void SQClosure::ClearRefs()
{
	m_Outers.clear();
	m_Defaults.clear();
	m_Env.Null();
	m_Root.Null();
	m_Base.Null();
}
void SQNativeClosure::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	for (auto& o : m_Outers)
		visit(o, user);
	visit(m_Env, user);
}
void SQNativeClosure::ClearRefs()
{
	m_Outers.clear();
	m_Env.Null();
}

// ---- classes

SQClass::SQClass(SQSharedState* ss, SQClass* base) : SQRefCounted(OT_CLASS), m_pBase(base)
{
	ss->Track(this);
	m_pIndex = base ? base->m_pIndex->Clone() : SqNewTable(ss);
	m_pIndex->m_uRefs++;
	if (base)
	{
		base->m_uRefs++;
		m_Fields = base->m_Fields;
		m_Methods = base->m_Methods;
		m_pTypeTag = base->m_pTypeTag;
		m_iUdSize = base->m_iUdSize;
		m_iCtor = base->m_iCtor;
		for (int i = 0; i < MT_COUNT; i++)
			m_Meta[i] = base->m_Meta[i];
	}
}

SQClass::~SQClass()
{
	if (m_pIndex && --m_pIndex->m_uRefs == 0)
		SqFreeObject(m_pIndex);
	if (m_pBase && --m_pBase->m_uRefs == 0)
		SqFreeObject(m_pBase);
}

void SQClass::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	if (m_pBase)
	{
		SQObject o;
		o._type = OT_CLASS;
		o._unVal.pClass = m_pBase;
		visit(o, user);
	}
	for (auto& m : m_Fields)
		visit(m.m_Val, user), visit(m.m_Attrs, user);
	for (auto& m : m_Methods)
		visit(m.m_Val, user), visit(m.m_Attrs, user);
	visit(m_Attrs, user);
	for (auto& m : m_Meta)
		visit(m, user);
}

void SQClass::ClearRefs()
{
	m_Fields.clear();
	m_Methods.clear();
	m_Attrs.Null();
	for (auto& m : m_Meta)
		m.Null();
	if (m_pBase)
	{
		SQClass* b = m_pBase;
		m_pBase = nullptr;
		if (--b->m_uRefs == 0)
			SqFreeObject(b);
	}
	m_pIndex->Clear();
	m_iCtor = -1;
}

bool SQClass::Get(const SQObject& key, SqVal& out) const
{
	SqTableNode* n = m_pIndex->Find(key);
	if (!n)
		return false;
	out = MemberAt(n->m_Val._unVal.nInteger);
	return true;
}

bool SQClass::NewSlot(SQSharedState* ss, const SQObject& key, const SQObject& val, bool bStatic)
{
	bool bField = !bStatic && val._type != OT_CLOSURE && val._type != OT_NATIVECLOSURE;
	if (val._type == OT_CLOSURE && val._unVal.pClosure->m_Base.IsNull() && m_pBase)
		val._unVal.pClosure->m_Base = SqVal(static_cast<SQRefCounted*>(m_pBase));
	// A function under a metamethod's name is no member: lookups, foreach and attributes never see it.
	if (!bField && key._type == OT_STRING)
		for (int i = 0; i < MT_COUNT; i++)
			if (ss->m_MetaNames[i]._unVal.pString == key._unVal.pString)
			{
				m_Meta[i] = val;
				return true;
			}
	SqTableNode* n = m_pIndex->Find(key);
	if (n)
	{
		SQInteger idx = n->m_Val._unVal.nInteger;
		bool bWasField = idx & 1;
		if (bWasField == bField)
		{
			(bField ? m_Fields : m_Methods)[(size_t)(idx >> 1)].m_Val = val;
			RefreshCtor(ss);
			return true;
		}
	}
	auto& list = bField ? m_Fields : m_Methods;
	list.push_back({SqVal(val), SqVal()});
	m_pIndex->NewSlot(key, SqVal::Int((SQInteger)((list.size() - 1) << 1) | (bField ? 1 : 0)));
	RefreshCtor(ss);
	return true;
}

void SQClass::RefreshCtor(SQSharedState* ss)
{
	SqTableNode* ctor = m_pIndex->Find(ss->m_ConstructorName);
	m_iCtor = ctor ? ctor->m_Val._unVal.nInteger : -1;
}

bool SQClass::SetAttributes(const SQObject& key, const SQObject& attrs)
{
	SqTableNode* n = m_pIndex->Find(key);
	if (!n)
		return false;
	SQInteger idx = n->m_Val._unVal.nInteger;
	((idx & 1) ? m_Fields : m_Methods)[(size_t)(idx >> 1)].m_Attrs = attrs;
	return true;
}

bool SQClass::GetAttributes(const SQObject& key, SqVal& out) const
{
	SqTableNode* n = m_pIndex->Find(key);
	if (!n)
		return false;
	SQInteger idx = n->m_Val._unVal.nInteger;
	out = ((idx & 1) ? m_Fields : m_Methods)[(size_t)(idx >> 1)].m_Attrs;
	return true;
}

// ---- instances

SQInstance* SQInstance::Make(SQSharedState* ss, SQClass* c)
{
	size_t n = c->m_Fields.size();
	size_t uBytes = sizeof(SQInstance) + n * sizeof(SqVal);
	SQInstance* inst = new (ss->m_Pool.AllocAny(uBytes)) SQInstance();
	inst->m_uBytes = uBytes;
	inst->m_Class = SqVal(static_cast<SQRefCounted*>(c));
	inst->m_Fields.m_pData = reinterpret_cast<SqVal*>(inst + 1);
	for (const SqClassMember& f : c->m_Fields)
		new (&inst->m_Fields.m_pData[inst->m_Fields.m_uSize++]) SqVal(f.m_Val);
	return inst;
}

SQInstance::~SQInstance()
{
	m_Fields.clear();
	if (m_pHook)
		m_pHook(m_pUp, (SQInteger)m_Ud.size());
}

void SQInstance::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	visit(m_Class, user);
	for (auto& f : m_Fields)
		visit(f, user);
}

void SQInstance::ClearRefs()
{
	m_Fields.clear();
}

bool SQInstance::InstanceOf(const SQClass* c) const
{
	for (const SQClass* k = Class(); k; k = k->m_pBase)
		if (k == c)
			return true;
	return false;
}

// ---- generators

SQGenerator::~SQGenerator()
{
	delete m_pTraps;
}
void SQGenerator::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	visit(m_Closure, user);
	for (auto& v : m_Stack)
		visit(v, user);
}
void SQGenerator::ClearRefs()
{
	m_Stack.clear();
	m_Closure.Null();
	m_eState = Dead;
}

const char* SqTypeName(SQObjectType t)
{
	switch (t)
	{
	case OT_NULL:
		return "null";
	case OT_INTEGER:
		return "integer";
	case OT_FLOAT:
		return "float";
	case OT_BOOL:
		return "bool";
	case OT_STRING:
		return "string";
	case OT_TABLE:
		return "table";
	case OT_ARRAY:
		return "array";
	case OT_USERDATA:
		return "userdata";
	case OT_CLOSURE:
	case OT_NATIVECLOSURE:
		return "function";
	case OT_GENERATOR:
		return "generator";
	case OT_USERPOINTER:
		return "userpointer";
	case OT_THREAD:
		return "thread";
	case OT_FUNCPROTO:
		return "function";
	case OT_CLASS:
		return "class";
	case OT_INSTANCE:
		return "instance";
	case OT_WEAKREF:
		return "weakref";
	case OT_OUTER:
		return "outer";
	}
	return "unknown";
}

// ---- cycle collection: trial deletion over the tracked containers. References that do not
// come from tracked objects (stacks of the main VM, host handles) keep their targets alive.

namespace
{
void DecrementVisit(SQObject& o, void*)
{
	if (ISREFCOUNTED(o._type) && o._unVal.pRefCounted->m_pGcPrev)
		o._unVal.pRefCounted->m_iGcRefs--;
}
void MarkVisit(SQObject& o, void* user)
{
	if (!ISREFCOUNTED(o._type))
		return;
	SQRefCounted* p = o._unVal.pRefCounted;
	if (p->m_Type == OT_WEAKREF || !p->m_pGcPrev || p->m_bGcReachable)
		return;
	p->m_bGcReachable = true;
	static_cast<std::vector<SQRefCounted*>*>(user)->push_back(p);
}
} // namespace

SQInteger SqCollect(SQSharedState* ss, SQArray* pResurrect)
{
	std::vector<SQRefCounted*> all;
	for (SQRefCounted* p = ss->m_GcHead.m_pGcNext; p; p = p->m_pGcNext)
	{
		all.push_back(p);
		p->m_iGcRefs = (int32_t)p->m_uRefs;
		p->m_bGcReachable = false;
	}
	for (SQRefCounted* p : all)
		p->Traverse(DecrementVisit, nullptr);
	std::vector<SQRefCounted*> work;
	for (SQRefCounted* p : all)
		if (p->m_iGcRefs > 0 && !p->m_bGcReachable)
		{
			p->m_bGcReachable = true;
			work.push_back(p);
		}
	while (!work.empty())
	{
		SQRefCounted* p = work.back();
		work.pop_back();
		p->Traverse(MarkVisit, &work);
	}
	if (pResurrect)
	{
		SQInteger n = 0;
		for (SQRefCounted* p : all)
			if (!p->m_bGcReachable && p != pResurrect)
			{
				pResurrect->m_Values.push_back(SqVal(p));
				n++;
			}
		return n;
	}
	// Counted as the language counts: walking the garbage from the newest object on, each one still
	// alive when the walk reaches it lets go of what it holds and counts; those that an earlier one
	// freed do not (three tables in a ring count 1). The walk holds the object it is at and the next.
	auto NextGarbage = [](SQRefCounted* p) {
		while (p && p->m_bGcReachable)
			p = p->m_pGcNext;
		return p ? SqVal(p) : SqVal();
	};
	SQInteger n = 0;
	for (SqVal at = NextGarbage(ss->m_GcHead.m_pGcNext); !at.IsNull();)
	{
		SQRefCounted* p = at.Ref();
		if (p->m_uRefs > 1)
		{
			p->ClearRefs();
			n++;
		}
		at = NextGarbage(p->m_pGcNext);
	}
	return n;
}

// ---- what values reach: the counted bytes of every object found from the roots, each once

namespace
{
struct SReach
{
	std::unordered_set<SQRefCounted*> m_Seen;
	std::vector<SQRefCounted*> m_Work;
};
void ReachVisit(SQObject& o, void* user)
{
	if (!ISREFCOUNTED(o._type))
		return;
	SReach* pReach = static_cast<SReach*>(user);
	if (pReach->m_Seen.insert(o._unVal.pRefCounted).second)
		pReach->m_Work.push_back(o._unVal.pRefCounted);
}
} // namespace

size_t SqReachableBytes(const SQObject* pRoots, size_t uCount)
{
	SReach reach;
	for (size_t i = 0; i < uCount; i++)
		ReachVisit(const_cast<SQObject&>(pRoots[i]), &reach);
	size_t uBytes = 0;
	while (!reach.m_Work.empty())
	{
		SQRefCounted* p = reach.m_Work.back();
		reach.m_Work.pop_back();
		if (p->m_Type == OT_STRING)
			uBytes += StringBytes(static_cast<SQString*>(p)->m_iLen);
		else if (p->m_pGcPrev)
			uBytes += p->m_uTrackedBytes;
		if (p->m_Type == OT_TABLE)
			uBytes += sizeof(SqTableNode) * (size_t) static_cast<SQTable*>(p)->m_iCapacity;
		else if (p->m_Type == OT_ARRAY)
			uBytes += sizeof(SqVal) * static_cast<SQArray*>(p)->m_Values.capacity();
		p->Traverse(ReachVisit, &reach);
	}
	return uBytes;
}
