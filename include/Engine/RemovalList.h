#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace Talvex3D
{

// An owned list of handlers that a handler may change while the list is being walked: a
// removal during a walk only marks the item (T::m_bRemoved), and the marked items are deleted
// when the outermost walk ends; items appended during a walk wait for the next walk. Used by
// event types, network handlers and key binds.
template <typename T> class CRemovalList
{
  public:
	CRemovalList() = default;
	CRemovalList(const CRemovalList&) = delete;
	CRemovalList& operator=(const CRemovalList&) = delete;
	~CRemovalList()
	{
		for (T* pItem : m_Items)
			delete pItem;
	}

	void Add(T* pItem)
	{
		m_Items.push_back(pItem);
	}

	// Marks the items that match (and are not marked yet); deletes them at once unless a walk
	// is under way. The number marked.
	template <typename Predicate> size_t Remove(Predicate Matches)
	{
		size_t iRemoved = 0;
		for (T* pItem : m_Items)
		{
			if (pItem->m_bRemoved || !Matches(pItem))
				continue;
			pItem->m_bRemoved = true;
			iRemoved++;
		}
		if (iRemoved != 0)
		{
			m_bHasRemoved = true;
			if (m_iWalking == 0)
				DeleteRemoved();
		}
		return iRemoved;
	}

	// Calls Visit for each item present when the walk began and not marked when its turn
	// comes. Walks may nest.
	template <typename Visitor> void Walk(Visitor Visit)
	{
		m_iWalking++;
		const size_t iCount = m_Items.size();
		for (size_t i = 0; i < iCount; i++)
		{
			if (!m_Items[i]->m_bRemoved)
				Visit(m_Items[i]);
		}
		if (--m_iWalking == 0 && m_bHasRemoved)
			DeleteRemoved();
	}

	// The items not marked.
	size_t GetCount() const
	{
		size_t iCount = 0;
		for (const T* pItem : m_Items)
			iCount += pItem->m_bRemoved ? 0 : 1;
		return iCount;
	}
	// Every item, marked ones included, in order.
	const std::vector<T*>& GetItems() const
	{
		return m_Items;
	}
	bool IsWalking() const
	{
		return m_iWalking != 0;
	}

  private:
	void DeleteRemoved()
	{
		m_bHasRemoved = false;
		// Detached first: deleting a handler releases its function, which may run script code
		// that changes this list.
		std::vector<T*> Removed;
		std::erase_if(m_Items, [&Removed](T* pItem) {
			if (!pItem->m_bRemoved)
				return false;
			Removed.push_back(pItem);
			return true;
		});
		for (T* pItem : Removed)
			delete pItem;
	}

	std::vector<T*> m_Items;
	int m_iWalking = 0;
	bool m_bHasRemoved = false;
};

} // namespace Talvex3D
