// The per-client passes of the object manager: streaming in and out, sync and the syncer search.

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/Assert.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace Talvex3D
{

namespace
{

// The one formula for "distance to a client", shared with CNetObject::GetDistanceToMachine so that
// the passes and the single-element test agree to the last bit.
inline float Distance(float fX, float fY, float fZ, float fToX, float fToY, float fToZ)
{
	float fDX = fX - fToX, fDY = fY - fToY, fDZ = fZ - fToZ;
	return std::sqrt(fDX * fDX + fDY * fDY + fDZ * fDZ);
}

constexpr size_t COUNT_OFFSET = PACKET_HEADER_SIZE;

// What the exact stream tests read of an element.
struct tElementView
{
	float m_fX, m_fY, m_fZ;
	float m_fStreamIn, m_fStreamOut;
	int32_t m_iDimension;
	uint16_t m_usFlags;
	bool m_bHasPosition;
};

// Taken from the element now.
tElementView ElementView(CNetObject* pObject)
{
	CVector3D vecPosition;
	tElementView View;
	View.m_bHasPosition = pObject->GetPosition(vecPosition);
	View.m_fX = vecPosition.x;
	View.m_fY = vecPosition.y;
	View.m_fZ = vecPosition.z;
	View.m_fStreamIn = pObject->GetStreamInDistance();
	View.m_fStreamOut = pObject->GetStreamOutDistance();
	View.m_iDimension = pObject->GetEffectiveDimension();
	View.m_usFlags = pObject->GetFlags();
	return View;
}

// Taken from the snapshot of its slot (which must be current).
tElementView ElementView(const CStreamingSnapshot& Snapshot, size_t iSlot)
{
	return {Snapshot.GetX(iSlot),        Snapshot.GetY(iSlot),         Snapshot.GetZ(iSlot),
	        Snapshot.GetStreamIn(iSlot), Snapshot.GetStreamOut(iSlot), Snapshot.GetDimension(iSlot),
	        Snapshot.GetFlags(iSlot),    Snapshot.HasPosition(iSlot)};
}

bool IsKeptForSyncer(const tElementView& Element, CNetObject* pObject, CNetMachine* pMachine)
{
	return (Element.m_usFlags & NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine;
}

// The stream-in test without its event. The class's existence rule comes last: the other tests
// are cheaper and none of them has an effect.
bool MayStreamIn(const tElementView& Element, const tClientView& Client, uint8_t ucClientState, CNetObject* pObject,
                 CNetMachine* pMachine)
{
	uint16_t usFlags = Element.m_usFlags;
	if (!(usFlags & NETOBJECT_ON_ALL_DIMENSIONS) && Element.m_iDimension != Client.m_iDimension)
		return false;
	if (!(usFlags & NETOBJECT_NETWORKED))
		return false;
	if (!(ucClientState & CLIENTSTATE_STREAM_OVERRIDE) && (usFlags & NETOBJECT_DISTANCE_STREAMING) &&
	    !IsKeptForSyncer(Element, pObject, pMachine))
	{
		if (!Client.m_bHasPosition || !Element.m_bHasPosition)
			return false;
		if (!(Distance(Element.m_fX, Element.m_fY, Element.m_fZ, Client.m_fX, Client.m_fY, Client.m_fZ) <
		      Element.m_fStreamIn))
			return false;
	}
	return pObject->CanExistForMachine(pMachine);
}

bool ShouldStreamOut(const tElementView& Element, const tClientView& Client, uint8_t ucClientState, CNetObject* pObject,
                     CNetMachine* pMachine)
{
	uint16_t usFlags = Element.m_usFlags;
	if (!(usFlags & NETOBJECT_ON_ALL_DIMENSIONS) && Element.m_iDimension != Client.m_iDimension)
		return true;
	if (!(usFlags & NETOBJECT_NETWORKED))
		return true;
	// An unknown distance keeps the element.
	if (!(ucClientState & CLIENTSTATE_STREAM_OVERRIDE) && (usFlags & NETOBJECT_DISTANCE_STREAMING) &&
	    Client.m_bHasPosition && Element.m_bHasPosition &&
	    Distance(Element.m_fX, Element.m_fY, Element.m_fZ, Client.m_fX, Client.m_fY, Client.m_fZ) >
	        Element.m_fStreamOut &&
	    !IsKeptForSyncer(Element, pObject, pMachine))
		return true;
	return !pObject->CanExistForMachine(pMachine);
}

void WriteCount(Packet& packet, uint16_t usCount)
{
	packet.Seek(static_cast<long>(COUNT_OFFSET), 0);
	CBinaryWriter(&packet).WriteUInt16(usCount);
	packet.Seek(0, 2);
}

} // namespace

void CNetObjectMgr::BeginFrame()
{
	if (m_iFrameDepth++ == 0)
		NewGeneration();
}

void CNetObjectMgr::EndFrame()
{
	if (m_iFrameDepth > 0)
		m_iFrameDepth--;
}

void CNetObjectMgr::NewGeneration()
{
	if (++m_uiGeneration == 0)
	{
		// Wrapped: no old copy may pass for a current one.
		m_Snapshot.InvalidateAll();
		m_Index.Invalidate();
		m_uiGeneration = 1;
	}
}

void CNetObjectMgr::MarkStale(CNetObject* pObject)
{
	if (pObject != nullptr && pObject->m_iSlot < MAX_OBJECTS && m_rgObjects[pObject->m_iSlot] == pObject)
		MarkStale(pObject->m_iSlot);
}

void CNetObjectMgr::EnsureSlot(size_t iSlot)
{
	if (!m_Snapshot.IsCurrent(iSlot, m_uiGeneration) && m_rgObjects[iSlot] != nullptr)
		m_Snapshot.Update(iSlot, m_rgObjects[iSlot], m_uiGeneration);
}

void CNetObjectMgr::FindCandidates(const tClientView& Client, size_t iClient, const uint8_t* pRow,
                                   std::vector<uint16_t>& Slots)
{
	if (!m_Index.IsCurrent(m_uiGeneration))
	{
		// Reading every element is most of the cost: ask for the next ones early.
		constexpr size_t AHEAD = 8;
		m_Index.BeginUpdate(m_uiGeneration);
		for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
		{
			if (iSlot + AHEAD < m_iSlotLimit && m_rgObjects[iSlot + AHEAD] != nullptr)
				__builtin_prefetch(m_rgObjects[iSlot + AHEAD]);
			EnsureSlot(iSlot);
			if (m_Snapshot.TakeChanged(iSlot))
				m_Index.UpdateSlot(m_Snapshot, iSlot);
		}
		m_Index.EndUpdate(m_Snapshot, m_iSlotLimit);
	}
	m_Gathered.clear();
	m_Index.Gather(m_Snapshot, Client, iClient, m_rgCreatedBits[iClient].get(), m_Gathered);
	// The override bits live in the client's row, not in the index: rarely set, so look for them
	// only when the row holds any.
	if (m_rgOverrideCount[iClient] != 0)
		for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
			if (pRow[iSlot] & CLIENTSTATE_STREAM_OVERRIDE)
				m_Gathered.push_back(static_cast<uint16_t>(iSlot));
	std::sort(m_Gathered.begin(), m_Gathered.end());
	m_Gathered.erase(std::unique(m_Gathered.begin(), m_Gathered.end()), m_Gathered.end());
	Slots.clear();
	for (uint16_t usSlot : m_Gathered)
	{
		if (usSlot >= m_iSlotLimit)
			continue;
		EnsureSlot(usSlot);
		if (m_Snapshot.IsStreamInCandidate(usSlot, Client, iClient, pRow[usSlot]))
			Slots.push_back(usSlot);
	}
}

void CNetObjectMgr::CaptureClient(CNetMachine* pMachine, tClientView& View)
{
	View = tClientView{};
	View.m_uiGeneration = m_uiGeneration;
	CNetObject* pPlayer = pMachine->GetPlayer();
	if (pPlayer == nullptr)
		return;
	tElementView Player = ElementView(pPlayer);
	View.m_bHasPosition = Player.m_bHasPosition;
	View.m_iDimension = Player.m_iDimension;
	View.m_fX = Player.m_fX;
	View.m_fY = Player.m_fY;
	View.m_fZ = Player.m_fZ;
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine)
{
	if (pObject == nullptr || pMachine == nullptr)
		return false;
	tClientView Client;
	CaptureClient(pMachine, Client);
	uint8_t ucClientState = pObject->GetClientState(static_cast<size_t>(pMachine->GetIndex()));
	if (!MayStreamIn(ElementView(pObject), Client, ucClientState, pObject, pMachine))
		return false;
	return !TriggerCancellable(m_pStreamInEvent, pObject, pMachine);
}

void CNetObjectMgr::ReportOversizedRecord(CNetObject* pObject, const char* szKind, size_t iSize)
{
	if (pObject->m_bRecordRefused)
		return;
	pObject->m_bRecordRefused = true;
	if (iSize == 0)
		Context::LogError("Element %i was not sent: its %s record could not be written", pObject->m_iId, szKind);
	else
		Context::LogError("Element %i was not sent: its %s record takes %zu bytes, more than 65535", pObject->m_iId,
		                  szKind, iSize);
}

// Writes one length-prefixed record: identifier, the create part when asked, then the sync part.
bool CNetObjectMgr::AppendRecord(Packet& packet, CNetObject* pObject, bool bCreate)
{
	CUnlimitedStream Nested;
	CUnlimitedStream* pScratch = m_bScratchBusy ? &Nested : &m_Scratch;
	bool bWasBusy = m_bScratchBusy;
	m_bScratchBusy = true;
	pScratch->Seek(0, 0);
	bool bWritten = pObject->WriteIdentifier(pScratch) && (!bCreate || pObject->WriteCreatePacket(pScratch)) &&
	                pObject->WriteSyncPacket(pScratch);
	size_t iSize = pScratch->Tell();
	m_bScratchBusy = bWasBusy;
	if (!bWritten || iSize > MAX_RECORD_SIZE)
	{
		ReportOversizedRecord(pObject, bCreate ? "create" : "sync", bWritten ? iSize : 0);
		return false;
	}
	CBinaryWriter(&packet).WriteUInt16(static_cast<uint16_t>(iSize));
	packet.Write(pScratch->GetBuffer(), iSize);
	return true;
}

bool CNetObjectMgr::AppendCreateRecord(Packet& packet, CNetObject* pObject)
{
	return AppendRecord(packet, pObject, true);
}

bool CNetObjectMgr::AppendSyncRecord(Packet& packet, CNetObject* pObject)
{
	return AppendRecord(packet, pObject, false);
}

void CNetObjectMgr::SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject)
{
	if (pObject == nullptr || pObject->IsLocal())
	{
		_GShowAssert("!pObject->IsLocal()", __FILE__, __func__, __LINE__);
		return;
	}
	if (m_pNetMachines == nullptr)
	{
		_GShowAssert("m_pNetMachines != nullptr", __FILE__, __func__, __LINE__);
		return;
	}
	if (pMachine == nullptr || pObject->IsCreatedFor(pMachine))
		return;
	Strong<CNetObject> pHold(pObject);
	Strong<CNetMachine> pHoldMachine(pMachine);
	if (!OnStreamObjectInForClient(pObject, pMachine))
		return;
	// A handler may have destroyed the element or created it for the client meanwhile.
	if (pObject->IsLocal() || pObject->IsCreatedFor(pMachine))
		return;

	Packet packet(PACKET_CREATE_ELEMENTS);
	CBinaryWriter(&packet).WriteUInt16(1);
	if (!AppendCreateRecord(packet, pObject))
		return;
	pObject->SetCreatedFor(pMachine, true);
	pMachine->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
	if (pObject->GetSyncer() == nullptr)
		pObject->SetSyncer(pMachine);
}

bool CNetObjectMgr::CreateCandidate(CNetMachine* pMachine, size_t iClient, uint8_t* pRow, size_t iSlot,
                                    uint32_t uiTypeMask, const tClientView& Client, Packet& packet, uint16_t& usCount,
                                    bool& bPlayerCreated)
{
	CNetObject* pObject = m_rgObjects[iSlot];
	uint8_t ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
	if (pObject == nullptr || (ucState & CLIENTSTATE_CREATED))
		return false;
	EnsureSlot(iSlot);
	if ((m_Snapshot.GetType(iSlot) & uiTypeMask) != uiTypeMask)
		return false;
	if (!m_bServer && !pObject->IsOwner())
		return false;
	if (!MayStreamIn(ElementView(m_Snapshot, iSlot), Client, ucState, pObject, pMachine))
		return false;

	uint32_t uiGeneration = m_uiGeneration;
	Strong<CNetObject> pHold(pObject);
	bool bPrevented = TriggerCancellable(m_pStreamInEvent, pObject, pMachine);
	if (!bPrevented && m_rgObjects[iSlot] == pObject && !((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & CLIENTSTATE_CREATED))
	{
		if (pObject->GetSyncer() == nullptr)
			pObject->SetSyncer(pMachine);
		if (AppendCreateRecord(packet, pObject))
		{
			ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
			StoreState(iClient, pRow, iSlot,
			           static_cast<uint8_t>((ucState | CLIENTSTATE_CREATED) & ~CLIENTSTATE_SYNC_PENDING));
			usCount++;
			if (pObject == pMachine->GetPlayer())
				bPlayerCreated = true;
		}
	}
	// A new syncer of its own changes only this element's copy, which is done with; a handler
	// may have changed anything.
	return m_uiGeneration != uiGeneration;
}

void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pMachine, uint32_t uiTypeMask)
{
	if (pMachine == nullptr || !pMachine->IsJoined() || !pMachine->IsStreaming())
		return;
	size_t iClient = static_cast<size_t>(pMachine->GetIndex());
	if (iClient >= MAX_NET_MACHINES)
		return;
	if (FreshSnapshots())
		NewGeneration();
	Strong<CNetMachine> pHoldMachine(pMachine);
	uint8_t* pRow = GetClientRow(iClient);

	tClientView Client;
	CaptureClient(pMachine, Client);

	// The index names the slots worth the exact test, for every type at once; a later pass of the
	// same frame takes the list again as long as nothing could have added to it.
	tCandidateCache& Cache = m_rgCandidateCaches[iClient];
	auto Refill = [&] {
		FindCandidates(Client, iClient, pRow, Cache.m_Slots);
		Cache.m_uiGeneration = m_uiGeneration;
		Cache.m_uiEdits = m_uiEdits;
		Cache.m_uiRowEdits = m_rgRowEdits[iClient];
	};
	if (!IsCacheCurrent(Cache, iClient))
		Refill();
	// Most passes of most frames find nothing to create: they build no packet.
	if (Cache.m_Slots.empty())
		return;

	Packet packet(PACKET_CREATE_ELEMENTS);
	CBinaryWriter(&packet).WriteUInt16(0);
	uint16_t usCount = 0;
	bool bPlayerCreated = false;
	// The table is read afresh at every step, as handlers may destroy or register elements. Once
	// one has run, the rest of the table is looked up again, from fresh copies.
	size_t k = 0;
	while (k < Cache.m_Slots.size())
	{
		size_t iSlot = Cache.m_Slots[k++];
		if (!CreateCandidate(pMachine, iClient, pRow, iSlot, uiTypeMask, Client, packet, usCount, bPlayerCreated))
			continue;
		CaptureClient(pMachine, Client);
		Refill();
		k = static_cast<size_t>(std::upper_bound(Cache.m_Slots.begin(), Cache.m_Slots.end(), iSlot) -
		                        Cache.m_Slots.begin());
	}

	if (usCount == 0)
		return;
	WriteCount(packet, usCount);
	pMachine->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
	if (bPlayerCreated)
		pMachine->SendPlayer();
}

void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pMachine)
{
	if (!m_bServer || pMachine == nullptr || !pMachine->IsJoined())
		return;
	size_t iClient = static_cast<size_t>(pMachine->GetIndex());
	if (iClient >= MAX_NET_MACHINES)
		return;
	if (FreshSnapshots())
		NewGeneration();
	Strong<CNetMachine> pHoldMachine(pMachine);
	uint8_t* pRow = GetClientRow(iClient);

	// Decide first, then act: what a handler does to one element does not change the decision
	// taken for the others. The id tells the decided element from a new one in a reused slot.
	std::vector<std::pair<size_t, int32_t>> Leaving;
	tClientView Client;
	CaptureClient(pMachine, Client);
	const uint64_t* pCreated = m_rgCreatedBits[iClient].get();
	for (size_t iWord = 0; iWord * 64 < m_iSlotLimit; iWord++)
	{
		for (uint64_t ulBits = pCreated[iWord]; ulBits != 0; ulBits &= ulBits - 1)
		{
			size_t iSlot = iWord * 64 + static_cast<size_t>(__builtin_ctzll(ulBits));
			CNetObject* pObject = m_rgObjects[iSlot];
			if (pObject == nullptr)
				continue;
			EnsureSlot(iSlot);
			if (ShouldStreamOut(ElementView(m_Snapshot, iSlot), Client, pRow[iSlot] ^ CLIENTSTATE_DEFAULT, pObject,
			                    pMachine))
				Leaving.emplace_back(iSlot, pObject->m_iId);
		}
	}
	if (Leaving.empty())
		return;

	Packet packet(PACKET_DELETE_ELEMENTS);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt16(0);
	uint16_t usCount = 0;
	for (const auto& [iSlot, iId] : Leaving)
	{
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr || pObject->m_iId != iId || !((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & CLIENTSTATE_CREATED))
			continue;
		Strong<CNetObject> pHold(pObject);
		if (TriggerCancellable(m_pStreamOutEvent, pObject, pMachine))
			continue;
		if (m_rgObjects[iSlot] != pObject || !((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & CLIENTSTATE_CREATED))
			continue;
		StoreState(iClient, pRow, iSlot,
		           static_cast<uint8_t>((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & ~CLIENTSTATE_CREATED));
		if (pObject->GetSyncer() == pMachine)
			pObject->SetSyncer(nullptr, false);
		if (PossiblyDeleteObject(pObject))
			continue;
		Writer.WriteUInt32(static_cast<uint32_t>(iId));
		usCount++;
	}
	if (usCount == 0)
		return;
	WriteCount(packet, usCount);
	pMachine->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
}

void CNetObjectMgr::SendSync(CNetMachine* pMachine, ePacketPriority priority, ePacketFlags flags)
{
	if (pMachine == nullptr)
		return;
	size_t iClient = static_cast<size_t>(pMachine->GetIndex());
	if (iClient >= MAX_NET_MACHINES || m_rgClientRows[iClient] == nullptr)
		return;
	Strong<CNetMachine> pHoldMachine(pMachine);
	uint8_t* pRow = m_rgClientRows[iClient].get();

	// Made at the first record: a server sends nothing when nothing is pending, every frame for
	// every client.
	std::optional<Packet> packet;
	auto Start = [&packet] {
		packet.emplace(PACKET_SYNC);
		CBinaryWriter(&*packet).WriteUInt16(0);
	};
	uint16_t usCount = 0;
	const uint64_t* pCreated = m_rgCreatedBits[iClient].get();
	for (size_t iWord = 0; iWord * 64 < m_iSlotLimit; iWord++)
	{
		for (uint64_t ulBits = pCreated[iWord]; ulBits != 0; ulBits &= ulBits - 1)
		{
			size_t iSlot = iWord * 64 + static_cast<size_t>(__builtin_ctzll(ulBits));
			uint8_t ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
			if (!(ucState & CLIENTSTATE_SYNC_PENDING))
				continue;
			CNetObject* pObject = m_rgObjects[iSlot];
			if (pObject == nullptr || !pObject->HasFlag(NETOBJECT_SEND_SYNC) || pObject->IsLocal())
				continue;
			if (!m_bServer && !pObject->IsSyncer())
				continue;
			if (!pObject->CanSendSync(pMachine))
				continue;
			if (!packet)
				Start();
			if (!AppendSyncRecord(*packet, pObject))
				continue;
			StoreState(iClient, pRow, iSlot, static_cast<uint8_t>(ucState & ~CLIENTSTATE_SYNC_PENDING));
			usCount++;
		}
	}
	if (usCount == 0 && m_bServer)
		return;
	if (!packet)
		Start();
	WriteCount(*packet, usCount);
	pMachine->SendPacket(&*packet, priority, flags, CHANNEL_SYNC);
}

void CNetObjectMgr::FindSyncers()
{
	if (m_pNetMachines == nullptr)
		return;
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		if (!m_rgNeedsSyncer[iSlot] || m_rgCreatedCount[iSlot] == 0)
			continue;
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		for (size_t iClient = 0; iClient < MAX_NET_MACHINES; iClient++)
		{
			const uint8_t* pRow = m_rgClientRows[iClient].get();
			if (pRow == nullptr || !(pRow[iSlot] & CLIENTSTATE_CREATED))
				continue;
			CNetMachine* pMachine = m_pNetMachines->GetMachine(iClient);
			if (pMachine != nullptr)
			{
				pObject->SetSyncer(pMachine);
				break;
			}
		}
	}
}

void CNetObjectMgr::ForgetMachine(CNetMachine* pMachine)
{
	if (pMachine == nullptr)
		return;
	size_t iClient = static_cast<size_t>(pMachine->GetIndex());
	if (iClient >= MAX_NET_MACHINES)
		return;
	Strong<CNetMachine> pHoldMachine(pMachine);
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		Strong<CNetObject> pHold(pObject);
		// Forced or not: a client that has left syncs nothing.
		if (pObject->GetSyncer() == pMachine)
			pObject->SetSyncer(nullptr, false);
		uint8_t ucState = GetClientState(iSlot, iClient);
		SetClientState(iSlot, iClient, static_cast<uint8_t>((ucState & 0xF0) | CLIENTSTATE_EXISTS_FOR));
		PossiblyDeleteObject(pObject);
	}
}

} // namespace Talvex3D
