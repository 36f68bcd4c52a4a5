#pragma once

#include <Engine/Argument.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// An ordered list of values, itself a value (ARRAY). Each element holds one reference owned by
// the array. Small lists (native arguments and results) live in an inline buffer.
class CArgumentArray : public CArgument
{
  public:
	// The serialised count is one byte.
	static constexpr size_t MaxSerialisedCount = 255;

	CArgumentArray() : CArgument(ARGUMENT_ARRAY), m_ppItems(m_rgInline)
	{
	}
	explicit CArgumentArray(size_t iReserve) : CArgumentArray()
	{
		if (iReserve > InlineCapacity)
			Reserve(iReserve);
	}
	~CArgumentArray() override
	{
		ReleaseAll();
		if (m_ppItems != m_rgInline)
			FreeStorage();
	}

	CArgumentArray(const CArgumentArray&) = delete;
	CArgumentArray& operator=(const CArgumentArray&) = delete;

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	// Fails for more than MaxSerialisedCount elements, and at the first element that cannot be written.
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	// Appenders: each creates a new element at the end.
	void AddNull()
	{
		Push(Create(ARGUMENT_NIL));
	}
	void AddUndefined()
	{
		Push(Create(ARGUMENT_UNDEFINED));
	}
	void AddBoolean(bool bValue)
	{
		Push(new CArgumentBoolean(bValue));
	}
	void AddNumber(int iValue)
	{
		Push(new CArgumentInteger(iValue));
	}
	void AddNumber(long iValue)
	{
		Push(new CArgumentLongInteger(iValue));
	}
	void AddNumber(float fValue)
	{
		Push(new CArgumentFloat(fValue));
	}
	void AddNumber(double dValue)
	{
		Push(new CArgumentDouble(dValue));
	}
	void AddVector2D(const CVector2D& vecValue)
	{
		Push(new CArgumentVector2D(vecValue));
	}
	void AddVector3D(const CVector3D& vecValue)
	{
		Push(new CArgumentVector3D(vecValue));
	}
	void AddMatrix4x4(const CMatrix4x4& matValue)
	{
		Push(new CArgumentMatrix4x4(matValue));
	}
	void AddString(const char* szText)
	{
		Push(new CArgumentString(szText));
	}
	void AddString(const char* pText, size_t iLength)
	{
		Push(new CArgumentString(pText, iLength));
	}
	void AddBytes(const uint8_t* pData, size_t iLength)
	{
		Push(new CArgumentBytes(pData, iLength));
	}
	// NIL for null.
	void AddObject(CBaseObject* pObject);
	// Appends a clone of the value (UNDEFINED when it cannot be cloned).
	void Add(const CArgument* pArgument);
	// Appends the value itself, taking over the caller's reference. Null is ignored.
	void Push(CArgument* pArgument)
	{
		if (pArgument == nullptr)
			return;
		if (m_iCount == m_iCapacity)
			Reserve(m_iCapacity * 2);
		m_ppItems[m_iCount++] = pArgument;
	}

	// Releases every element, empties the array and reserves room for iReserve elements.
	void Resize(size_t iReserve);
	// Releases every element.
	void Clear()
	{
		Resize(0);
	}
	// Hands every element to pTarget (whose own elements are released), leaving this array empty.
	void Move(CArgumentArray* pTarget);

	size_t GetCount() const
	{
		return m_iCount;
	}
	bool IsEmpty() const
	{
		return m_iCount == 0;
	}
	// The element at the index (no new reference), or null past the end.
	CArgument* Get(size_t iIndex) const
	{
		return iIndex < m_iCount ? m_ppItems[iIndex] : nullptr;
	}
	CArgument* operator[](size_t iIndex) const
	{
		return m_ppItems[iIndex];
	}

	CArgument* const* begin() const
	{
		return m_ppItems;
	}
	CArgument* const* end() const
	{
		return m_ppItems + m_iCount;
	}

  protected:
	void Reserve(size_t iCapacity);

  private:
	static constexpr size_t InlineCapacity = 4;

	void ReleaseAll()
	{
		for (size_t i = 0; i < m_iCount; i++)
			m_ppItems[i]->Release();
		m_iCount = 0;
	}
	void FreeStorage();

	CArgument** m_ppItems;
	size_t m_iCount = 0;
	size_t m_iCapacity = InlineCapacity;
	CArgument* m_rgInline[InlineCapacity];
};

// A native function's results: an array with room reserved for one element.
class CReturnValue : public CArgumentArray
{
  public:
	CReturnValue() : CArgumentArray(1)
	{
	}

	// The first result, or null when there is none.
	CArgument* GetReturnArgument() const
	{
		return Get(0);
	}
};

} // namespace Talvex3D
