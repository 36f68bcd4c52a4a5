// The per-client passes of the object manager: streaming in and out, sync and the syncer search.

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/Assert.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>

#include <cmath>
#include <cstring>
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
		// Wrapped: no old snapshot may pass for a current one.
		for (size_t i = 0; i < MAX_OBJECTS; i++)
			m_rgStreamStates[i].m_uiGeneration = 0;
		m_uiGeneration = 1;
	}
}

void CNetObjectMgr::MarkStale(CNetObject* pObject)
{
	if (pObject != nullptr && pObject->m_iSlot < MAX_OBJECTS && m_rgObjects[pObject->m_iSlot] == pObject)
		MarkStale(pObject->m_iSlot);
}

void CNetObjectMgr::Capture(CNetObject* pObject, tStreamState& State)
{
	CVector3D vecPosition;
	State.m_bHasPosition = pObject->GetPosition(vecPosition);
	State.m_fX = vecPosition.x;
	State.m_fY = vecPosition.y;
	State.m_fZ = vecPosition.z;
	State.m_fStreamIn = pObject->m_fStreamInDistance;
	State.m_fStreamOut = pObject->m_fStreamOutDistance;
	State.m_iDimension = pObject->GetEffectiveDimension();
	State.m_iId = pObject->m_iId;
	State.m_uiType = pObject->m_uiType;
	State.m_usFlags = pObject->m_usFlags;
	State.m_uiGeneration = m_uiGeneration;
}

const CNetObjectMgr::tStreamState& CNetObjectMgr::GetStreamState(size_t iSlot)
{
	tStreamState& State = m_rgStreamStates[iSlot];
	if (State.m_uiGeneration != m_uiGeneration)
		Capture(m_rgObjects[iSlot], State);
	return State;
}

void CNetObjectMgr::CaptureClient(CNetMachine* pMachine, tClientView& View)
{
	View.m_uiGeneration = m_uiGeneration;
	View.m_bHasPosition = false;
	View.m_iDimension = -1;
	View.m_fX = View.m_fY = View.m_fZ = 0.0f;
	CNetObject* pPlayer = pMachine->GetPlayer();
	if (pPlayer == nullptr)
		return;
	tStreamState State;
	if (pPlayer->m_iSlot < MAX_OBJECTS && m_rgObjects[pPlayer->m_iSlot] == pPlayer)
		State = GetStreamState(pPlayer->m_iSlot);
	else
		Capture(pPlayer, State);
	View.m_bHasPosition = State.m_bHasPosition;
	View.m_iDimension = State.m_iDimension;
	View.m_fX = State.m_fX;
	View.m_fY = State.m_fY;
	View.m_fZ = State.m_fZ;
}

const CNetObjectMgr::tClientView& CNetObjectMgr::GetClientView(CNetMachine* pMachine, tClientView& View)
{
	if (View.m_uiGeneration != m_uiGeneration)
		CaptureClient(pMachine, View);
	return View;
}

bool CNetObjectMgr::MayStreamIn(const tStreamState& State, const tClientView& Client, uint8_t ucClientState,
                                CNetObject* pObject, CNetMachine* pMachine)
{
	uint16_t usFlags = State.m_usFlags;
	if (!(usFlags & NETOBJECT_ON_ALL_DIMENSIONS) && State.m_iDimension != Client.m_iDimension)
		return false;
	if (!(usFlags & NETOBJECT_NETWORKED))
		return false;
	// The cheap tests first: the existence rule of the element's class comes last.
	if (!(ucClientState & CLIENTSTATE_STREAM_OVERRIDE) && (usFlags & NETOBJECT_DISTANCE_STREAMING) &&
	    !((usFlags & NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->m_pSyncer.Get() == pMachine))
	{
		if (!Client.m_bHasPosition || !State.m_bHasPosition)
			return false;
		if (!(Distance(State.m_fX, State.m_fY, State.m_fZ, Client.m_fX, Client.m_fY, Client.m_fZ) < State.m_fStreamIn))
			return false;
	}
	return pObject->CanExistForMachine(pMachine);
}

bool CNetObjectMgr::ShouldStreamOut(const tStreamState& State, const tClientView& Client, uint8_t ucClientState,
                                    CNetObject* pObject, CNetMachine* pMachine)
{
	uint16_t usFlags = State.m_usFlags;
	if (!(usFlags & NETOBJECT_ON_ALL_DIMENSIONS) && State.m_iDimension != Client.m_iDimension)
		return true;
	if (!(usFlags & NETOBJECT_NETWORKED))
		return true;
	// An unknown distance keeps the element.
	if (!(ucClientState & CLIENTSTATE_STREAM_OVERRIDE) && (usFlags & NETOBJECT_DISTANCE_STREAMING) &&
	    Client.m_bHasPosition && State.m_bHasPosition &&
	    Distance(State.m_fX, State.m_fY, State.m_fZ, Client.m_fX, Client.m_fY, Client.m_fZ) > State.m_fStreamOut &&
	    !((usFlags & NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->m_pSyncer.Get() == pMachine))
		return true;
	return !pObject->CanExistForMachine(pMachine);
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine)
{
	if (pObject == nullptr || pMachine == nullptr)
		return false;
	tStreamState State;
	Capture(pObject, State);
	tClientView View;
	CaptureClient(pMachine, View);
	uint8_t ucClientState = pObject->GetClientState(static_cast<size_t>(pMachine->GetIndex()));
	if (!MayStreamIn(State, View, ucClientState, pObject, pMachine))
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

bool CNetObjectMgr::AppendCreateRecord(Packet& packet, CNetObject* pObject)
{
	CUnlimitedStream Nested;
	CUnlimitedStream* pScratch = m_bScratchBusy ? &Nested : &m_Scratch;
	bool bWasBusy = m_bScratchBusy;
	m_bScratchBusy = true;
	pScratch->Seek(0, 0);
	bool bWritten = pObject->WriteIdentifier(pScratch) && pObject->WriteCreatePacket(pScratch) &&
	                pObject->WriteSyncPacket(pScratch);
	size_t iSize = pScratch->Tell();
	m_bScratchBusy = bWasBusy;
	if (!bWritten || iSize > MAX_RECORD_SIZE)
	{
		ReportOversizedRecord(pObject, "create", bWritten ? iSize : 0);
		return false;
	}
	CBinaryWriter(&packet).WriteUInt16(static_cast<uint16_t>(iSize));
	packet.Write(pScratch->GetBuffer(), iSize);
	return true;
}

bool CNetObjectMgr::AppendSyncRecord(Packet& packet, CNetObject* pObject)
{
	CUnlimitedStream Nested;
	CUnlimitedStream* pScratch = m_bScratchBusy ? &Nested : &m_Scratch;
	bool bWasBusy = m_bScratchBusy;
	m_bScratchBusy = true;
	pScratch->Seek(0, 0);
	bool bWritten = pObject->WriteIdentifier(pScratch) && pObject->WriteSyncPacket(pScratch);
	size_t iSize = pScratch->Tell();
	m_bScratchBusy = bWasBusy;
	if (!bWritten || iSize > MAX_RECORD_SIZE)
	{
		ReportOversizedRecord(pObject, "sync", bWritten ? iSize : 0);
		return false;
	}
	CBinaryWriter(&packet).WriteUInt16(static_cast<uint16_t>(iSize));
	packet.Write(pScratch->GetBuffer(), iSize);
	return true;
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

	Packet packet(PACKET_CREATE_ELEMENTS);
	CBinaryWriter(&packet).WriteUInt16(0);
	uint16_t usCount = 0;
	bool bPlayerCreated = false;
	tClientView View{};
	View.m_uiGeneration = 0;

	// Slots are read afresh on every step: handlers may destroy or register elements meanwhile.
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		uint8_t ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
		if (ucState & CLIENTSTATE_CREATED)
			continue;
		const tStreamState& State = GetStreamState(iSlot);
		if ((State.m_uiType & uiTypeMask) != uiTypeMask || State.m_iId == INVALID_NETWORK_ID)
			continue;
		if (!m_bServer && !pObject->IsOwner())
			continue;
		if (!MayStreamIn(State, GetClientView(pMachine, View), ucState, pObject, pMachine))
			continue;

		Strong<CNetObject> pHold(pObject);
		if (TriggerCancellable(m_pStreamInEvent, pObject, pMachine))
			continue;
		if (m_rgObjects[iSlot] != pObject || ((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & CLIENTSTATE_CREATED))
			continue;

		if (pObject->GetSyncer() == nullptr)
			pObject->SetSyncer(pMachine);
		if (!AppendCreateRecord(packet, pObject))
			continue;
		ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
		pRow[iSlot] = static_cast<uint8_t>(((ucState | CLIENTSTATE_CREATED) & ~CLIENTSTATE_SYNC_PENDING) ^
		                                   CLIENTSTATE_DEFAULT);
		usCount++;
		if (pObject == pMachine->GetPlayer())
			bPlayerCreated = true;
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
	tClientView View{};
	View.m_uiGeneration = 0;
	CaptureClient(pMachine, View);
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		uint8_t ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
		if (!(ucState & CLIENTSTATE_CREATED))
			continue;
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		if (ShouldStreamOut(GetStreamState(iSlot), View, ucState, pObject, pMachine))
			Leaving.emplace_back(iSlot, pObject->m_iId);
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
		pObject->SetCreatedFor(pMachine, false);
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
	constexpr uint8_t DUE = CLIENTSTATE_CREATED | CLIENTSTATE_SYNC_PENDING;

	Packet packet(PACKET_SYNC);
	CBinaryWriter(&packet).WriteUInt16(0);
	uint16_t usCount = 0;
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		uint8_t ucState = pRow[iSlot] ^ CLIENTSTATE_DEFAULT;
		if ((ucState & DUE) != DUE)
			continue;
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr || !pObject->HasFlag(NETOBJECT_SEND_SYNC) || pObject->IsLocal())
			continue;
		if (!m_bServer && !pObject->IsSyncer())
			continue;
		if (!pObject->CanSendSync(pMachine) || !AppendSyncRecord(packet, pObject))
			continue;
		pRow[iSlot] = static_cast<uint8_t>((ucState & ~CLIENTSTATE_SYNC_PENDING) ^ CLIENTSTATE_DEFAULT);
		usCount++;
	}
	if (usCount == 0 && m_bServer)
		return;
	WriteCount(packet, usCount);
	pMachine->SendPacket(&packet, priority, flags, CHANNEL_SYNC);
}

void CNetObjectMgr::FindSyncers()
{
	if (m_pNetMachines == nullptr)
		return;
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		if (!m_rgNeedsSyncer[iSlot])
			continue;
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		for (size_t iClient = 0; iClient < MAX_NET_MACHINES; iClient++)
		{
			const uint8_t* pRow = m_rgClientRows[iClient].get();
			if (pRow == nullptr || !((pRow[iSlot] ^ CLIENTSTATE_DEFAULT) & CLIENTSTATE_CREATED))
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
