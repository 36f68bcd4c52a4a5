#pragma once

#include <Multiplayer/StreamingSnapshot.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Talvex3D
{

// Finds the slots that may stream in for a client from where the client is, instead of testing
// every slot: a hash grid over the snapshot, keyed by dimension and square cell (x and y). A cell
// is as wide as the longest stream-in distance it holds (with a margin for rounding), so a client
// looks up its own cell and the eight around it, and drops at once what the snapshot shows out of
// reach or already created. Elements that no cell can hold
// (not distance-streamed, without a position, reaching much farther than most, past the grid's
// range, NaN) are kept under their dimension for every position; elements kept for their syncer
// are also listed by syncer.
//
// The grid is sorted once and kept while few elements change their key: an update looks only at
// the slots that the snapshot saw change, and enters those whose key now differs from the one they
// are sorted under in a small second table, until there are enough of them to sort again. A slot
// marked stale between updates is handed to every client until the next update.
//
// What Gather yields is a superset of the slots that pass the exact stream-in test: each still
// gets the snapshot's filter and the exact test, so the decisions are those of a walk over the
// whole table.
class CStreamingIndex
{
  public:
	explicit CStreamingIndex(size_t iCapacity);

	bool IsCurrent(uint32_t uiGeneration) const
	{
		return m_uiGeneration == uiGeneration;
	}
	// Brings the index to a new generation: BeginUpdate, then UpdateSlot for every slot below the
	// table's limit that changed in the snapshot since the last update, then EndUpdate with every
	// slot below the limit current.
	void BeginUpdate(uint32_t uiGeneration);
	void UpdateSlot(const CStreamingSnapshot& Snapshot, size_t iSlot);
	void EndUpdate(const CStreamingSnapshot& Snapshot, size_t iSlotLimit);
	// Forgets every generation (after the counter wrapped).
	void Invalidate()
	{
		m_uiGeneration = 0;
	}
	// The slot's copy changed since the update.
	void MarkStale(size_t iSlot)
	{
		if (!m_rgIsStale[iSlot])
		{
			m_rgIsStale[iSlot] = 1;
			m_Stale.push_back(static_cast<uint16_t>(iSlot));
		}
	}

	// Appends the client's candidates (unordered, possibly repeated) to Slots, leaving out the
	// slots whose bit is set in pCreated (64 slots a word).
	void Gather(const CStreamingSnapshot& Snapshot, const tClientView& Client, size_t iClient, const uint64_t* pCreated,
	            std::vector<uint16_t>& Slots) const;

	// Bytes held now.
	size_t GetMemory() const;

  private:
	enum eKind : uint64_t
	{
		// Never near by distance: found through its syncer, or the client's override, if at all.
		KIND_NONE,
		KIND_CELL,
		KIND_CELL_ALL_DIMENSIONS,
		KIND_EVERYWHERE,
		KIND_EVERYWHERE_ALL_DIMENSIONS,
	};

	struct tEntry
	{
		// The key's high half, which tells it from the other keys of its bucket.
		uint32_t m_uiTag;
		uint16_t m_usSlot;
	};
	// Entries grouped by bucket (the key's low bits).
	struct tTable
	{
		std::vector<uint32_t> m_BucketStart;
		std::vector<tEntry> m_Entries;
		uint64_t m_ulBucketMask = 0;

		// Counting sort of the (key, slot) pairs that forEach hands to its argument; slots stay in
		// the order given within a bucket.
		template <typename ForEach> void Fill(size_t iEntries, ForEach forEach);
		// The slots under the key, less those created; with a client, less those that the
		// snapshot's distance filter keeps from it.
		void Lookup(uint64_t ulKey, const CStreamingSnapshot& Snapshot, const tClientView* pClient,
		            const uint64_t* pCreated, std::vector<uint16_t>& Slots) const;
		size_t GetMemory() const;
	};

	static uint64_t Key(eKind kind, int32_t iDimension, int32_t iX, int32_t iY);
	uint64_t KeyOf(const CStreamingSnapshot& Snapshot, size_t iSlot) const;
	void ChooseCellSize(const CStreamingSnapshot& Snapshot, size_t iSlotLimit);
	void Sort(const CStreamingSnapshot& Snapshot, size_t iSlotLimit);
	// Notes the slot's syncer rule and dimensions; the key is left to the caller.
	void NoteTraits(const CStreamingSnapshot& Snapshot, size_t iSlot);
	void SetMoved(size_t iSlot, bool bMoved);
	void Lookup(uint64_t ulKey, const CStreamingSnapshot& Snapshot, const tClientView* pClient,
	            const uint64_t* pCreated, std::vector<uint16_t>& Slots) const;

	size_t m_iCapacity;
	uint32_t m_uiGeneration = 0;
	bool m_bSorted = false;
	double m_dCellSize = 1.0;
	double m_dInverseCellSize = 1.0;
	// Per slot: the key it is sorted under, its key now, and where it is in m_MovedSlots.
	std::unique_ptr<uint64_t[]> m_rgSortedKeys;
	std::unique_ptr<uint64_t[]> m_rgKeys;
	std::unique_ptr<uint16_t[]> m_rgMovedAt;
	tTable m_Sorted;
	// Slots whose key now differs from the one they are sorted under, and the table of them.
	std::vector<uint16_t> m_MovedSlots;
	tTable m_Moved;
	bool m_bMovedChanged = false;
	// Per slot: the syncer it is kept for (-1 for none); and the same by syncer.
	std::unique_ptr<int16_t[]> m_rgKeptFor;
	std::vector<std::pair<int16_t, uint16_t>> m_Kept;
	bool m_bKeptChanged = false;
	// Per slot: whether it may be in a cell for every dimension; how many are. Without any, clients
	// look up fewer keys.
	std::unique_ptr<uint8_t[]> m_rgAllDimensionCell;
	size_t m_iAllDimensionCells = 0;
	// Slots changed since the update.
	std::vector<uint16_t> m_Stale;
	std::unique_ptr<uint8_t[]> m_rgIsStale;
};

} // namespace Talvex3D
