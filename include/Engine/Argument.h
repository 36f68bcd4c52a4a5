#pragma once

#include <Engine/BaseObject.h>
#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Talvex3D
{

class Stream;
class CFunction;
class ReflectedClass;

namespace Interfaces
{
class CArgumentImpl;
}

// The type tag of a value; it is also the first byte of the value's serialised form.
enum eArgumentType : uint8_t
{
	ARGUMENT_NIL = 0,
	ARGUMENT_BOOLEAN = 1,
	ARGUMENT_STRING = 2,
	ARGUMENT_TABLE = 3,
	ARGUMENT_INTEGER = 4,
	ARGUMENT_FLOAT = 5,
	ARGUMENT_NETOBJECT = 6,
	ARGUMENT_OBJECT = 7,
	ARGUMENT_VECTOR2D = 8,
	ARGUMENT_VECTOR3D = 9,
	ARGUMENT_VECTOR4D = 10,
	ARGUMENT_MATRIX4X4 = 11,
	ARGUMENT_UNDEFINED = 12,
	ARGUMENT_LUAREF = 13,
	ARGUMENT_JSVALUE = 14,
	ARGUMENT_LONGINTEGER = 15,
	ARGUMENT_DOUBLE = 16,
	ARGUMENT_ARRAY = 17,
	ARGUMENT_MAP = 18,
	ARGUMENT_FUNCTION = 19,
	ARGUMENT_SQREF = 20,
	ARGUMENT_BYTES = 21,
};

constexpr unsigned ARGUMENT_TYPE_COUNT = 22;

// The tagged, reference-counted value that crosses every boundary: native calls, events, the
// network and documents. A value serialises as its tag byte followed by its payload; Write and
// Read handle the payload only, whoever writes a value writes its tag first.
// The per-thread cache of value blocks: free lists by 16-byte size class, up to 128 bytes. A
// block freed on another thread than it was made on simply joins that thread's list.
struct tArgumentBlockCache
{
	static constexpr size_t Granularity = 16;
	static constexpr size_t Classes = 8;
	static constexpr uint32_t MaxPerClass = 1024;

	struct tBlock
	{
		tBlock* m_pNext;
	};

	tBlock* m_rgFree[Classes];
	uint32_t m_rgCount[Classes];
	bool m_bFlushRegistered;

	static size_t GetClass(size_t iSize)
	{
		return (iSize - 1) / Granularity;
	}
};

extern constinit thread_local tArgumentBlockCache g_ArgumentBlockCache;

class CArgument : public CRefCounted
{
  public:
	~CArgument() override = default;

	// Values are made and dropped on every native call and packet: their blocks are recycled
	// through a small per-thread cache in front of the C allocator.
	static void* operator new(size_t iSize);
	static void operator delete(void* pBlock, size_t iSize);
	// Hands the calling thread's cached blocks back to the C allocator.
	static void FlushBlockCache();

	// The sole owner frees without an atomic step: nobody else can hold the value then.
	int32_t Release() final;

	// Fill the payload from a stream. The base payload is empty.
	virtual bool Read(Stream* pStream);
	// Bytes of payload that Write produces (tag not included); false when the value cannot be written.
	virtual bool GetSize(size_t& iSize) const;
	virtual bool Write(Stream* pStream) const;
	// A deep copy with count 1, or null when the value cannot be copied.
	virtual CArgument* Clone() const;

	// A new empty value of the tag, or null for a tag that has no plain value class here
	// (TABLE, NETOBJECT, OBJECT, VECTOR4D, LUAREF, JSVALUE, SQREF and anything above BYTES).
	static CArgument* Create(uint8_t iType);
	// NIL for null, else the object's own argument (an OBJECT value for plain engine objects).
	static CArgument* Create(CBaseObject* pObject);

	// Like Create(uint8_t), but NETOBJECT values come from the network layer's factory: used by
	// whoever reads values off the wire (containers, element data, network events).
	static CArgument* CreateForRead(uint8_t iType);
	using NetObjectFactory = CArgument* (*)();
	static void SetNetObjectFactory(NetObjectFactory pfnFactory);

	// "ARGUMENT_NIL" ... "ARGUMENT_BYTES"; "unknown" above 21.
	static const char* GetTypeEnumName(uint8_t iType);
	// The script type name: "null", "boolean", ... "bytes"; "unknown" above 21.
	static const char* GetTypeName(uint8_t iType);

	uint8_t GetType() const
	{
		return m_iType;
	}
	const char* GetTypeName() const
	{
		return GetTypeName(m_iType);
	}

	bool IsNull() const
	{
		return IsOneOf((1u << ARGUMENT_NIL) | (1u << ARGUMENT_UNDEFINED));
	}
	bool IsBoolean() const
	{
		return m_iType == ARGUMENT_BOOLEAN;
	}
	bool IsString() const
	{
		return m_iType == ARGUMENT_STRING;
	}
	bool IsNumber() const
	{
		return IsOneOf((1u << ARGUMENT_INTEGER) | (1u << ARGUMENT_FLOAT) | (1u << ARGUMENT_LONGINTEGER) |
		               (1u << ARGUMENT_DOUBLE));
	}
	bool IsObject() const
	{
		return IsOneOf((1u << ARGUMENT_NETOBJECT) | (1u << ARGUMENT_OBJECT));
	}

	// Numeric conversions. On a value that is not a number they report the assertion
	// "IsNumber()", leave the output unchanged and return false. Floating values become
	// integers by truncation toward zero, saturated at the target's range (NaN gives 0); the
	// unsigned 32-bit form keeps the low 32 bits of the 64-bit signed conversion.
	bool ToNumber(int32_t& iOut) const;
	bool ToNumber(uint32_t& uiOut) const;
	bool ToNumber(int64_t& iOut) const;
	bool ToNumber(uint64_t& uiOut) const;
	bool ToNumber(float& fOut) const;
	bool ToNumber(double& dOut) const;
	// The same conversions without the check: the value must be a number.
	template <typename T> T GetNumber() const;

	// The flag of a BOOLEAN value; false (and the assertion "IsBoolean()") for other tags.
	bool ToBoolean() const;
	// The text of a STRING value and its byte length; null (and the assertion "IsString()") otherwise.
	const char* ToString(size_t* pLength = nullptr) const;
	// The object of a NETOBJECT or OBJECT value.
	CBaseObject* ToObject() const;
	// The object when it is an instance of pClass (or of a class derived from it), else null.
	CBaseObject* ToObject(ReflectedClass* pClass) const;

	// Set by the network layer while reading (its object manager); containers pass theirs on.
	void* GetContext() const
	{
		return m_pContext;
	}
	void SetContext(void* pContext)
	{
		m_pContext = pContext;
	}

	// The native-module view of this value, made on first request by the module interfaces.
	Interfaces::CArgumentImpl* GetInterface() const
	{
		return m_pInterface;
	}
	void SetInterface(Interfaces::CArgumentImpl* pInterface)
	{
		m_pInterface = pInterface;
	}

  protected:
	explicit CArgument(uint8_t iType) : m_iType(iType)
	{
	}

  private:
	// True when the tag's bit is set in the mask (tags 0 to 31).
	bool IsOneOf(uint32_t uiMask) const
	{
		return m_iType < 32 && ((uiMask >> m_iType) & 1) != 0;
	}

	static void* AllocateBlock(size_t iSize);
	static void FreeBlock(void* pBlock, size_t iSize);

  public:
  private:
	Interfaces::CArgumentImpl* m_pInterface = nullptr;
	void* m_pContext = nullptr;
	uint8_t m_iType;
};

// A value class whose payload is one plain field. TDerived is the leaf class, so that clones keep it.
template <typename T, uint8_t TYPE, class TDerived> class CArgumentValue : public CArgument
{
  public:
	CArgumentValue() : CArgument(TYPE), m_Value{}
	{
	}
	explicit CArgumentValue(const T& value) : CArgument(TYPE), m_Value(value)
	{
	}

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override
	{
		iSize = sizeof(T);
		return true;
	}
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override
	{
		return new TDerived(m_Value);
	}

	const T& GetValue() const
	{
		return m_Value;
	}
	void SetValue(const T& value)
	{
		m_Value = value;
	}

	T m_Value;
};

// One byte on the wire: 1 or 0 written, any non-zero byte read as true.
class CArgumentBoolean : public CArgument
{
  public:
	explicit CArgumentBoolean(bool bValue = false) : CArgument(ARGUMENT_BOOLEAN), m_bValue(bValue)
	{
	}

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override
	{
		iSize = 1;
		return true;
	}
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override
	{
		return new CArgumentBoolean(m_bValue);
	}

	bool GetValue() const
	{
		return m_bValue;
	}
	void SetValue(bool bValue)
	{
		m_bValue = bValue;
	}

	bool m_bValue;
};

// The fixed-size value classes. Their payload is the little-endian bytes of the field.
class CArgumentInteger : public CArgumentValue<int32_t, ARGUMENT_INTEGER, CArgumentInteger>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentLongInteger : public CArgumentValue<int64_t, ARGUMENT_LONGINTEGER, CArgumentLongInteger>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentFloat : public CArgumentValue<float, ARGUMENT_FLOAT, CArgumentFloat>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentDouble : public CArgumentValue<double, ARGUMENT_DOUBLE, CArgumentDouble>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentVector2D : public CArgumentValue<CVector2D, ARGUMENT_VECTOR2D, CArgumentVector2D>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentVector3D : public CArgumentValue<CVector3D, ARGUMENT_VECTOR3D, CArgumentVector3D>
{
	using CArgumentValue::CArgumentValue;
};
class CArgumentMatrix4x4 : public CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4, CArgumentMatrix4x4>
{
	using CArgumentValue::CArgumentValue;
};

extern template class CArgumentValue<int32_t, ARGUMENT_INTEGER, CArgumentInteger>;
extern template class CArgumentValue<int64_t, ARGUMENT_LONGINTEGER, CArgumentLongInteger>;
extern template class CArgumentValue<float, ARGUMENT_FLOAT, CArgumentFloat>;
extern template class CArgumentValue<double, ARGUMENT_DOUBLE, CArgumentDouble>;
extern template class CArgumentValue<CVector2D, ARGUMENT_VECTOR2D, CArgumentVector2D>;
extern template class CArgumentValue<CVector3D, ARGUMENT_VECTOR3D, CArgumentVector3D>;
extern template class CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4, CArgumentMatrix4x4>;

namespace ArgumentConversion
{

// Truncation toward zero, saturated at the target's range; NaN gives 0.
template <typename T> T TruncateFloating(double dValue)
{
	if (std::isnan(dValue))
		return 0;
	if (dValue <= static_cast<double>(std::numeric_limits<T>::min()))
		return std::numeric_limits<T>::min();
	if (dValue >= static_cast<double>(std::numeric_limits<T>::max()))
		return std::numeric_limits<T>::max();
	return static_cast<T>(dValue);
}

template <typename T> T FromInteger(int64_t iValue)
{
	return static_cast<T>(iValue);
}

template <typename T> T FromFloating(double dValue)
{
	if constexpr (std::is_floating_point_v<T>)
		return static_cast<T>(dValue);
	else if constexpr (std::is_same_v<T, uint64_t>)
		return dValue >= 0.0 ? TruncateFloating<uint64_t>(dValue)
		                     : static_cast<uint64_t>(TruncateFloating<int64_t>(dValue));
	else if constexpr (std::is_same_v<T, uint32_t>)
		return static_cast<uint32_t>(TruncateFloating<int64_t>(dValue));
	else
		return TruncateFloating<T>(dValue);
}

} // namespace ArgumentConversion

inline void* CArgument::operator new(size_t iSize)
{
	tArgumentBlockCache& Cache = g_ArgumentBlockCache;
	size_t iClass = tArgumentBlockCache::GetClass(iSize);
	if (iClass < tArgumentBlockCache::Classes && Cache.m_rgFree[iClass] != nullptr)
	{
		tArgumentBlockCache::tBlock* pBlock = Cache.m_rgFree[iClass];
		Cache.m_rgFree[iClass] = pBlock->m_pNext;
		Cache.m_rgCount[iClass]--;
		return pBlock;
	}
	return AllocateBlock(iSize);
}

inline void CArgument::operator delete(void* pBlock, size_t iSize)
{
	tArgumentBlockCache& Cache = g_ArgumentBlockCache;
	size_t iClass = tArgumentBlockCache::GetClass(iSize);
	if (pBlock != nullptr && iClass < tArgumentBlockCache::Classes &&
	    Cache.m_rgCount[iClass] < tArgumentBlockCache::MaxPerClass && Cache.m_bFlushRegistered)
	{
		auto* pFree = static_cast<tArgumentBlockCache::tBlock*>(pBlock);
		pFree->m_pNext = Cache.m_rgFree[iClass];
		Cache.m_rgFree[iClass] = pFree;
		Cache.m_rgCount[iClass]++;
		return;
	}
	FreeBlock(pBlock, iSize);
}

inline int32_t CArgument::Release()
{
	if (m_iRefCount.load(std::memory_order_acquire) == 1)
	{
		delete this;
		return 0;
	}
	return CRefCounted::Release();
}

template <typename T> T CArgument::GetNumber() const
{
	switch (m_iType)
	{
	case ARGUMENT_INTEGER:
		return ArgumentConversion::FromInteger<T>(static_cast<const CArgumentInteger*>(this)->m_Value);
	case ARGUMENT_LONGINTEGER:
		return ArgumentConversion::FromInteger<T>(static_cast<const CArgumentLongInteger*>(this)->m_Value);
	case ARGUMENT_FLOAT:
		return ArgumentConversion::FromFloating<T>(static_cast<const CArgumentFloat*>(this)->m_Value);
	default:
		return ArgumentConversion::FromFloating<T>(static_cast<const CArgumentDouble*>(this)->m_Value);
	}
}

// UTF-8 text with its byte length. The buffer always ends in a NUL; it is null until a text is set.
class CArgumentString : public CArgument
{
  public:
	CArgumentString() : CArgument(ARGUMENT_STRING)
	{
	}
	explicit CArgumentString(const char* szText);
	CArgumentString(const char* pText, size_t iLength);
	~CArgumentString() override;

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	// Copies up to the NUL.
	void SetString(const char* szText);
	// Copies exactly the given bytes and appends a NUL.
	void SetString(const char* pText, size_t iLength);

	const char* GetString() const
	{
		return m_pszString;
	}
	size_t GetLength() const
	{
		return m_iLength;
	}

  private:
	char* m_pszString = nullptr;
	size_t m_iLength = 0;
};

// An opaque block of bytes.
class CArgumentBytes : public CArgument
{
  public:
	CArgumentBytes() : CArgument(ARGUMENT_BYTES)
	{
	}
	CArgumentBytes(const uint8_t* pData, size_t iLength);
	~CArgumentBytes() override;

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	const uint8_t* GetData() const
	{
		return m_pData;
	}
	size_t GetLength() const
	{
		return m_iLength;
	}

  private:
	uint8_t* m_pData = nullptr;
	size_t m_iLength = 0;
};

// A counted reference to an engine object. Not serialisable (the network's NETOBJECT value,
// which derives from this, is).
class CArgumentObject : public CArgument
{
  public:
	explicit CArgumentObject(CBaseObject* pObject, uint8_t iType = ARGUMENT_OBJECT);
	~CArgumentObject() override;

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	CBaseObject* GetObject() const
	{
		return m_pObject;
	}

  protected:
	CBaseObject* m_pObject;
};

// A counted reference to a script function. Travels as its tag alone and arrives empty.
class CArgumentFunction : public CArgument
{
  public:
	explicit CArgumentFunction(CFunction* pFunction = nullptr);
	~CArgumentFunction() override;

	CArgument* Clone() const override;

	CFunction* GetFunction() const
	{
		return m_pFunction;
	}

  private:
	CFunction* m_pFunction;
};

} // namespace Talvex3D
