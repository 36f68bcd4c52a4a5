#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Talvex3D
{

template <typename T> class Array;

// Walks the used slots of an Array, stepping over free ones.
template <typename T> class CArrayIterator
{
  public:
	CArrayIterator(Array<T>* pArray, size_t iIndex) : m_pArray(pArray), m_iIndex(pArray->NextUsed(iIndex))
	{
	}

	size_t GetIndex() const
	{
		return m_iIndex;
	}
	T& operator*() const
	{
		return (*m_pArray)[m_iIndex];
	}
	CArrayIterator& operator++()
	{
		m_iIndex = m_pArray->NextUsed(m_iIndex + 1);
		return *this;
	}
	bool operator==(const CArrayIterator& other) const
	{
		return m_iIndex == other.m_iIndex;
	}

  private:
	Array<T>* m_pArray;
	size_t m_iIndex;
};

// A fixed-capacity table of slots, each either used or free.
template <typename T> class Array
{
  public:
	static constexpr size_t InvalidIndex = SIZE_MAX;

	explicit Array(size_t iCapacity)
	    : m_iCapacity(iCapacity), m_pUsed(new uint8_t[iCapacity]()), m_pSlots(new T[iCapacity]())
	{
	}

	size_t GetCapacity() const
	{
		return m_iCapacity;
	}
	size_t GetCount() const
	{
		return m_iCount;
	}
	bool IsUsed(size_t iIndex) const
	{
		return iIndex < m_iCapacity && m_pUsed[iIndex] != 0;
	}

	// Slot access without a check; see IsUsed.
	T& operator[](size_t iIndex)
	{
		return m_pSlots[iIndex];
	}
	const T& operator[](size_t iIndex) const
	{
		return m_pSlots[iIndex];
	}

	// Fills the first free slot; InvalidIndex when the table is full.
	size_t Add(const T& value)
	{
		size_t iIndex = NextFree(0);
		if (iIndex != InvalidIndex)
			Set(iIndex, value);
		return iIndex;
	}

	// Fills the given slot; false when it is out of range or already used.
	bool Set(size_t iIndex, const T& value)
	{
		if (iIndex >= m_iCapacity || m_pUsed[iIndex] != 0)
			return false;
		m_pSlots[iIndex] = value;
		m_pUsed[iIndex] = 1;
		m_iCount++;
		return true;
	}

	bool Remove(size_t iIndex)
	{
		if (!IsUsed(iIndex))
			return false;
		m_pSlots[iIndex] = T();
		m_pUsed[iIndex] = 0;
		m_iCount--;
		return true;
	}

	size_t NextUsed(size_t iIndex) const
	{
		while (iIndex < m_iCapacity && m_pUsed[iIndex] == 0)
			iIndex++;
		return iIndex < m_iCapacity ? iIndex : m_iCapacity;
	}

	CArrayIterator<T> begin()
	{
		return CArrayIterator<T>(this, 0);
	}
	CArrayIterator<T> end()
	{
		return CArrayIterator<T>(this, m_iCapacity);
	}

  private:
	size_t NextFree(size_t iIndex) const
	{
		for (; iIndex < m_iCapacity; iIndex++)
			if (m_pUsed[iIndex] == 0)
				return iIndex;
		return InvalidIndex;
	}

	size_t m_iCapacity;
	size_t m_iCount = 0;
	std::unique_ptr<uint8_t[]> m_pUsed;
	std::unique_ptr<T[]> m_pSlots;
};

} // namespace Talvex3D
