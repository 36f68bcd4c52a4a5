#include <Multiplayer/StreamingIndex.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Talvex3D
{

namespace
{

// Cells are computed in double from float coordinates within this range, where a double's
// rounding (2^-28 at most) stays far below the margins below.
constexpr double GRID_RANGE = 16777216.0;
// The reach of a stream-in distance d is d * REACH_SCALE + REACH_SLACK. A float distance that
// passes the exact test is below d * (1 + 2^-21) along each axis; the rest covers the arithmetic
// of the cells and of the entries' own test.
constexpr double REACH_SCALE = 1.0 + 1.0 / 1024.0;
constexpr double REACH_SLACK = 1.0 / 64.0;
// Cells are sized for distances up to this many times the median one (rounded to a power of two);
// longer ones are held for every position.
constexpr int LONGEST_REACH_SHIFT = 3;
// Slots whose key changed since the sort, beyond which the update sorts again.
constexpr size_t MOVED_BASE = 64;
constexpr size_t MOVED_SHARE = 8;

double Reach(float fDistance)
{
	return fDistance * REACH_SCALE + REACH_SLACK;
}

// floor() for the grid's range, without a library call.
inline int32_t FloorToInt(double dValue)
{
	auto iValue = static_cast<int32_t>(dValue);
	return iValue - (dValue < iValue);
}

// Where a slot is in the list of moved slots when it is in none.
constexpr uint16_t NOT_MOVED = UINT16_MAX;

} // namespace

CStreamingIndex::CStreamingIndex(size_t iCapacity)
    : m_iCapacity(iCapacity), m_rgSortedKeys(new uint64_t[iCapacity]()), m_rgKeys(new uint64_t[iCapacity]()),
      m_rgMovedAt(new uint16_t[iCapacity]), m_rgKeptFor(new int16_t[iCapacity]),
      m_rgAllDimensionCell(new uint8_t[iCapacity]()), m_rgIsStale(new uint8_t[iCapacity]())
{
	std::fill(m_rgMovedAt.get(), m_rgMovedAt.get() + iCapacity, NOT_MOVED);
	std::fill(m_rgKeptFor.get(), m_rgKeptFor.get() + iCapacity, int16_t(-1));
}

uint64_t CStreamingIndex::Key(eKind kind, int32_t iDimension, int32_t iX, int32_t iY)
{
	uint64_t ulKey =
	    (static_cast<uint64_t>(static_cast<uint32_t>(iX)) << 32 | static_cast<uint32_t>(iY)) * 0x9E3779B97F4A7C15ull;
	ulKey ^= (static_cast<uint64_t>(static_cast<uint32_t>(iDimension)) << 3 | kind) * 0xC2B2AE3D27D4EB4Full;
	ulKey ^= ulKey >> 29;
	ulKey *= 0x165667B19E3779F9ull;
	ulKey ^= ulKey >> 32;
	// Zero is "no key".
	return ulKey != 0 ? ulKey : 1;
}

uint64_t CStreamingIndex::KeyOf(const CStreamingSnapshot& Snapshot, size_t iSlot) const
{
	uint8_t ucFilter = Snapshot.GetFilter(iSlot);
	if (!(ucFilter & CStreamingSnapshot::FILTER_LIVE))
		return 0;
	bool bAllDimensions = (ucFilter & CStreamingSnapshot::FILTER_ALL_DIMENSIONS) != 0;
	int32_t iDimension = bAllDimensions ? 0 : Snapshot.GetDimension(iSlot);
	eKind Everywhere = bAllDimensions ? KIND_EVERYWHERE_ALL_DIMENSIONS : KIND_EVERYWHERE;
	if (!(ucFilter & CStreamingSnapshot::FILTER_BY_DISTANCE))
		return Key(Everywhere, iDimension, 0, 0);
	float fDistance = Snapshot.GetStreamIn(iSlot);
	// Nothing is nearer than zero (nor than NaN).
	if (!(fDistance > 0.0f))
		return 0;
	double dReach = Reach(fDistance);
	double dX = Snapshot.GetX(iSlot), dY = Snapshot.GetY(iSlot);
	// Written so that NaN fails too.
	if (!(dReach <= m_dCellSize && std::fabs(dX) + dReach < GRID_RANGE && std::fabs(dY) + dReach < GRID_RANGE))
		return Key(Everywhere, iDimension, 0, 0);
	return Key(bAllDimensions ? KIND_CELL_ALL_DIMENSIONS : KIND_CELL, iDimension, FloorToInt(dX * m_dInverseCellSize),
	           FloorToInt(dY * m_dInverseCellSize));
}

void CStreamingIndex::ChooseCellSize(const CStreamingSnapshot& Snapshot, size_t iSlotLimit)
{
	// The median distance by its binary exponent, then the longest reach up to a few times that:
	// one element with a huge distance must not make every cell huge.
	constexpr uint8_t WANTED = CStreamingSnapshot::FILTER_LIVE | CStreamingSnapshot::FILTER_BY_DISTANCE;
	size_t Exponents[256] = {};
	size_t iCount = 0;
	for (size_t iSlot = 0; iSlot < iSlotLimit; iSlot++)
	{
		float fDistance = Snapshot.GetStreamIn(iSlot);
		if ((Snapshot.GetFilter(iSlot) & WANTED) != WANTED || !(fDistance > 0.0f) || !(fDistance < GRID_RANGE))
			continue;
		uint32_t uiBits;
		std::memcpy(&uiBits, &fDistance, sizeof(uiBits));
		Exponents[uiBits >> 23]++;
		iCount++;
	}
	m_dCellSize = 1.0;
	if (iCount != 0)
	{
		size_t iMedian = 0;
		for (size_t iSeen = 0; iSeen + Exponents[iMedian] <= iCount / 2; iMedian++)
			iSeen += Exponents[iMedian];
		double dLimit = std::ldexp(1.0, static_cast<int>(iMedian) - 127 + 1 + LONGEST_REACH_SHIFT);
		for (size_t iSlot = 0; iSlot < iSlotLimit; iSlot++)
		{
			float fDistance = Snapshot.GetStreamIn(iSlot);
			if ((Snapshot.GetFilter(iSlot) & WANTED) == WANTED && fDistance > 0.0f && fDistance < dLimit)
				m_dCellSize = std::max(m_dCellSize, Reach(fDistance));
		}
	}
	m_dInverseCellSize = 1.0 / m_dCellSize;
}

template <typename ForEach> void CStreamingIndex::tTable::Fill(size_t iEntries, ForEach forEach)
{
	size_t iBuckets = 16;
	while (iBuckets < 2 * iEntries)
		iBuckets *= 2;
	m_ulBucketMask = iBuckets - 1;
	m_BucketStart.assign(iBuckets + 1, 0);
	forEach([this](uint64_t ulKey, size_t) { m_BucketStart[(ulKey & m_ulBucketMask) + 1]++; });
	for (size_t i = 0; i < iBuckets; i++)
		m_BucketStart[i + 1] += m_BucketStart[i];
	m_Entries.resize(iEntries);
	forEach([this](uint64_t ulKey, size_t iSlot) {
		tEntry& Entry = m_Entries[m_BucketStart[ulKey & m_ulBucketMask]++];
		Entry.m_uiTag = static_cast<uint32_t>(ulKey >> 32);
		Entry.m_usSlot = static_cast<uint16_t>(iSlot);
	});
	// The scatter advanced each start to the next bucket's: shift them back.
	for (size_t i = iBuckets; i > 0; i--)
		m_BucketStart[i] = m_BucketStart[i - 1];
	m_BucketStart[0] = 0;
}

void CStreamingIndex::tTable::Lookup(uint64_t ulKey, const CStreamingSnapshot& Snapshot, const tClientView* pClient,
                                     const uint64_t* pCreated, std::vector<uint16_t>& Slots) const
{
	size_t iBucket = ulKey & m_ulBucketMask;
	auto uiTag = static_cast<uint32_t>(ulKey >> 32);
	// Another key with the same tag in the bucket only adds candidates that the filter drops.
	for (uint32_t i = m_BucketStart[iBucket], iEnd = m_BucketStart[iBucket + 1]; i < iEnd; i++)
	{
		const tEntry& Entry = m_Entries[i];
		size_t iSlot = Entry.m_usSlot;
		if (Entry.m_uiTag != uiTag || (pCreated[iSlot / 64] >> (iSlot % 64) & 1))
			continue;
		// The filter's own distance test: a slot that passes the filter for another reason is
		// found through its syncer, the override or its key for every position.
		if (pClient != nullptr)
		{
			float fDX = Snapshot.GetX(iSlot) - pClient->m_fX, fDY = Snapshot.GetY(iSlot) - pClient->m_fY,
			      fDZ = Snapshot.GetZ(iSlot) - pClient->m_fZ;
			if (!(fDX * fDX + fDY * fDY + fDZ * fDZ < Snapshot.GetNearSquared(iSlot)))
				continue;
		}
		Slots.push_back(Entry.m_usSlot);
	}
}

size_t CStreamingIndex::tTable::GetMemory() const
{
	return m_BucketStart.capacity() * sizeof(uint32_t) + m_Entries.capacity() * sizeof(tEntry);
}

void CStreamingIndex::Sort(const CStreamingSnapshot& Snapshot, size_t iSlotLimit)
{
	ChooseCellSize(Snapshot, iSlotLimit);
	size_t iEntries = 0;
	for (size_t iSlot = 0; iSlot < m_iCapacity; iSlot++)
	{
		uint64_t ulKey = 0;
		if (iSlot < iSlotLimit)
		{
			ulKey = KeyOf(Snapshot, iSlot);
			NoteTraits(Snapshot, iSlot);
		}
		m_rgSortedKeys[iSlot] = m_rgKeys[iSlot] = ulKey;
		m_rgMovedAt[iSlot] = NOT_MOVED;
		iEntries += ulKey != 0;
	}
	m_Sorted.Fill(iEntries, [&](auto Add) {
		for (size_t iSlot = 0; iSlot < iSlotLimit; iSlot++)
			if (m_rgSortedKeys[iSlot] != 0)
				Add(m_rgSortedKeys[iSlot], iSlot);
	});
	m_MovedSlots.clear();
	m_bMovedChanged = true;
	m_bSorted = true;
}

void CStreamingIndex::NoteTraits(const CStreamingSnapshot& Snapshot, size_t iSlot)
{
	uint8_t ucFilter = Snapshot.GetFilter(iSlot);
	int16_t sKeptFor = -1;
	if ((ucFilter & CStreamingSnapshot::FILTER_KEPT_FOR_SYNCER) && Snapshot.GetSyncer(iSlot) >= 0)
		sKeptFor = static_cast<int16_t>(Snapshot.GetSyncer(iSlot));
	if (sKeptFor != m_rgKeptFor[iSlot])
	{
		m_rgKeptFor[iSlot] = sKeptFor;
		m_bKeptChanged = true;
	}
	constexpr uint8_t ALL_DIMENSION_CELL = CStreamingSnapshot::FILTER_LIVE | CStreamingSnapshot::FILTER_BY_DISTANCE |
	                                       CStreamingSnapshot::FILTER_ALL_DIMENSIONS;
	uint8_t ucAllDimensionCell = (ucFilter & ALL_DIMENSION_CELL) == ALL_DIMENSION_CELL;
	if (ucAllDimensionCell != m_rgAllDimensionCell[iSlot])
	{
		m_rgAllDimensionCell[iSlot] = ucAllDimensionCell;
		m_iAllDimensionCells += ucAllDimensionCell ? 1 : -1;
	}
}

void CStreamingIndex::SetMoved(size_t iSlot, bool bMoved)
{
	uint16_t& usAt = m_rgMovedAt[iSlot];
	if (bMoved && usAt == NOT_MOVED)
	{
		usAt = static_cast<uint16_t>(m_MovedSlots.size());
		m_MovedSlots.push_back(static_cast<uint16_t>(iSlot));
	}
	else if (!bMoved && usAt != NOT_MOVED)
	{
		m_rgMovedAt[m_MovedSlots.back()] = usAt;
		m_MovedSlots[usAt] = m_MovedSlots.back();
		m_MovedSlots.pop_back();
		usAt = NOT_MOVED;
	}
}

void CStreamingIndex::BeginUpdate(uint32_t uiGeneration)
{
	m_uiGeneration = uiGeneration;
	for (uint16_t usSlot : m_Stale)
		m_rgIsStale[usSlot] = 0;
	m_Stale.clear();
}

void CStreamingIndex::UpdateSlot(const CStreamingSnapshot& Snapshot, size_t iSlot)
{
	if (!m_bSorted)
		return;
	NoteTraits(Snapshot, iSlot);
	uint64_t ulKey = KeyOf(Snapshot, iSlot);
	if (ulKey == m_rgKeys[iSlot])
		return;
	m_rgKeys[iSlot] = ulKey;
	// A slot whose key is now none stays under its old one, where the filter drops it.
	SetMoved(iSlot, ulKey != m_rgSortedKeys[iSlot] && ulKey != 0);
	m_bMovedChanged = true;
}

void CStreamingIndex::EndUpdate(const CStreamingSnapshot& Snapshot, size_t iSlotLimit)
{
	if (!m_bSorted || m_MovedSlots.size() > MOVED_BASE + iSlotLimit / MOVED_SHARE)
		Sort(Snapshot, iSlotLimit);
	if (m_bMovedChanged)
	{
		m_Moved.Fill(m_MovedSlots.size(), [&](auto Add) {
			for (uint16_t usSlot : m_MovedSlots)
				Add(m_rgKeys[usSlot], usSlot);
		});
		m_bMovedChanged = false;
	}
	if (m_bKeptChanged)
	{
		m_Kept.clear();
		for (size_t iSlot = 0; iSlot < iSlotLimit; iSlot++)
			if (m_rgKeptFor[iSlot] >= 0)
				m_Kept.emplace_back(m_rgKeptFor[iSlot], static_cast<uint16_t>(iSlot));
		std::sort(m_Kept.begin(), m_Kept.end());
		m_bKeptChanged = false;
	}
}

void CStreamingIndex::Lookup(uint64_t ulKey, const CStreamingSnapshot& Snapshot, const tClientView* pClient,
                             const uint64_t* pCreated, std::vector<uint16_t>& Slots) const
{
	m_Sorted.Lookup(ulKey, Snapshot, pClient, pCreated, Slots);
	if (!m_MovedSlots.empty())
		m_Moved.Lookup(ulKey, Snapshot, pClient, pCreated, Slots);
}

void CStreamingIndex::Gather(const CStreamingSnapshot& Snapshot, const tClientView& Client, size_t iClient,
                             const uint64_t* pCreated, std::vector<uint16_t>& Slots) const
{
	auto IsCreated = [pCreated](size_t iSlot) { return (pCreated[iSlot / 64] >> (iSlot % 64) & 1) != 0; };
	auto itKept =
	    std::lower_bound(m_Kept.begin(), m_Kept.end(), std::make_pair(static_cast<int16_t>(iClient), uint16_t(0)));
	for (; itKept != m_Kept.end() && itKept->first == static_cast<int16_t>(iClient); ++itKept)
		if (!IsCreated(itKept->second))
			Slots.push_back(itKept->second);
	Lookup(Key(KIND_EVERYWHERE, Client.m_iDimension, 0, 0), Snapshot, nullptr, pCreated, Slots);
	Lookup(Key(KIND_EVERYWHERE_ALL_DIMENSIONS, 0, 0, 0), Snapshot, nullptr, pCreated, Slots);
	// An element a cell holds reaches no farther than the next cell, and no client outside the
	// grid's range.
	double dX = Client.m_fX, dY = Client.m_fY;
	if (Client.m_bHasPosition && std::fabs(dX) < GRID_RANGE && std::fabs(dY) < GRID_RANGE)
	{
		int32_t iX = FloorToInt(dX * m_dInverseCellSize);
		int32_t iY = FloorToInt(dY * m_dInverseCellSize);
		for (int32_t iCellX = iX - 1; iCellX <= iX + 1; iCellX++)
			for (int32_t iCellY = iY - 1; iCellY <= iY + 1; iCellY++)
			{
				Lookup(Key(KIND_CELL, Client.m_iDimension, iCellX, iCellY), Snapshot, &Client, pCreated, Slots);
				if (m_iAllDimensionCells != 0)
					Lookup(Key(KIND_CELL_ALL_DIMENSIONS, 0, iCellX, iCellY), Snapshot, &Client, pCreated, Slots);
			}
	}
	for (uint16_t usSlot : m_Stale)
		if (!IsCreated(usSlot))
			Slots.push_back(usSlot);
}

size_t CStreamingIndex::GetMemory() const
{
	return m_iCapacity * (2 * sizeof(uint64_t) + sizeof(uint16_t) + sizeof(int16_t) + 2 * sizeof(uint8_t)) +
	       m_Sorted.GetMemory() + m_Moved.GetMemory() + m_MovedSlots.capacity() * sizeof(uint16_t) +
	       m_Kept.capacity() * sizeof(m_Kept[0]) + m_Stale.capacity() * sizeof(uint16_t);
}

} // namespace Talvex3D
