#include <Multiplayer/StreamingSnapshot.h>

#include <Multiplayer/NetObject.h>

#include <Engine/Mathematics/Vector.h>

#include <cstring>

namespace Talvex3D
{

namespace
{

// Wide enough to cover any rounding of the exact test (a square root of a float sum compared with
// the distance), narrow enough to let almost nothing else through.
constexpr float NEAR_MARGIN = 1.0f + 1.0f / 1024.0f;

} // namespace

CStreamingSnapshot::CStreamingSnapshot(size_t iCapacity)
    : m_iCapacity(iCapacity), m_rgX(MakeColumn<float>(iCapacity)), m_rgY(MakeColumn<float>(iCapacity)),
      m_rgZ(MakeColumn<float>(iCapacity)), m_rgNearSquared(MakeColumn<float>(iCapacity)),
      m_rgStreamIn(MakeColumn<float>(iCapacity)), m_rgStreamOut(MakeColumn<float>(iCapacity)),
      m_rgDimension(MakeColumn<int32_t>(iCapacity)), m_rgId(MakeColumn<int32_t>(iCapacity)),
      m_rgType(MakeColumn<uint32_t>(iCapacity)), m_rgGeneration(MakeColumn<uint32_t>(iCapacity)),
      m_rgFlags(MakeColumn<uint16_t>(iCapacity)), m_rgSyncer(MakeColumn<int16_t>(iCapacity)),
      m_rgFilter(MakeColumn<uint8_t>(iCapacity)),
      m_rgBlockGeneration(MakeColumn<uint32_t>((iCapacity + BLOCK_SIZE - 1) / BLOCK_SIZE))
{
}

void CStreamingSnapshot::Capture(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration)
{
	CVector3D vecPosition;
	bool bHasPosition = pObject->GetPosition(vecPosition);
	uint16_t usFlags = pObject->GetFlags();
	float fStreamIn = pObject->GetStreamInDistance();

	m_rgX[iSlot] = vecPosition.x;
	m_rgY[iSlot] = vecPosition.y;
	m_rgZ[iSlot] = vecPosition.z;
	m_rgStreamIn[iSlot] = fStreamIn;
	m_rgNearSquared[iSlot] = fStreamIn * fStreamIn * NEAR_MARGIN;
	m_rgStreamOut[iSlot] = pObject->GetStreamOutDistance();
	m_rgDimension[iSlot] = pObject->GetEffectiveDimension();
	m_rgId[iSlot] = pObject->GetId();
	m_rgType[iSlot] = pObject->GetType();
	m_rgFlags[iSlot] = usFlags;
	m_rgSyncer[iSlot] = static_cast<int16_t>(pObject->GetSyncerId());

	uint8_t ucFilter = 0;
	if (pObject->GetId() != INVALID_NETWORK_ID && (usFlags & NETOBJECT_NETWORKED))
		ucFilter |= FILTER_LIVE;
	if (usFlags & NETOBJECT_ON_ALL_DIMENSIONS)
		ucFilter |= FILTER_ALL_DIMENSIONS;
	if (bHasPosition)
		ucFilter |= FILTER_HAS_POSITION;
	if (bHasPosition && (usFlags & NETOBJECT_DISTANCE_STREAMING))
		ucFilter |= FILTER_BY_DISTANCE;
	if (usFlags & NETOBJECT_ALWAYS_EXIST_FOR_SYNCER)
		ucFilter |= FILTER_KEPT_FOR_SYNCER;
	m_rgFilter[iSlot] = ucFilter;
	m_rgGeneration[iSlot] = uiGeneration;
}

void CStreamingSnapshot::Clear(size_t iSlot)
{
	m_rgFilter[iSlot] = 0;
	m_rgId[iSlot] = INVALID_NETWORK_ID;
	Invalidate(iSlot);
}

void CStreamingSnapshot::InvalidateAll()
{
	std::memset(m_rgGeneration.get(), 0, m_iCapacity * sizeof(uint32_t));
	std::memset(m_rgBlockGeneration.get(), 0, (m_iCapacity + BLOCK_SIZE - 1) / BLOCK_SIZE * sizeof(uint32_t));
}

size_t CStreamingSnapshot::FindStreamInCandidates(size_t iBlock, size_t iFrom, const tClientView& Client,
                                                  size_t iClient, const uint8_t* pRow, uint16_t* pCandidates) const
{
	// Branch-free, 32 bits a lane and a fixed count, so that the compiler does several slots at
	// once. The client row holds state XOR existsFor, which leaves the created (0) and override (3)
	// bits as they are.
	alignas(16) int32_t Attention[BLOCK_SIZE];
	const size_t iFirst = iBlock * BLOCK_SIZE;
	const float* __restrict pX = m_rgX.get() + iFirst;
	const float* __restrict pY = m_rgY.get() + iFirst;
	const float* __restrict pZ = m_rgZ.get() + iFirst;
	const float* __restrict pNear = m_rgNearSquared.get() + iFirst;
	const int32_t* __restrict pDimension = m_rgDimension.get() + iFirst;
	const int16_t* __restrict pSyncer = m_rgSyncer.get() + iFirst;
	const uint8_t* __restrict pFilter = m_rgFilter.get() + iFirst;
	const uint8_t* __restrict pState = pRow + iFirst;
	const float fX = Client.m_fX, fY = Client.m_fY, fZ = Client.m_fZ;
	const int32_t iDimension = Client.m_iDimension;
	const int32_t iSelf = static_cast<int32_t>(iClient);
	// Without a position every distance is unknown, and unknown is never near.
	const int32_t iKnown = Client.m_bHasPosition ? -1 : 0;
	for (size_t i = 0; i < BLOCK_SIZE; i++)
	{
		float fDX = pX[i] - fX, fDY = pY[i] - fY, fDZ = pZ[i] - fZ;
		int32_t iNear = -static_cast<int32_t>(fDX * fDX + fDY * fDY + fDZ * fDZ < pNear[i]) & iKnown;
		int32_t iFilter = pFilter[i];
		int32_t iState = pState[i];
		int32_t iLive = -(iFilter & FILTER_LIVE);
		int32_t iFresh = -(~iState & CLIENTSTATE_CREATED);
		int32_t iInDimension = -static_cast<int32_t>(pDimension[i] == iDimension) | -((iFilter >> 1) & 1);
		int32_t iKept = -((iFilter >> 4) & 1) & -static_cast<int32_t>(pSyncer[i] == iSelf);
		int32_t iDistance = -(((iFilter >> 2) & 1) ^ 1) | -((iState >> 3) & 1) | iNear | iKept;
		Attention[i] = iLive & iFresh & iInDimension & iDistance;
	}
	// Candidates are rare: skip eight lanes at a time.
	size_t iFound = 0;
	for (size_t i = 0; i < BLOCK_SIZE; i += 8)
	{
		uint64_t Lanes[4];
		std::memcpy(Lanes, Attention + i, sizeof(Lanes));
		if ((Lanes[0] | Lanes[1] | Lanes[2] | Lanes[3]) == 0)
			continue;
		for (size_t j = i; j < i + 8; j++)
			if (Attention[j] != 0 && iFirst + j >= iFrom)
				pCandidates[iFound++] = static_cast<uint16_t>(iFirst + j);
	}
	return iFound;
}

} // namespace Talvex3D
