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

// Flat per-slot copies of what the streaming passes test (position, stream distances, effective
// dimension, type, flags), so that a pass over the table for one client is a walk over arrays.
// A slot's copy is taken once per generation; blocks of slots remember when all of theirs are
// current, so a pass pays one compare per block when nothing changed.
class CStreamingSnapshot
{
  public:
	static constexpr size_t BLOCK_SIZE = 256;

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
	};

	explicit CStreamingSnapshot(size_t iCapacity);

	void Capture(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration);
	// The slot was freed: nothing in it may be created.
	void Clear(size_t iSlot);
	void Invalidate(size_t iSlot)
	{
		m_rgGeneration[iSlot] = 0;
		m_rgBlockGeneration[iSlot / BLOCK_SIZE] = 0;
	}
	// After the generation counter wrapped.
	void InvalidateAll();

	bool IsCurrent(size_t iSlot, uint32_t uiGeneration) const
	{
		return m_rgGeneration[iSlot] == uiGeneration;
	}
	bool IsBlockCurrent(size_t iBlock, uint32_t uiGeneration) const
	{
		return m_rgBlockGeneration[iBlock] == uiGeneration;
	}
	void SetBlockCurrent(size_t iBlock, uint32_t uiGeneration)
	{
		m_rgBlockGeneration[iBlock] = uiGeneration;
	}

	// Slots of the block, from iFrom on, that may stream in for the client (slot iClient): live,
	// not created (per the client's row), in its dimension and, where the distance decides,
	// within the stream-in distance give or take a rounding margin. A superset: each one still
	// gets the exact test. Returns how many were written to pCandidates.
	size_t FindStreamInCandidates(size_t iBlock, size_t iFrom, const tClientView& Client, size_t iClient,
	                              const uint8_t* pRow, uint16_t* pCandidates) const;

	float GetX(size_t iSlot) const
	{
		return m_rgX[iSlot];
	}
	float GetY(size_t iSlot) const
	{
		return m_rgY[iSlot];
	}
	float GetZ(size_t iSlot) const
	{
		return m_rgZ[iSlot];
	}
	float GetStreamIn(size_t iSlot) const
	{
		return m_rgStreamIn[iSlot];
	}
	float GetStreamOut(size_t iSlot) const
	{
		return m_rgStreamOut[iSlot];
	}
	int32_t GetDimension(size_t iSlot) const
	{
		return m_rgDimension[iSlot];
	}
	int32_t GetId(size_t iSlot) const
	{
		return m_rgId[iSlot];
	}
	uint32_t GetType(size_t iSlot) const
	{
		return m_rgType[iSlot];
	}
	uint16_t GetFlags(size_t iSlot) const
	{
		return m_rgFlags[iSlot];
	}
	bool HasPosition(size_t iSlot) const
	{
		return (m_rgFilter[iSlot] & FILTER_HAS_POSITION) != 0;
	}

	// Bytes held per slot.
	static constexpr size_t BYTES_PER_SLOT = 6 * sizeof(float) + 4 * sizeof(uint32_t) + 2 * sizeof(uint16_t) + 1;

  private:
	struct tFree
	{
		void operator()(void* pBlock) const
		{
			std::free(pBlock);
		}
	};
	template <typename T> using Column = std::unique_ptr<T[], tFree>;
	template <typename T> static Column<T> MakeColumn(size_t iCount)
	{
		return Column<T>(static_cast<T*>(std::calloc(iCount, sizeof(T))));
	}

	size_t m_iCapacity;
	Column<float> m_rgX, m_rgY, m_rgZ;
	// The stream-in distance squared with a margin: the filter's own bound.
	Column<float> m_rgNearSquared;
	Column<float> m_rgStreamIn, m_rgStreamOut;
	Column<int32_t> m_rgDimension;
	Column<int32_t> m_rgId;
	Column<uint32_t> m_rgType;
	Column<uint32_t> m_rgGeneration;
	Column<uint16_t> m_rgFlags;
	// The syncer's client slot, -1 for none.
	Column<int16_t> m_rgSyncer;
	Column<uint8_t> m_rgFilter;
	Column<uint32_t> m_rgBlockGeneration;
};

} // namespace Talvex3D
