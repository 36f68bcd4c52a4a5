#pragma once

#include "squirrel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SqTableNode;

// The index of a table whose chains grew long: keys that the language's hash cannot tell apart
// (strings that differ only past the bytes it reads, integers that agree in their low bits) all
// chain from one node, and each lookup or move would walk the chain. The nodes stay where that
// hash puts them, so the order scripts see is the language's; the index finds a key's node, and
// the node a node is chained from, under a keyed hash, in a bounded number of steps.
class SqTableIndex
{
  public:
	// Empty, for a table of capacity nodes.
	explicit SqTableIndex(SQInteger capacity);
	// Built from the nodes as they are.
	SqTableIndex(SqTableNode* nodes, SQInteger capacity);

	// The node that holds key, or null.
	SqTableNode* Find(SqTableNode* nodes, const SQObject& key) const;
	// The key of nodes[at] is new to the table.
	void Put(const SqTableNode* nodes, SQInteger at);
	// key has moved from nodes[from] to nodes[to].
	void Moved(const SQObject& key, SQInteger from, SQInteger to);
	// key, which nodes[at] holds, leaves the table.
	void Erase(const SqTableNode* nodes, const SQObject& key, SQInteger at);
	// The node whose chain leads to nodes[at] on the way from its key's main position.
	SqTableNode*& ChainedFrom(SQInteger at)
	{
		return m_ChainedFrom[(size_t)at];
	}
	size_t Bytes() const
	{
		return m_Slots.size() * sizeof(uint32_t) + m_ChainedFrom.size() * sizeof(SqTableNode*);
	}

  private:
	size_t SlotOf(const SQObject& key) const;
	// The slot that holds node number at, reached from key's slot.
	size_t SlotHolding(const SQObject& key, SQInteger at) const;
	void EraseSlot(const SqTableNode* nodes, size_t i);

	std::vector<uint32_t> m_Slots; // node number + 1, 0 when free; at most half taken
	std::vector<SqTableNode*> m_ChainedFrom;
};
