// The game's packets from clients: ped and vehicle actions relayed to the other clients, elements
// that clients make themselves, pickups and data passed on to one addressed client (the session
// requests are in Sessions.cpp), and the table of the game's rows. Each packet reads as its record
// (GamePacketRecords.h) before its handler runs; every check of the handler that fails drops the
// packet without an answer.
#include <Server/Base/ServerParts.h>
#include <Server/Core/GameIds.h>
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GamePacketRecords.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/EventType.h>

#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/TalvexReference.h>

#include <cmath>
#include <cstring>

namespace Talvex3D
{

// True only for an IV game with native multiplayer switched on in the settings; the two
// pass-to-client rows use it as their condition.
bool IsNativeMultiplayer(const CServerIdentity& Identity, const CGameSettings& Settings)
{
	return IsIVGame(Identity.m_iGameId) && Settings.m_bIVNativeMultiplayer;
}

// The index comes from a client's packet, so it is bounded by MAX_PLAYERS_LIMIT before the table
// is read. An index at or past the limit, an empty slot, or a machine that is no longer connected
// all give null.
CRovikClient* GetAddressableClient(CClientRegistry& Clients, uint32_t uiIndex)
{
	if (uiIndex >= CClientRegistry::MAX_PLAYERS_LIMIT)
		return nullptr;
	CNetMachine* pMachine = Clients.GetNetMachines().GetMachine(uiIndex);
	if (pMachine == nullptr || !pMachine->IsConnected())
		return nullptr;
	return static_cast<CRovikClient*>(pMachine);
}

namespace
{

// Casts without a check: every handler here treats the packet's machine as a game client.
CRovikClient* Sender(const tClientPacket& In)
{
	return static_cast<CRovikClient*>(In.m_pClient);
}

// The element of that id and kind when the client syncs it, else null.
CNetObject* GetOwnedElement(CRovikServerManager& Elements, CRovikClient* pClient, uint32_t uiId, uint32_t uiKind)
{
	// Both the kind and the syncer must match, so a client cannot act on an element that another
	// client syncs, or on an id of another kind.
	CNetObject* pObject = Elements.FromId(int32_t(uiId), uiKind);
	return pObject != nullptr && pObject->GetSyncer() == pClient ? pObject : nullptr;
}

// To every joined client but the sender: low, reliable, channel 0.
void RelayToOthers(CRovikServerManager& Elements, Packet& packet, CRovikClient* pSender)
{
	Elements.SendPacketExcluding(&packet, pSender, CHANNEL_DEFAULT);
}

// Packets about one of the sender's peds (or its player) that go on to the other clients as they
// came: the element id, then a fixed number of bytes.
struct tRelay
{
	// The packet id, which is also the key that FindRelay looks up.
	unsigned int m_uiId;
	// The element kind that the packet's id must name.
	uint32_t m_uiKind;
	// The count of fixed bytes after the element id; it picks the record type
	// tRelayPacket<m_iSize>.
	size_t m_iSize;
	// The event fired before the relay, or EVENT_COUNT for none.
	CRovikServerManager::eGameEvent m_eEvent;
};

// FindRelay returns the first match, so each id appears once here. For example, PACKET_PED_FALL
// carries 9 bytes, which HandleRelay splits into two 4-byte numbers and one byte.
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

// Only ever evaluated in constant expressions, as a template argument or a constexpr variable. An
// id with no entry therefore reaches the throw at compile time and stops the build.
constexpr const tRelay& FindRelay(unsigned int uiId)
{
	for (const tRelay& Relay : RELAYS)
	{
		if (Relay.m_uiId == uiId)
			return Relay;
	}
	throw "a relayed packet without its entry";
}

// One instantiation per relayed id. The record is read with the entry's byte count, the element
// must be the sender's own of the entry's kind, the optional event fires, and then the record is
// written back out to the other clients.
template <unsigned int uiId>
ePacketResult HandleRelay(const tClientPacket& In, const tRelayPacket<FindRelay(uiId).m_iSize>& Relay,
                          CRovikServerManager& Elements)
{
	constexpr const tRelay& Entry = FindRelay(uiId);
	CRovikClient* pClient = Sender(In);
	// The strong reference holds the element for the rest of the handler, across the scripts that
	// the event runs.
	Strong<CNetObject> pElement(GetOwnedElement(Elements, pClient, Relay.m_uiElement, Entry.m_uiKind));
	if (pElement == nullptr)
		return PACKET_DONE;

	// Compiled only for entries with an event; the others go straight to the relay.
	if constexpr (Entry.m_eEvent != CRovikServerManager::EVENT_COUNT)
	{
		CArgumentArray Arguments;
		Arguments.AddObject(pElement);
		// OnPedFall takes four arguments: the ped, two 32-bit values copied out byte-wise in host
		// order from bytes 0 to 3 and 4 to 7, and byte 8 as a number. Jump, crouch and uncrouch
		// pass only the ped.
		if constexpr (uiId == PACKET_PED_FALL)
		{
			uint32_t uiA, uiB;
			std::memcpy(&uiA, Relay.m_Fields.data(), 4);
			std::memcpy(&uiB, Relay.m_Fields.data() + 4, 4);
			Arguments.AddNumber(long(uiA));
			Arguments.AddNumber(long(uiB));
			Arguments.AddNumber(int(Relay.m_Fields[8]));
		}
		Elements.GetEvent(Entry.m_eEvent)->Trigger(Arguments);
	}

	// The outgoing packet keeps the incoming id and is rewritten from the read record.
	Packet packet(uiId);
	Relay.Write(packet);
	RelayToOthers(Elements, packet, pClient);
	return PACKET_DONE;
}

// Relayed packets count only from admitted clients.
template <unsigned int uiId> constexpr tPacketRow RelayRow()
{
	return RecordRow<tRelayPacket<FindRelay(uiId).m_iSize>, &HandleRelay<uiId>>(uiId, STAGE_ADMITTED);
}

// The client's answer to the file request sent on join, and the only row accepted at
// STAGE_CHECKING. CheckClientFiles either admits the peer or disconnects it.
ePacketResult HandleClientFiles(const tClientPacket& In, const tClientFilesPacket& Files, CRovikServer& Server)
{
	// The check refuses an answer that does not read with its own log line.
	Server.CheckClientFiles(In.m_Peer.m_pPeer, Sender(In), Files.m_pStream);
	return PACKET_DONE;
}

// Only stored on the sender; nothing is checked or relayed.
ePacketResult HandleCameraInterior(const tClientPacket& In, const tCameraInteriorPacket& Camera)
{
	Sender(In)->m_ucCameraInterior = Camera.m_ucInterior;
	return PACKET_DONE;
}

// Relayed unchanged to the other clients, but only for a ped that the sender syncs.
ePacketResult HandlePedValue(const tClientPacket& In, const tPedValuePacket& Value, CRovikServerManager& Elements)
{
	CRovikClient* pClient = Sender(In);
	if (GetOwnedElement(Elements, pClient, Value.m_uiPed, ELEMENT_PED) == nullptr)
		return PACKET_DONE;
	Packet packet(PACKET_PED_VALUE);
	Value.Write(packet);
	RelayToOthers(Elements, packet, pClient);
	return PACKET_DONE;
}

ePacketResult HandleEnterExit(const tClientPacket& In, const tEnterExitPacket& Action, CRovikServerManager& Elements)
{
	CRovikClient* pClient = Sender(In);
	Strong<CServerPed> pPed(static_cast<CServerPed*>(GetOwnedElement(Elements, pClient, Action.m_uiPed, ELEMENT_PED)));
	if (pPed == nullptr)
		return PACKET_DONE;

	// Actions that name a vehicle are entries; action 1 is the exit; any other action is dropped.
	if (tEnterExitPacket::NamesVehicle(Action.m_ucAction))
	{
		// Only a missing vehicle id counts as malformed; every other failed check simply drops the
		// packet.
		if (!Action.m_bVehicleRead)
			return PACKET_MALFORMED;
		Strong<CNetObject> pVehicle(Elements.FromId(int32_t(Action.m_uiVehicle), ELEMENT_VEHICLE));
		if (pVehicle == nullptr)
			return PACKET_DONE;
		CArgumentArray Arguments;
		Arguments.AddObject(pPed);
		Arguments.AddObject(pVehicle);
		// The event's third argument is 1 for action 2 and 0 for the other entry actions.
		Arguments.AddNumber(Action.m_ucAction == 2 ? 1 : 0);
		bool bPrevented = false;
		Elements.GetEvent(CRovikServerManager::EVENT_PED_ENTER_VEHICLE)->Trigger(Arguments, bPrevented);
		// A prevented entry, or either element being local, leaves the vehicle's syncer and the
		// admitted vehicle unchanged.
		if (bPrevented || pVehicle->IsLocal() || pPed->IsLocal())
			return PACKET_DONE;
		// The ped passed GetOwnedElement, so its syncer is the sender, and the sender now syncs
		// the vehicle as well.
		pVehicle->SetSyncer(pPed->GetSyncer());
		// From now on the ped's sync records may place it in this vehicle.
		pPed->m_uiAdmittedVehicleId = uint32_t(pVehicle->GetId());
		Packet packet(PACKET_PED_ENTER_EXIT);
		// The answer carries the server's own ids and goes to the clients related to the ped.
		tEnterExitPacket{uint32_t(pPed->GetId()), Action.m_ucAction, true, uint32_t(pVehicle->GetId())}.Write(packet);
		Elements.SendObjectRelatedPacket(&packet, pPed);
	}
	else if (Action.m_ucAction == 1)
	{
		// An exit while the ped is in no vehicle ends here, before any event.
		if (pPed->m_uiVehicleId == INVALID_VEHICLE_ID)
			return PACKET_DONE;
		CArgumentArray Arguments;
		Arguments.AddObject(pPed);
		Arguments.AddObject(pPed->GetVehicle());
		bool bPrevented = false;
		Elements.GetEvent(CRovikServerManager::EVENT_PED_EXIT_VEHICLE)->Trigger(Arguments, bPrevented);
		if (bPrevented || pPed->IsLocal())
			return PACKET_DONE;
		// Cleared so that later sync records can no longer place the ped in that vehicle.
		pPed->m_uiAdmittedVehicleId = INVALID_VEHICLE_ID;
		Packet packet(PACKET_PED_ENTER_EXIT);
		// An exit is written with no vehicle: the read flag is false and the id is 0.
		tEnterExitPacket{uint32_t(pPed->GetId()), 1, false, 0}.Write(packet);
		Elements.SendObjectRelatedPacket(&packet, pPed);
	}
	return PACKET_DONE;
}

ePacketResult HandlePedWasted(const tClientPacket& In, const tPedWastedPacket& Wasted, CRovikServerManager& Elements)
{
	CRovikClient* pClient = Sender(In);
	Strong<CServerPed> pPed(static_cast<CServerPed*>(GetOwnedElement(Elements, pClient, Wasted.m_uiPed, ELEMENT_PED)));
	if (pPed == nullptr)
		return PACKET_DONE;
	// Set before the event, so scripts already see the ped as wasted; nothing is relayed.
	pPed->m_bWasted = true;
	CArgumentArray Arguments;
	Arguments.AddObject(pPed);
	// The killer may be of any kind, or null when the id names nothing.
	Arguments.AddObject(Elements.FromId(int32_t(Wasted.m_uiKiller)));
	Arguments.AddNumber(int(Wasted.m_ucFirst));
	Arguments.AddNumber(int(Wasted.m_ucSecond));
	Arguments.AddObject(pClient);
	Elements.GetEvent(CRovikServerManager::EVENT_PED_WASTED)->Trigger(Arguments);
	return PACKET_DONE;
}

// Scans every slot and counts the entities this client created, so the cost grows with the slot
// limit.
bool MayMakeLocalElement(CRovikServerManager& Elements, CRovikClient* pClient)
{
	size_t iCount = 0;
	for (size_t i = 0; i < Elements.GetSlotLimit(); i++)
	{
		CNetObject* pObject = Elements.GetObjectInSlot(i);
		if (pObject != nullptr && pObject->IsType(ELEMENT_ENTITY) &&
		    static_cast<CServerEntity*>(pObject)->m_pCreator == pClient)
			iCount++;
	}
	// A client that already holds MAX_LOCAL_ELEMENTS_PER_CLIENT elements is refused.
	if (iCount < CRovikServer::MAX_LOCAL_ELEMENTS_PER_CLIENT)
		return true;
	// The flag limits the warning to once per client, however many requests follow.
	if (!pClient->m_bLocalElementLimitLogged)
	{
		pClient->m_bLocalElementLimitLogged = true;
		Context::LogWarn("%s made %zu elements of its own, the most a client may: further ones are refused",
		                 pClient->GetName(), CRovikServer::MAX_LOCAL_ELEMENTS_PER_CLIENT);
	}
	return false;
}

// HandleLocalElement calls this before the new element is registered. An element with no position
// is never too close.
bool IsTooCloseToAnEntity(CRovikServerManager& Elements, CNetObject* pElement)
{
	CVector3D vecPosition;
	if (!pElement->GetPosition(vecPosition))
		return false;
	for (size_t i = 0; i < Elements.GetSlotLimit(); i++)
	{
		CNetObject* pObject = Elements.GetObjectInSlot(i);
		CVector3D vecOther;
		if (pObject == nullptr || !pObject->IsType(ELEMENT_ENTITY) || !pObject->GetPosition(vecOther))
			continue;
		const float fX = vecOther.x - vecPosition.x, fY = vecOther.y - vecPosition.y, fZ = vecOther.z - vecPosition.z;
		// Other at (3,4,0) from (0,0,0): distance 5 < 10, too close; at (6,8,0) the distance is
		// exactly 10, which is allowed.
		if (std::sqrt(fX * fX + fY * fY + fZ * fZ) < 10.0f)
			return true;
	}
	return false;
}

// The condition of packets 111 and 116.
bool SyncsLocalEntities(const CGameSettings& Settings)
{
	return Settings.m_bSyncLocalEntities;
}

// Serves both the local-vehicle and the local-ped packet, taking the type from the packet id.
// Every reply echoes the client's reference and key, so the client can match it to its request.
ePacketResult HandleLocalElement(const tClientPacket& In, const tLocalElementPacket& Local,
                                 CRovikServerManager& Elements)
{
	CRovikClient* pClient = Sender(In);
	const uint32_t uiType = In.m_uiId == PACKET_LOCAL_VEHICLE ? ELEMENT_VEHICLE : ELEMENT_PED;
	auto Reply = [&](int32_t iId) {
		Packet packet(PACKET_LOCAL_ELEMENT_REPLY);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt32(uiType);
		Writer.WriteUInt32(Local.m_uiReference);
		Writer.WriteUInt64(Local.m_ullKey);
		Writer.WriteUInt32(uint32_t(iId));
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
		return PACKET_DONE;
	};
	// The refusal is answered with INVALID_NETWORK_ID, not dropped silently.
	if (!MayMakeLocalElement(Elements, pClient))
		return Reply(INVALID_NETWORK_ID);

	// Adopt takes the single reference Create returns; a ped or vehicle type always gets an
	// element from NewElement.
	Strong<CServerEntity> pElement =
	    Strong<CServerEntity>::Adopt(static_cast<CServerEntity*>(Elements.Create(int(uiType))));
	pElement->m_iClientReference = int32_t(Local.m_uiReference);
	// A record that does not read whole makes no element.
	if (!pElement->ReadCreatePacket(Local.m_pRecords) || !pElement->ReadSyncPacket(Local.m_pRecords))
		return PACKET_MALFORMED;
	// The syncer named in the record does not count: the sender syncs it.
	pElement->SetSyncer(nullptr, false);
	pElement->SetFlags(pElement->GetFlags() | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT);
	// Only vehicles whose m_ucLocalEntity is 1 or 3 get the distance check. A refused one gets
	// INVALID_NETWORK_ID and is released unregistered.
	if (uiType == ELEMENT_VEHICLE && (pElement->m_ucLocalEntity == 1 || pElement->m_ucLocalEntity == 3) &&
	    IsTooCloseToAnEntity(Elements, pElement))
		return Reply(INVALID_NETWORK_ID);
	// If registration fails, no reply is sent.
	if (!Elements.RegisterNetObject(pElement))
		return PACKET_DONE;
	// The reply is sent before the element is created for the sender and handed to it as syncer.
	pElement->m_pCreator = pClient;
	Reply(pElement->GetId());
	pElement->SetCreatedFor(pClient, true);
	pElement->SetSyncer(pClient);
	return PACKET_DONE;
}

// The engine is set on every packet, even when nothing changes; nothing is relayed here.
ePacketResult HandleVehicleEngine(const tClientPacket& In, const tVehicleSwitchPacket& Engine,
                                  CRovikServerManager& Elements)
{
	CServerVehicle* pVehicle =
	    static_cast<CServerVehicle*>(GetOwnedElement(Elements, Sender(In), Engine.m_uiVehicle, ELEMENT_VEHICLE));
	if (pVehicle != nullptr)
		pVehicle->SetEngine(Engine.m_ucValue != 0);
	return PACKET_DONE;
}

ePacketResult HandleVehicleToggle(const tClientPacket& In, const tVehicleSwitchPacket& Toggle,
                                  CRovikServerManager& Elements)
{
	CServerVehicle* pVehicle =
	    static_cast<CServerVehicle*>(GetOwnedElement(Elements, Sender(In), Toggle.m_uiVehicle, ELEMENT_VEHICLE));
	// An unchanged value ends here, so repeated toggles send nothing.
	if (pVehicle == nullptr || pVehicle->m_bToggle == (Toggle.m_ucValue != 0))
		return PACKET_DONE;
	pVehicle->m_bToggle = Toggle.m_ucValue != 0;
	Packet packet(PACKET_VEHICLE_TOGGLE);
	// The value is normalised: a client value of 5 is stored as true and sent on as 1.
	tVehicleSwitchPacket{Toggle.m_uiVehicle, uint8_t(pVehicle->m_bToggle ? 1 : 0)}.Write(packet);
	Elements.SendObjectRelatedPacket(&packet, pVehicle);
	return PACKET_DONE;
}

ePacketResult HandlePickupCollected(const tClientPacket& In, const tPickupCollectedPacket& Collected,
                                    CRovikServerManager& Elements)
{
	// The pickup must be synced by the sender, while the ped may be any ped.
	CNetObject* pPickup = GetOwnedElement(Elements, Sender(In), Collected.m_uiPickup, ELEMENT_PICKUP);
	CNetObject* pPed = Elements.FromId(int32_t(Collected.m_uiPed), ELEMENT_PED);
	if (pPickup == nullptr || pPed == nullptr)
		return PACKET_DONE;
	CArgumentArray Arguments;
	Arguments.AddObject(pPickup);
	Arguments.AddObject(pPed);
	Elements.GetEvent(CRovikServerManager::EVENT_PICKUP_COLLECTED)->Trigger(Arguments);
	return PACKET_DONE;
}

// The target index is read from the packet and replaced with the sender's index, so the target
// learns who sent it. It goes out on the passthrough channel without the reliable flag, and
// nothing is sent when Write fails.
template <bool bTagged>
ePacketResult HandlePassToClient(const tClientPacket& In, const tPassToClientPacket<bTagged>& Pass,
                                 CClientRegistry& Clients)
{
	CRovikClient* pTarget = GetAddressableClient(Clients, Pass.m_usClient);
	if (pTarget == nullptr)
		return PACKET_DONE;
	// Passed on with the sender in the target's place.
	tPassToClientPacket<bTagged> Passed = Pass;
	Passed.m_usClient = uint16_t(Sender(In)->GetIndex());
	Packet packet(In.m_uiId);
	if (Passed.Write(packet))
		pTarget->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_NONE, CHANNEL_PASSTHROUGH);
	return PACKET_DONE;
}

} // namespace

// The table is a constant static, so the returned span stays valid for the whole program. Every
// row but the client files requires STAGE_ADMITTED.
std::span<const tPacketRow> GamePacketRows()
{
	// Each record gives its row the fewest bytes of its packet (GamePacketRecords.h); the passing
	// on of data is the IV games' and counts only while their native multiplayer is on.
	static constexpr tPacketRow ROWS[] = {
	    RecordRow<tClientFilesPacket, &HandleClientFiles>(PACKET_CLIENT_FILES, STAGE_CHECKING),
	    RecordRow<tEnterExitPacket, &HandleEnterExit>(PACKET_PED_ENTER_EXIT, STAGE_ADMITTED),
	    RecordRow<tPedWastedPacket, &HandlePedWasted>(PACKET_PED_WASTED, STAGE_ADMITTED),
	    RecordRow<tLocalElementPacket, &HandleLocalElement, &SyncsLocalEntities>(PACKET_LOCAL_VEHICLE, STAGE_ADMITTED),
	    RecordRow<tLocalElementPacket, &HandleLocalElement, &SyncsLocalEntities>(PACKET_LOCAL_PED, STAGE_ADMITTED),
	    RecordRow<tVehicleSwitchPacket, &HandleVehicleEngine>(PACKET_VEHICLE_ENGINE, STAGE_ADMITTED),
	    RecordRow<tVehicleSwitchPacket, &HandleVehicleToggle>(PACKET_VEHICLE_TOGGLE, STAGE_ADMITTED),
	    RecordRow<tPedValuePacket, &HandlePedValue>(PACKET_PED_VALUE, STAGE_ADMITTED),
	    RecordRow<tPickupCollectedPacket, &HandlePickupCollected>(PACKET_PICKUP_COLLECTED, STAGE_ADMITTED),
	    RecordRow<tPassToClientPacket<false>, &HandlePassToClient<false>, &IsNativeMultiplayer>(PACKET_PASS_TO_CLIENT,
	                                                                                            STAGE_ADMITTED),
	    RecordRow<tPassToClientPacket<true>, &HandlePassToClient<true>, &IsNativeMultiplayer>(PACKET_PASS_TO_CLIENT_2,
	                                                                                          STAGE_ADMITTED),
	    RecordRow<tCameraInteriorPacket, &HandleCameraInterior>(PACKET_CAMERA_INTERIOR, STAGE_ADMITTED),
	    RelayRow<PACKET_PED_FALL>(),
	    RelayRow<PACKET_PED_JUMP>(),
	    RelayRow<PACKET_PED_CROUCH>(),
	    RelayRow<PACKET_PED_UNCROUCH>(),
	    RelayRow<PACKET_PLAYER_STATE>(),
	    RelayRow<PACKET_PED_STATE>(),
	    RelayRow<PACKET_PED_STATE_BYTE_A>(),
	    RelayRow<PACKET_PED_STATE_BYTE_B>(),
	    RelayRow<PACKET_PED_STATE_BYTES>(),
	    RelayRow<PACKET_PED_EVENT>(),
	};
	return ROWS;
}

} // namespace Talvex3D
