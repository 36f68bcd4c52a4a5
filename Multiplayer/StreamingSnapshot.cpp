/*
 * Fills and tests the per-slot records of the snapshot. Capture reads every field from the element
 * and rebuilds the filter byte. UpdatePosition rereads only the position and sets FILTER_CHANGED
 * when x or y moved or the position appeared or vanished; the index takes that note through
 * TakeChanged. Clear empties a slot's filter, and InvalidateAll zeroes generations.
 * IsStreamInCandidate checks the filter bits first and ends with the distance test against the
 * stored bound.
 */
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

// calloc zeroes both arrays, so every slot starts with filter 0: not live, and without
// FILTER_FIELDS, so its first Update captures it in full.
CStreamingSnapshot::CStreamingSnapshot(size_t iCapacity)
    : m_iCapacity(iCapacity), m_rgPlaces(static_cast<tPlace*>(std::calloc(iCapacity, sizeof(tPlace)))),
      m_rgSlots(static_cast<tSlot*>(std::calloc(iCapacity, sizeof(tSlot))))
{
}

void CStreamingSnapshot::Capture(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration)
{
	CVector3D vecPosition;
	bool bHasPosition = pObject->GetPosition(vecPosition);
	uint16_t usFlags = pObject->GetFlags();
	float fStreamIn = pObject->GetStreamInDistance();

	// The bound squares the distance and widens it by NEAR_MARGIN: a distance of 100 gives 10000 *
	// (1 + 1/1024), about 10009.77, so rounding in the float sum of squares keeps truly near
	// elements in.
	m_rgPlaces[iSlot] = {vecPosition.x, vecPosition.y, vecPosition.z, fStreamIn * fStreamIn * NEAR_MARGIN};
	tSlot& Slot = m_rgSlots[iSlot];
	Slot.m_fStreamIn = fStreamIn;
	Slot.m_fStreamOut = pObject->GetStreamOutDistance();
	Slot.m_iDimension = pObject->GetEffectiveDimension();
	Slot.m_iId = pObject->GetId();
	Slot.m_uiType = pObject->GetType();
	Slot.m_usFlags = usFlags;
	Slot.m_sSyncer = static_cast<int16_t>(pObject->GetSyncerId());

	// FILTER_CHANGED is set on every capture, so the index recomputes the slot's key even when
	// nothing moved.
	uint8_t ucFilter = FILTER_FIELDS | FILTER_CHANGED;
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
	Slot.m_ucFilter = ucFilter;
	Slot.m_uiGeneration = uiGeneration;
}

void CStreamingSnapshot::UpdatePosition(size_t iSlot, CNetObject* pObject, uint32_t uiGeneration)
{
	CVector3D vecPosition;
	bool bHasPosition = pObject->GetPosition(vecPosition);
	tPlace& Place = m_rgPlaces[iSlot];
	tSlot& Slot = m_rgSlots[iSlot];
	// Compared bit for bit, so that a NaN that stays is no change.
	bool bMoved = std::memcmp(&Place.m_fX, &vecPosition.x, sizeof(float)) != 0 ||
	              std::memcmp(&Place.m_fY, &vecPosition.y, sizeof(float)) != 0;
	Place.m_fX = vecPosition.x;
	Place.m_fY = vecPosition.y;
	Place.m_fZ = vecPosition.z;
	// Only the two position bits are recomputed; the others stay as captured until the slot is
	// invalidated and captured again.
	uint8_t ucFilter = Slot.m_ucFilter & ~(FILTER_HAS_POSITION | FILTER_BY_DISTANCE);
	if (bHasPosition)
		ucFilter |= FILTER_HAS_POSITION;
	if (bHasPosition && (Slot.m_usFlags & NETOBJECT_DISTANCE_STREAMING))
		ucFilter |= FILTER_BY_DISTANCE;
	// A change in z alone sets no FILTER_CHANGED, as the index's keys use x and y only.
	if (bMoved || ((ucFilter ^ Slot.m_ucFilter) & FILTER_HAS_POSITION))
		ucFilter |= FILTER_CHANGED;
	Slot.m_ucFilter = ucFilter;
	Slot.m_uiGeneration = uiGeneration;
}

void CStreamingSnapshot::Clear(size_t iSlot)
{
	tSlot& Slot = m_rgSlots[iSlot];
	// A zero filter drops FILTER_LIVE, so nothing here is a candidate, and drops FILTER_FIELDS, so
	// the next Update captures the new element in full.
	Slot.m_ucFilter = 0;
	Slot.m_iId = INVALID_NETWORK_ID;
	Slot.m_uiGeneration = 0;
}

void CStreamingSnapshot::InvalidateAll()
{
	// Filter bytes stay, so each slot's next Update rereads only its position unless that slot was
	// also invalidated.
	for (size_t iSlot = 0; iSlot < m_iCapacity; iSlot++)
		m_rgSlots[iSlot].m_uiGeneration = 0;
}

bool CStreamingSnapshot::IsStreamInCandidate(size_t iSlot, const tClientView& Client, size_t iClient,
                                             uint8_t ucRowState) const
{
	// The row holds state XOR existsFor, which leaves the created and override bits as they are.
	const tSlot& Slot = m_rgSlots[iSlot];
	uint8_t ucFilter = Slot.m_ucFilter;
	if (!(ucFilter & FILTER_LIVE) || (ucRowState & CLIENTSTATE_CREATED))
		return false;
	if (!(ucFilter & FILTER_ALL_DIMENSIONS) && Slot.m_iDimension != Client.m_iDimension)
		return false;
	if (!(ucFilter & FILTER_BY_DISTANCE) || (ucRowState & CLIENTSTATE_STREAM_OVERRIDE))
		return true;
	if ((ucFilter & FILTER_KEPT_FOR_SYNCER) && Slot.m_sSyncer == static_cast<int32_t>(iClient))
		return true;
	// Without a position every distance is unknown, and unknown is never near.
	if (!Client.m_bHasPosition)
		return false;
	const tPlace& Place = m_rgPlaces[iSlot];
	float fDX = Place.m_fX - Client.m_fX, fDY = Place.m_fY - Client.m_fY, fDZ = Place.m_fZ - Client.m_fZ;
	// The comparison is strict, and a NaN in any coordinate makes it false.
	return fDX * fDX + fDY * fDY + fDZ * fDZ < Place.m_fNearSquared;
}

} // namespace Talvex3D
