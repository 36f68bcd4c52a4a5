// The game's packets from clients: ped and vehicle actions relayed to the other clients, elements
// that clients make themselves, pickups and data passed on to one addressed client (the session
// requests are in Sessions.cpp), and the table of the game's rows. Every check that fails drops
// the packet without an answer; one that finds the packet malformed says so to the dispatcher.
#include <Server/Core/GameIds.h>
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/EventType.h>

#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/TalvexReference.h>

#include <cmath>
#include <cstring>

namespace Talvex3D
{

namespace
{

// Packets about one of the sender's peds (or its player) that go on to the other clients as they
// came: the element id, then a fixed number of bytes.
struct tRelay
{
	unsigned int m_uiId;
	uint32_t m_uiKind;
	size_t m_iSize;
	// The event fired before the relay, or EVENT_COUNT for none.
	CRovikServerManager::eGameEvent m_eEvent;
};

constexpr tRelay RELAYS[] = {
    {PACKET_PED_FALL, ELEMENT_PED, 9, CRovikServerManager::EVENT_PED_FALL},
    {PACKET_PED_JUMP, ELEMENT_PED, 0, CRovikServerManager::EVENT_PED_JUMP},
    {PACKET_PED_CROUCH, ELEMENT_PED, 0, CRovikServerManager::EVENT_PED_CROUCH},
    {PACKET_PED_UNCROUCH, ELEMENT_PED, 0, CRovikServerManager::EVENT_PED_UNCROUCH},
    {PACKET_PLAYER_STATE, ELEMENT_PLAYER, 8, CRovikServerManager::EVENT_COUNT},
    {PACKET_PED_STATE, ELEMENT_PED, 9, CRovikServerManager::EVENT_COUNT},
    {PACKET_PED_STATE_BYTE_A, ELEMENT_PED, 1, CRovikServerManager::EVENT_COUNT},
    {PACKET_PED_STATE_BYTE_B, ELEMENT_PED, 1, CRovikServerManager::EVENT_COUNT},
    {PACKET_PED_STATE_BYTES, ELEMENT_PED, 4, CRovikServerManager::EVENT_COUNT},
    {PACKET_PED_EVENT, ELEMENT_PED, 0, CRovikServerManager::EVENT_COUNT},
};

constexpr const tRelay* FindRelay(unsigned int uiId)
{
	for (const tRelay& Relay : RELAYS)
	{
		if (Relay.m_uiId == uiId)
			return &Relay;
	}
	return nullptr;
}

// Copies every byte left in the stream into the packet.
bool CopyRest(Stream* pStream, Packet& packet)
{
	static uint8_t s_rgucBuffer[4096];
	for (;;)
	{
		size_t iRead = pStream->Read(s_rgucBuffer, sizeof(s_rgucBuffer));
		if (iRead == 0)
			return true;
		if (packet.Write(s_rgucBuffer, iRead) != iRead)
			return false;
	}
}

} // namespace

std::span<const tPacketRow> CRovikServer::GamePacketRows()
{
	using S = CRovikServer;
	// The element id, then the relay's fixed bytes.
	constexpr auto Relay = [](unsigned int uiId) {
		return MemberRow<&S::HandleRelay>(uiId, STAGE_ADMITTED, uint16_t(4 + FindRelay(uiId)->m_iSize));
	};
	static constexpr tPacketRow ROWS[] = {
	    // The digests are read by the file list, which refuses a short answer itself.
	    MemberRow<&S::HandleClientFiles>(PACKET_CLIENT_FILES, STAGE_CHECKING, 0),
	    // u32 ped, u8 action (and u32 vehicle to enter).
	    MemberRow<&S::HandleEnterExit>(PACKET_PED_ENTER_EXIT, STAGE_ADMITTED, 5),
	    // u32 ped, u32 killer, u8, u8.
	    MemberRow<&S::HandlePedWasted>(PACKET_PED_WASTED, STAGE_ADMITTED, 10),
	    // u32 reference, u64 key, then the create and sync records.
	    MemberRow<&S::HandleLocalElement>(PACKET_LOCAL_VEHICLE, STAGE_ADMITTED, 12),
	    MemberRow<&S::HandleLocalElement>(PACKET_LOCAL_PED, STAGE_ADMITTED, 12),
	    // u32 vehicle, u8.
	    MemberRow<&S::HandleVehicleEngine>(PACKET_VEHICLE_ENGINE, STAGE_ADMITTED, 5),
	    MemberRow<&S::HandleVehicleToggle>(PACKET_VEHICLE_TOGGLE, STAGE_ADMITTED, 5),
	    // u8 form, u32 ped, then at least the f32 value.
	    MemberRow<&S::HandlePedValue>(PACKET_PED_VALUE, STAGE_ADMITTED, 9),
	    // u32 pickup, u32 ped.
	    MemberRow<&S::HandlePickupCollected>(PACKET_PICKUP_COLLECTED, STAGE_ADMITTED, 8),
	    // (u16 of the second form,) u16 target, u16 count, then the data.
	    MemberRow<&S::HandlePassToClient>(PACKET_PASS_TO_CLIENT, STAGE_ADMITTED, 4),
	    MemberRow<&S::HandlePassToClient>(PACKET_PASS_TO_CLIENT_2, STAGE_ADMITTED, 6),
	    // u8, i8 episode, i8 game mode.
	    MemberRow<&S::HandleSessionMode>(PACKET_SESSION_MODE, STAGE_ADMITTED, 3),
	    // i8 episode.
	    MemberRow<&S::HandleQuickMatch>(PACKET_QUICK_MATCH_REQUEST, STAGE_ADMITTED, 1),
	    // u8 flags (then u8 length and the data).
	    MemberRow<&S::HandleSessionData>(PACKET_SESSION_DATA, STAGE_ADMITTED, 1),
	    // u16 client index.
	    MemberRow<&S::HandleSessionDataQuery>(PACKET_SESSION_DATA_QUERY, STAGE_ADMITTED, 2),
	    // u8 interior.
	    MemberRow<&S::HandleCameraInterior>(PACKET_CAMERA_INTERIOR, STAGE_ADMITTED, 1),
	    Relay(PACKET_PED_FALL),
	    Relay(PACKET_PED_JUMP),
	    Relay(PACKET_PED_CROUCH),
	    Relay(PACKET_PED_UNCROUCH),
	    Relay(PACKET_PLAYER_STATE),
	    Relay(PACKET_PED_STATE),
	    Relay(PACKET_PED_STATE_BYTE_A),
	    Relay(PACKET_PED_STATE_BYTE_B),
	    Relay(PACKET_PED_STATE_BYTES),
	    Relay(PACKET_PED_EVENT),
	};
	return ROWS;
}

CRovikClient* CRovikServer::Sender(const tClientPacket& In)
{
	return static_cast<CRovikClient*>(In.m_pClient);
}

ePacketResult CRovikServer::HandleCameraInterior(const tClientPacket& In)
{
	uint8_t ucInterior;
	if (!CBinaryReader(In.m_pStream).ReadUInt8(&ucInterior))
		return PACKET_MALFORMED;
	Sender(In)->m_ucCameraInterior = ucInterior;
	return PACKET_DONE;
}

bool CRovikServer::IsNativeMultiplayer() const
{
	return IsIVGame(GetIdentity().m_iGameId) && GetGameSettings().m_bIVNativeMultiplayer;
}

CNetObject* CRovikServer::GetOwnedElement(CRovikClient* pClient, uint32_t uiId, uint32_t uiKind) const
{
	CNetObject* pObject = m_pGameManager->FromId(int32_t(uiId), uiKind);
	return pObject != nullptr && pObject->GetSyncer() == pClient ? pObject : nullptr;
}

CRovikClient* CRovikServer::GetAddressableClient(uint32_t uiIndex)
{
	if (uiIndex >= MAX_PLAYERS_LIMIT)
		return nullptr;
	CNetMachine* pMachine = GetClients().GetNetMachines().GetMachine(uiIndex);
	if (pMachine == nullptr || !pMachine->IsConnected())
		return nullptr;
	return static_cast<CRovikClient*>(pMachine);
}

void CRovikServer::RelayToOthers(Packet& packet, CRovikClient* pSender)
{
	m_pGameManager->SendPacketExcluding(&packet, pSender, CHANNEL_DEFAULT);
}

ePacketResult CRovikServer::HandleRelay(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	const unsigned int uiId = In.m_uiId;
	const tRelay* pRelay = FindRelay(uiId);
	CBinaryReader Reader(pStream);
	uint32_t uiElement;
	uint8_t rgucFields[16];
	if (!Reader.ReadUInt32(&uiElement) || !Reader.Read(rgucFields, pRelay->m_iSize))
		return PACKET_MALFORMED;
	Strong<CNetObject> pElement(GetOwnedElement(pClient, uiElement, pRelay->m_uiKind));
	if (pElement == nullptr)
		return PACKET_DONE;

	if (pRelay->m_eEvent != CRovikServerManager::EVENT_COUNT)
	{
		CArgumentArray Arguments;
		Arguments.AddObject(pElement);
		if (uiId == PACKET_PED_FALL)
		{
			uint32_t uiA, uiB;
			std::memcpy(&uiA, rgucFields, 4);
			std::memcpy(&uiB, rgucFields + 4, 4);
			Arguments.AddNumber(long(uiA));
			Arguments.AddNumber(long(uiB));
			Arguments.AddNumber(int(rgucFields[8]));
		}
		m_pGameManager->GetEvent(pRelay->m_eEvent)->Trigger(Arguments);
	}

	Packet packet(uiId);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uiElement);
	Writer.Write(rgucFields, pRelay->m_iSize);
	RelayToOthers(packet, pClient);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandlePedValue(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	// Form 1: a value; form 2: two 12-byte blocks, then the value. The value lies in (0, 2].
	CBinaryReader Reader(pStream);
	uint8_t ucForm;
	uint32_t uiPed;
	uint8_t rgucBlocks[24];
	float fValue;
	if (!Reader.ReadUInt8(&ucForm) || !Reader.ReadUInt32(&uiPed) || (ucForm != 1 && ucForm != 2))
		return PACKET_MALFORMED;
	if (ucForm == 2 && !Reader.Read(rgucBlocks, sizeof(rgucBlocks)))
		return PACKET_MALFORMED;
	if (!Reader.ReadSingle(&fValue) || !(fValue > 0.0f && fValue <= 2.0f))
		return PACKET_MALFORMED;
	if (GetOwnedElement(pClient, uiPed, ELEMENT_PED) == nullptr)
		return PACKET_DONE;
	Packet packet(PACKET_PED_VALUE);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt8(ucForm);
	Writer.WriteUInt32(uiPed);
	if (ucForm == 2)
		Writer.Write(rgucBlocks, sizeof(rgucBlocks));
	Writer.WriteSingle(fValue);
	RelayToOthers(packet, pClient);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleEnterExit(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	CBinaryReader Reader(pStream);
	uint32_t uiPed;
	uint8_t ucAction;
	if (!Reader.ReadUInt32(&uiPed) || !Reader.ReadUInt8(&ucAction))
		return PACKET_MALFORMED;
	Strong<CServerPed> pPed(static_cast<CServerPed*>(GetOwnedElement(pClient, uiPed, ELEMENT_PED)));
	if (pPed == nullptr)
		return PACKET_DONE;

	if (ucAction == 2 || ucAction == 3)
	{
		uint32_t uiVehicle;
		if (!Reader.ReadUInt32(&uiVehicle))
			return PACKET_MALFORMED;
		Strong<CNetObject> pVehicle(m_pGameManager->FromId(int32_t(uiVehicle), ELEMENT_VEHICLE));
		if (pVehicle == nullptr)
			return PACKET_DONE;
		CArgumentArray Arguments;
		Arguments.AddObject(pPed);
		Arguments.AddObject(pVehicle);
		Arguments.AddNumber(ucAction == 2 ? 1 : 0);
		bool bPrevented = false;
		m_pGameManager->GetEvent(CRovikServerManager::EVENT_PED_ENTER_VEHICLE)->Trigger(Arguments, bPrevented);
		if (bPrevented || pVehicle->IsLocal() || pPed->IsLocal())
			return PACKET_DONE;
		pVehicle->SetSyncer(pPed->GetSyncer());
		// From now on the ped's sync records may place it in this vehicle.
		pPed->m_uiAdmittedVehicleId = uint32_t(pVehicle->GetId());
		Packet packet(PACKET_PED_ENTER_EXIT);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt32(uint32_t(pPed->GetId()));
		Writer.WriteUInt8(ucAction == 3 ? 3 : 2);
		Writer.WriteUInt32(uint32_t(pVehicle->GetId()));
		m_pGameManager->SendObjectRelatedPacket(&packet, pPed);
	}
	else if (ucAction == 1)
	{
		if (pPed->m_uiVehicleId == INVALID_VEHICLE_ID)
			return PACKET_DONE;
		CArgumentArray Arguments;
		Arguments.AddObject(pPed);
		Arguments.AddObject(pPed->GetVehicle());
		bool bPrevented = false;
		m_pGameManager->GetEvent(CRovikServerManager::EVENT_PED_EXIT_VEHICLE)->Trigger(Arguments, bPrevented);
		if (bPrevented || pPed->IsLocal())
			return PACKET_DONE;
		pPed->m_uiAdmittedVehicleId = INVALID_VEHICLE_ID;
		Packet packet(PACKET_PED_ENTER_EXIT);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt32(uint32_t(pPed->GetId()));
		Writer.WriteUInt8(1);
		m_pGameManager->SendObjectRelatedPacket(&packet, pPed);
	}
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandlePedWasted(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	CBinaryReader Reader(pStream);
	uint32_t uiPed, uiKiller;
	uint8_t ucA, ucB;
	if (!Reader.ReadUInt32(&uiPed) || !Reader.ReadUInt32(&uiKiller) || !Reader.ReadUInt8(&ucA) ||
	    !Reader.ReadUInt8(&ucB))
		return PACKET_MALFORMED;
	Strong<CServerPed> pPed(static_cast<CServerPed*>(GetOwnedElement(pClient, uiPed, ELEMENT_PED)));
	if (pPed == nullptr)
		return PACKET_DONE;
	pPed->m_bWasted = true;
	CArgumentArray Arguments;
	Arguments.AddObject(pPed);
	Arguments.AddObject(m_pGameManager->FromId(int32_t(uiKiller)));
	Arguments.AddNumber(int(ucA));
	Arguments.AddNumber(int(ucB));
	Arguments.AddObject(pClient);
	m_pGameManager->GetEvent(CRovikServerManager::EVENT_PED_WASTED)->Trigger(Arguments);
	return PACKET_DONE;
}

bool CRovikServer::MayMakeLocalElement(CRovikClient* pClient)
{
	size_t iCount = 0;
	for (size_t i = 0; i < m_pGameManager->GetSlotLimit(); i++)
	{
		CNetObject* pObject = m_pGameManager->GetObjectInSlot(i);
		if (pObject != nullptr && pObject->IsType(ELEMENT_ENTITY) &&
		    static_cast<CServerEntity*>(pObject)->m_pCreator == pClient)
			iCount++;
	}
	if (iCount < MAX_LOCAL_ELEMENTS_PER_CLIENT)
		return true;
	if (!pClient->m_bLocalElementLimitLogged)
	{
		pClient->m_bLocalElementLimitLogged = true;
		Context::LogWarn("%s made %zu elements of its own, the most a client may: further ones are refused",
		                 pClient->GetName(), MAX_LOCAL_ELEMENTS_PER_CLIENT);
	}
	return false;
}

bool CRovikServer::IsTooCloseToAnEntity(CNetObject* pElement)
{
	CVector3D vecPosition;
	if (!pElement->GetPosition(vecPosition))
		return false;
	for (size_t i = 0; i < m_pGameManager->GetSlotLimit(); i++)
	{
		CNetObject* pObject = m_pGameManager->GetObjectInSlot(i);
		CVector3D vecOther;
		if (pObject == nullptr || !pObject->IsType(ELEMENT_ENTITY) || !pObject->GetPosition(vecOther))
			continue;
		const float fX = vecOther.x - vecPosition.x, fY = vecOther.y - vecPosition.y, fZ = vecOther.z - vecPosition.z;
		if (std::sqrt(fX * fX + fY * fY + fZ * fZ) < 10.0f)
			return true;
	}
	return false;
}

ePacketResult CRovikServer::HandleLocalElement(const tClientPacket& In)
{
	if (!GetGameSettings().m_bSyncLocalEntities)
		return PACKET_DONE;
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	const uint32_t uiType = In.m_uiId == PACKET_LOCAL_VEHICLE ? ELEMENT_VEHICLE : ELEMENT_PED;
	CBinaryReader Reader(pStream);
	uint32_t uiReference;
	uint64_t ullKey;
	if (!Reader.ReadUInt32(&uiReference) || !Reader.ReadUInt64(&ullKey))
		return PACKET_MALFORMED;
	auto Reply = [&](int32_t iId) {
		Packet packet(PACKET_LOCAL_ELEMENT_REPLY);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt32(uiType);
		Writer.WriteUInt32(uiReference);
		Writer.WriteUInt64(ullKey);
		Writer.WriteUInt32(uint32_t(iId));
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
		return PACKET_DONE;
	};
	if (!MayMakeLocalElement(pClient))
		return Reply(INVALID_NETWORK_ID);

	Strong<CServerEntity> pElement =
	    Strong<CServerEntity>::Adopt(static_cast<CServerEntity*>(m_pGameManager->Create(int(uiType))));
	pElement->m_iClientReference = int32_t(uiReference);
	// A record that does not read whole makes no element.
	if (!pElement->ReadCreatePacket(pStream) || !pElement->ReadSyncPacket(pStream))
		return PACKET_MALFORMED;
	// The syncer named in the record does not count: the sender syncs it.
	pElement->SetSyncer(nullptr, false);
	pElement->SetFlags(pElement->GetFlags() | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT);
	if (uiType == ELEMENT_VEHICLE && (pElement->m_ucLocalEntity == 1 || pElement->m_ucLocalEntity == 3) &&
	    IsTooCloseToAnEntity(pElement))
		return Reply(INVALID_NETWORK_ID);
	if (!m_pGameManager->RegisterNetObject(pElement))
		return PACKET_DONE;
	pElement->m_pCreator = pClient;
	Reply(pElement->GetId());
	pElement->SetCreatedFor(pClient, true);
	pElement->SetSyncer(pClient);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleVehicleEngine(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	CBinaryReader Reader(pStream);
	uint32_t uiVehicle;
	uint8_t ucOn;
	if (!Reader.ReadUInt32(&uiVehicle) || !Reader.ReadUInt8(&ucOn))
		return PACKET_MALFORMED;
	CServerVehicle* pVehicle = static_cast<CServerVehicle*>(GetOwnedElement(pClient, uiVehicle, ELEMENT_VEHICLE));
	if (pVehicle != nullptr)
		pVehicle->SetEngine(ucOn != 0);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleVehicleToggle(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	CBinaryReader Reader(pStream);
	uint32_t uiVehicle;
	uint8_t ucValue;
	if (!Reader.ReadUInt32(&uiVehicle) || !Reader.ReadUInt8(&ucValue))
		return PACKET_MALFORMED;
	CServerVehicle* pVehicle = static_cast<CServerVehicle*>(GetOwnedElement(pClient, uiVehicle, ELEMENT_VEHICLE));
	if (pVehicle == nullptr || pVehicle->m_bToggle == (ucValue != 0))
		return PACKET_DONE;
	pVehicle->m_bToggle = ucValue != 0;
	Packet packet(PACKET_VEHICLE_TOGGLE);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uiVehicle);
	Writer.WriteUInt8(pVehicle->m_bToggle ? 1 : 0);
	m_pGameManager->SendObjectRelatedPacket(&packet, pVehicle);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandlePickupCollected(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	CBinaryReader Reader(pStream);
	uint32_t uiPickup, uiPed;
	if (!Reader.ReadUInt32(&uiPickup) || !Reader.ReadUInt32(&uiPed))
		return PACKET_MALFORMED;
	CNetObject* pPickup = GetOwnedElement(pClient, uiPickup, ELEMENT_PICKUP);
	CNetObject* pPed = m_pGameManager->FromId(int32_t(uiPed), ELEMENT_PED);
	if (pPickup == nullptr || pPed == nullptr)
		return PACKET_DONE;
	CArgumentArray Arguments;
	Arguments.AddObject(pPickup);
	Arguments.AddObject(pPed);
	m_pGameManager->GetEvent(CRovikServerManager::EVENT_PICKUP_COLLECTED)->Trigger(Arguments);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandlePassToClient(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	Stream* pStream = In.m_pStream;
	const unsigned int uiId = In.m_uiId;
	if (!IsNativeMultiplayer())
		return PACKET_DONE;
	CBinaryReader Reader(pStream);
	uint16_t usA = 0, usTarget, usCount;
	if ((uiId == PACKET_PASS_TO_CLIENT_2 && !Reader.ReadUInt16(&usA)) || !Reader.ReadUInt16(&usTarget) ||
	    !Reader.ReadUInt16(&usCount) || usCount == 0)
		return PACKET_MALFORMED;
	CRovikClient* pTarget = GetAddressableClient(usTarget);
	if (pTarget == nullptr)
		return PACKET_DONE;
	Packet packet(uiId);
	CBinaryWriter Writer(&packet);
	if (uiId == PACKET_PASS_TO_CLIENT_2)
		Writer.WriteUInt16(usA);
	Writer.WriteUInt16(uint16_t(pClient->GetIndex()));
	Writer.WriteUInt16(usCount);
	if (CopyRest(pStream, packet))
		pTarget->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_NONE, CHANNEL_PASSTHROUGH);
	return PACKET_DONE;
}

} // namespace Talvex3D
