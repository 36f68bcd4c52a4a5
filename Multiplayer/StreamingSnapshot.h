#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Talvex3D
{

class CNetObject;

// Where a client is, as the streaming passes see it: its player element's position and
// dimension (the parent's when attached); no position and dimension -1 without a player.
struct tClientView
{
	float m_fX = 0.0f, m_fY = 0.0f, m_fZ = 0.0f;
	int32_t m_iDimension = -1;
	bool m_bHasPosition = false;
	uint32_t m_uiGeneration = 0;
};

// Per-slot copies of what the streaming passes test (position, stream distances, effective
// dimension, type, flags, syncer), so that the passes read a record rather than an element: the
// position and the distance filter's bound in one small record, as the index's lookups read those
// alone, and the rest in another. A slot's position is read again once per generation; everything
// else only after the slot was marked stale, as it changes through setters that say so.
class CStreamingSnapshot
{
  public:
	enum : uint8_t
	{
		// Registered, with an id, networked: may be created for somebody at all.
		FILTER_LIVE = 1 << 0,
		FILTER_ALL_DIMENSIONS = 1 << 1,
		// Distance-streamed with a known position.
		FILTER_BY_DISTANCE = 1 << 2,
		FILTER_HAS_POSITION = 1 << 3,
		// Kept for its syncer whatever the distance.
		FILTER_KEPT_FOR_SYNCER = 1 << 4,
		// All but the position is current.
		FILTER_FIELDS = 1 << 5,
		// Captured, or moved in x or y, since the index last took note.
		FILTER_CHANGED = 1 << 6,
	};

	explicit CStreamingSnapshot(size_t iCapacity);

	// Makes the slot's copy current for the generation: the position alone when nothing else went
	// stale, else everything.
	void Update(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration)
	{
		if (m_rgSlots[iSlot].m_ucFilter & FILTER_FIELDS)
			UpdatePosition(iSlot, pObject, uiGeneration);
		else
			Capture(iSlot, pObject, uiGeneration);
	}
	// The slot was freed: nothing in it may be created.
	void Clear(size_t iSlot);
	void Invalidate(size_t iSlot)
	{
		tSlot& Slot = m_rgSlots[iSlot];
		Slot.m_uiGeneration = 0;
		Slot.m_ucFilter = static_cast<uint8_t>(Slot.m_ucFilter & ~FILTER_FIELDS);
	}
	// After the generation counter wrapped.
	void InvalidateAll();

	bool IsCurrent(size_t iSlot, uint32_t uiGeneration) const
	{
		return m_rgSlots[iSlot].m_uiGeneration == uiGeneration;
	}
	// Whether the slot changed since the last call (which clears the note).
	bool TakeChanged(size_t iSlot)
	{
		uint8_t& ucFilter = m_rgSlots[iSlot].m_ucFilter;
		bool bChanged = (ucFilter & FILTER_CHANGED) != 0;
		ucFilter = static_cast<uint8_t>(ucFilter & ~FILTER_CHANGED);
		return bChanged;
	}

	// Whether the slot may stream in for the client (slot iClient, its row byte ucRowState): live,
	// not created, in its dimension and, where the distance decides, within the stream-in distance
	// give or take a rounding margin. True for a superset of what the exact test lets through.
	bool IsStreamInCandidate(size_t iSlot, const tClientView& Client, size_t iClient, uint8_t ucRowState) const;

	float GetX(size_t iSlot) const
	{
		return m_rgPlaces[iSlot].m_fX;
	}
	float GetY(size_t iSlot) const
	{
		return m_rgPlaces[iSlot].m_fY;
	}
	float GetZ(size_t iSlot) const
	{
		return m_rgPlaces[iSlot].m_fZ;
	}
	// The filter's distance bound: the stream-in distance squared with a margin.
	float GetNearSquared(size_t iSlot) const
	{
		return m_rgPlaces[iSlot].m_fNearSquared;
	}
	float GetStreamIn(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_fStreamIn;
	}
	float GetStreamOut(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_fStreamOut;
	}
	int32_t GetDimension(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_iDimension;
	}
	int32_t GetId(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_iId;
	}
	uint32_t GetType(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_uiType;
	}
	uint16_t GetFlags(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_usFlags;
	}
	int32_t GetSyncer(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_sSyncer;
	}
	uint8_t GetFilter(size_t iSlot) const
	{
		return m_rgSlots[iSlot].m_ucFilter;
	}
	bool HasPosition(size_t iSlot) const
	{
		return (m_rgSlots[iSlot].m_ucFilter & FILTER_HAS_POSITION) != 0;
	}

	struct tPlace
	{
		float m_fX, m_fY, m_fZ;
		// The stream-in distance squared with a margin: the filter's own bound.
		float m_fNearSquared;
	};
	struct tSlot
	{
		float m_fStreamIn, m_fStreamOut;
		int32_t m_iDimension;
		int32_t m_iId;
		uint32_t m_uiType;
		uint32_t m_uiGeneration;
		uint16_t m_usFlags;
		// The syncer's client slot, -1 for none.
		int16_t m_sSyncer;
		uint8_t m_ucFilter;
	};
	// Bytes held per slot.
	static constexpr size_t BYTES_PER_SLOT = sizeof(tPlace) + sizeof(tSlot);

  private:
	struct tFree
	{
		void operator()(void* pBlock) const
		{
			std::free(pBlock);
		}
	};
	void Capture(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration);
	void UpdatePosition(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration);

	size_t m_iCapacity;
	// Zeroed: pages past the highest slot in use are never touched.
	std::unique_ptr<tPlace[], tFree> m_rgPlaces;
	std::unique_ptr<tSlot[], tFree> m_rgSlots;
};

} // namespace Talvex3D
