#include "SqTableIndex.h"

#include "SqKeyedHash.h"
#include "SqObjects.h"

namespace
{
uint64_t KeyHash(const SQObject& key)
{
	return SqKeyedHash((uint64_t)key._type, (uint64_t)key._unVal.nInteger);
}

bool SameKey(const SQObject& a, const SQObject& b)
{
	return a._type == b._type && a._unVal.nInteger == b._unVal.nInteger;
}
} // namespace

SqTableIndex::SqTableIndex(SQInteger capacity)
    : m_Slots((size_t)capacity * 2, 0), m_ChainedFrom((size_t)capacity, nullptr)
{
}

SqTableIndex::SqTableIndex(SqTableNode* nodes, SQInteger capacity) : SqTableIndex(capacity)
{
	std::vector<uint8_t> links((size_t)capacity, 0);
	for (SQInteger i = 0; i < capacity; i++)
	{
		if (nodes[i].m_Key._type != OT_NULL)
			Put(nodes, i);
		if (SqTableNode* next = nodes[i].m_pNext)
		{
			size_t at = (size_t)(next - nodes);
			m_ChainedFrom[at] = &nodes[i];
			if (links[at] < 2)
				links[at]++;
		}
	}
	// A node freed by a removal stays linked from its chain and may be taken into another: it then
	// has two nodes before it, and the one that counts is on the way from its key's main position.
	SQHash mask = (SQHash)(capacity - 1);
	for (SQInteger i = 0; i < capacity; i++)
		if (links[(size_t)i] > 1 && nodes[i].m_Key._type != OT_NULL)
		{
			SqTableNode* n = &nodes[SqTableHash(nodes[i].m_Key) & mask];
			for (SQInteger steps = 0; n && n->m_pNext != &nodes[i] && steps < capacity; steps++)
				n = n->m_pNext;
			if (n && n->m_pNext == &nodes[i])
				m_ChainedFrom[(size_t)i] = n;
		}
}

size_t SqTableIndex::SlotOf(const SQObject& key) const
{
	return (size_t)KeyHash(key) & (m_Slots.size() - 1);
}

SqTableNode* SqTableIndex::Find(SqTableNode* nodes, const SQObject& key) const
{
	size_t mask = m_Slots.size() - 1;
	for (size_t i = SlotOf(key); m_Slots[i]; i = (i + 1) & mask)
	{
		SqTableNode* n = &nodes[m_Slots[i] - 1];
		if (SameKey(n->m_Key, key))
			return n;
	}
	return nullptr;
}

void SqTableIndex::Put(const SqTableNode* nodes, SQInteger at)
{
	size_t mask = m_Slots.size() - 1;
	size_t i = SlotOf(nodes[at].m_Key);
	while (m_Slots[i])
		i = (i + 1) & mask;
	m_Slots[i] = (uint32_t)at + 1;
}

size_t SqTableIndex::SlotHolding(const SQObject& key, SQInteger at) const
{
	size_t mask = m_Slots.size() - 1;
	size_t i = SlotOf(key);
	while (m_Slots[i] != (uint32_t)at + 1)
		i = (i + 1) & mask;
	return i;
}

void SqTableIndex::Moved(const SQObject& key, SQInteger from, SQInteger to)
{
	m_Slots[SlotHolding(key, from)] = (uint32_t)to + 1;
}

void SqTableIndex::Erase(const SqTableNode* nodes, const SQObject& key, SQInteger at)
{
	EraseSlot(nodes, SlotHolding(key, at));
}

// Backward-shift deletion, so that no tombstones build up: the slots after the freed one that
// would not be found past the gap move into it.
void SqTableIndex::EraseSlot(const SqTableNode* nodes, size_t i)
{
	size_t mask = m_Slots.size() - 1;
	size_t j = i;
	for (;;)
	{
		j = (j + 1) & mask;
		if (!m_Slots[j])
			break;
		size_t home = SlotOf(nodes[m_Slots[j] - 1].m_Key);
		bool bMove = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
		if (bMove)
		{
			m_Slots[i] = m_Slots[j];
			i = j;
		}
	}
	m_Slots[i] = 0;
}
