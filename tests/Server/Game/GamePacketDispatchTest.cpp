// The game's packets in process: who may act for an element, the events they fire, elements that
// clients make, and the session requests. What goes out to other clients is tested with real
// clients (LiveGameServerTest, GameServerProcessTest).
#include "../../Engine/LogCapture.h"
#include "../InProcessServer.h"

#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/EventHandlers.h>

#include <Engine/MemoryStream.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;
using TestClient::tHandshake;

namespace
{

// Runs the game's packet handlers in process. The fixture joins Alice at peer 0 and Bob at peer 1,
// and makes elements through the game manager with a chosen syncer. Receive hands each payload to
// the server with a peer and a packet id. Tests then read element fields, syncers, object counts
// and m_Events, which holds one line per fired event that Listen subscribed to. Most checks send
// refused forms first, so an empty log or an unchanged field shows the refusal.
class GamePacketDispatchTest : public InProcessServer
{
  protected:
	GamePacketDispatchTest() : InProcessServer(4, 41000)
	{
		// Join's result is cast to the game's client class because the tests read its session
		// fields; the first test asserts that both joins gave a client.
		m_pAlice = static_cast<CRovikClient*>(Join(0, "Alice"));
		m_pBob = static_cast<CRovikClient*>(Join(1, "Bob"));
	}

	CRovikServerManager* Manager()
	{
		return m_Server.GetGameManager();
	}
	// Creates the element through the manager's factory and places it before registering. It then
	// drops the reference Create gave, so the caller does not own the pointer; a null syncer
	// leaves the element with none.
	template <typename T> T* Add(uint32_t uiType, CNetMachine* pSyncer, CVector3D vecPosition = {})
	{
		T* pObject = static_cast<T*>(Manager()->Create(int(uiType)));
		pObject->SetPosition(vecPosition);
		EXPECT_TRUE(Manager()->RegisterNetObject(pObject));
		pObject->Release();
		if (pSyncer != nullptr)
			pObject->SetSyncer(pSyncer);
		return pObject;
	}
	// Packet 116 or 111: reference, key, create record (entity part: model, interior, local byte),
	// then the kind's own create fields and a sync record of game 1.
	static std::vector<uint8_t> LocalPed(uint32_t uiReference, float fX)
	{
		CBytes bytes;
		bytes.U32(uiReference).U64(0x1122334455667788).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U8(0).U16(0);
		// Model 7, interior 0 and local byte 0, so no room check applies; the 21 after it is read
		// as the ped type, which the creation test checks.
		bytes.U32(7).U8(0).U8(0).U32(21);
		// fX is the sync record's position x, the first float after its leading word, as the last
		// test shows with a 1 there.
		bytes.U32(0).F32(fX).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(100);
		bytes.U8(0).U32(0xFFFFFFFF).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
		return bytes;
	}
	static std::vector<uint8_t> LocalVehicle(uint32_t uiReference, uint8_t ucLocal, float fX)
	{
		CBytes bytes;
		bytes.U32(uiReference).U64(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U8(0).U16(0);
		// Model 130; ucLocal is the local byte that, when set, keeps the vehicle from being made
		// within 10 units of an entity.
		bytes.U32(130).U8(0).U8(ucLocal).U32(0).U8(1).U8(1).U8(2).U8(3).U8(4);
		// A 4x4 identity matrix whose translation x, the thirteenth float, is fX.
		for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, fX, 0.f, 0.f, 1.f})
			bytes.F32(f);
		bytes.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).U32(0).F32(1000).F32(0).F32(0).F32(0);
		bytes.U8(0).U32(0).U8(0).U8(0);
		return bytes;
	}

	// Alice is peer 0 and Bob peer 1 in every Receive below.
	CRovikClient* m_pAlice = nullptr;
	CRovikClient* m_pBob = nullptr;
};

} // namespace

TEST_F(GamePacketDispatchTest, OnlyTheSyncerActsForItsPed)
{
	ASSERT_NE(m_pAlice, nullptr);
	ASSERT_NE(m_pBob, nullptr);
	CServerPed* pPed = Add<CServerPed>(ELEMENT_PED, m_pAlice);
	const uint32_t uiPed = uint32_t(pPed->GetId());
	for (const char* szEvent : {"OnPedJump", "OnPedFall", "OnPedCrouch", "OnPedUncrouch", "OnPedWasted"})
		Listen(szEvent);

	// Four refusals: Bob is not the syncer, uiPed + 1 names no element, a two-byte payload has no
	// whole id, and a fall one byte short does not read.
	Receive(1, 124, CBytes().U32(uiPed));
	Receive(0, 124, CBytes().U32(uiPed + 1));
	Receive(0, 124, CBytes().U16(1));
	Receive(0, 123, CBytes().U32(uiPed).U32(5).U32(6));
	EXPECT_TRUE(m_Events.empty());

	// Accepted in turn: a jump, a full fall whose values reach the event as 5 6 7, a crouch and an
	// uncrouch.
	Receive(0, 124, CBytes().U32(uiPed));
	Receive(0, 123, CBytes().U32(uiPed).U32(5).U32(6).U8(7));
	Receive(0, 125, CBytes().U32(uiPed));
	Receive(0, 126, CBytes().U32(uiPed));
	// Bob's death report is dropped even though it names the ped as its own killer.
	Receive(1, 107, CBytes().U32(uiPed).U32(uiPed).U8(1).U8(2));
	EXPECT_FALSE(pPed->m_bWasted);
	// From the syncer it is taken; killer id 9999 names no element and reaches the event as null.
	Receive(0, 107, CBytes().U32(uiPed).U32(9999).U8(1).U8(2));
	EXPECT_TRUE(pPed->m_bWasted);

	// A pickup is collected only by the client that syncs it.
	Listen("OnPickupCollected");
	// Alice syncs the pickup. Bob's collect is dropped, and so is a collector id that names the
	// pickup itself; only the last one, naming the ped, fires.
	const uint32_t uiPickup = uint32_t(Add<CNetObject>(ELEMENT_PICKUP, m_pAlice)->GetId());
	Receive(1, 132, CBytes().U32(uiPickup).U32(uiPed));
	Receive(0, 132, CBytes().U32(uiPickup).U32(uiPickup));
	Receive(0, 132, CBytes().U32(uiPickup).U32(uiPed));
	const std::vector<std::string> expected = {"OnPedJump object",
	                                           "OnPedFall object 5 6 7",
	                                           "OnPedCrouch object",
	                                           "OnPedUncrouch object",
	                                           "OnPedWasted object null 1 2 object",
	                                           "OnPickupCollected object object"};
	EXPECT_EQ(m_Events, expected);
}

TEST_F(GamePacketDispatchTest, EnteringAndLeavingAVehicle)
{
	CServerPlayer* pPlayer = Add<CServerPlayer>(ELEMENT_PLAYER, m_pAlice);
	CServerVehicle* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE, m_pBob);
	CServerPlayer* pBobsPlayer = Add<CServerPlayer>(ELEMENT_PLAYER, m_pBob);
	const uint32_t uiPlayer = uint32_t(pPlayer->GetId()), uiVehicle = uint32_t(pVehicle->GetId());
	Listen("OnPedEnterVehicle");
	Listen("OnPedExitVehicle");

	// A sync record that claims the driver's seat takes neither the seat nor the vehicle.
	auto Sync = [&](size_t iPeer, CServerPlayer* pWho, uint32_t uiVehicleId, uint8_t ucState) {
		CBytes record;
		record.U32(0).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(100);
		record.U8(ucState).U32(uiVehicleId).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
		record.U16(0).Raw(std::vector<uint8_t>(48, 0)).U32(0).U8(1).U16(4);
		const std::vector<uint8_t> body = record.Get();
		// Packet 4 holds a count of 1 and a length covering the 8 bytes of kind and id plus the
		// body, then the kind, the id and the body.
		Receive(
		    iPeer, 4,
		    CBytes().U16(1).U16(uint16_t(8 + body.size())).U32(ELEMENT_PLAYER).U32(uint32_t(pWho->GetId())).Raw(body));
	};
	Sync(0, pPlayer, uiVehicle, 3);
	EXPECT_EQ(pVehicle->GetSyncer(), m_pBob);
	EXPECT_EQ(pVehicle->GetOccupant(0), nullptr);

	// Bob cannot enter with Alice's player; a missing vehicle id or an unknown vehicle is dropped.
	Receive(1, 106, CBytes().U32(uiPlayer).U8(2).U32(uiVehicle));
	Receive(0, 106, CBytes().U32(uiPlayer).U8(2));
	Receive(0, 106, CBytes().U32(uiPlayer).U8(2).U32(uint32_t(pPlayer->GetId())));
	EXPECT_TRUE(m_Events.empty());

	// A prevented entry changes nothing; an allowed one hands the vehicle to the entering client.
	Listen("OnPedEnterVehicle", true);
	Receive(0, 106, CBytes().U32(uiPlayer).U8(2).U32(uiVehicle));
	EXPECT_EQ(pVehicle->GetSyncer(), m_pBob);
	// Removing all the event's handlers drops the preventing one and the first listener alike, so
	// the next entry is allowed and logged once.
	m_Server.GetScripts().GetResourceMgr()->GetEventHandlers()->GetEventType("OnPedEnterVehicle")->RemoveHandlers();
	Listen("OnPedEnterVehicle");
	Receive(0, 106, CBytes().U32(uiPlayer).U8(3).U32(uiVehicle));
	EXPECT_EQ(pVehicle->GetSyncer(), m_pAlice);
	// Now that Alice syncs the vehicle, her record's claim to seat 0 is kept.
	Sync(0, pPlayer, uiVehicle, 3);
	EXPECT_EQ(pVehicle->GetOccupant(0), pPlayer);
	// Bob's player, never let in, cannot take the vehicle back by its sync.
	Sync(1, pBobsPlayer, uiVehicle, 3);
	EXPECT_EQ(pVehicle->GetSyncer(), m_pAlice);
	EXPECT_EQ(pVehicle->GetOccupant(0), pPlayer);

	Receive(0, 106, CBytes().U32(uiPlayer).U8(1));
	// With the player's vehicle id cleared, the second exit is dropped, so one exit event is
	// logged.
	pPlayer->m_uiVehicleId = INVALID_VEHICLE_ID;
	Receive(0, 106, CBytes().U32(uiPlayer).U8(1));
	const std::vector<std::string> expected = {"OnPedEnterVehicle object object 1", "OnPedEnterVehicle object object 1",
	                                           "OnPedEnterVehicle object object 0", "OnPedExitVehicle object object"};
	EXPECT_EQ(m_Events, expected);
}

TEST_F(GamePacketDispatchTest, ClientMadeElementsNeedTheSettingAndRoom)
{
	Receive(0, 116, LocalPed(1, 0));
	EXPECT_EQ(Manager()->GetObjectCount(), 0u);

	m_Server.SetGameSetting("synclocalentities", "true");
	Receive(0, 116, LocalPed(1, 0));
	ASSERT_EQ(Manager()->GetObjectCount(), 1u);
	CServerPed* pPed = static_cast<CServerPed*>(Manager()->GetObjectInSlot(0));
	EXPECT_EQ(pPed->GetType(), uint32_t(ELEMENT_PED));
	EXPECT_EQ(pPed->GetSyncer(), m_pAlice);
	EXPECT_TRUE(pPed->IsCreatedFor(m_pAlice));
	EXPECT_TRUE(pPed->HasFlag(NETOBJECT_TRANSIENT));
	EXPECT_TRUE(pPed->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
	EXPECT_EQ(pPed->m_iClientReference, 1);
	EXPECT_EQ(pPed->m_uiPedType, 21u);

	// A cut record makes nothing.
	std::vector<uint8_t> cut = LocalPed(2, 0);
	cut.pop_back();
	Receive(0, 116, cut);
	EXPECT_EQ(Manager()->GetObjectCount(), 1u);

	// A vehicle whose local byte asks for room is refused closer than 10 units to an entity.
	Receive(1, 111, LocalVehicle(3, 1, 9.9f));
	EXPECT_EQ(Manager()->GetObjectCount(), 1u);
	Receive(1, 111, LocalVehicle(3, 1, 10.0f));
	EXPECT_EQ(Manager()->GetObjectCount(), 2u);
	Receive(1, 111, LocalVehicle(4, 0, 0.0f));
	EXPECT_EQ(Manager()->GetObjectCount(), 3u);

	// Past its bound a client is refused, and the log says so once.
	Testing::CLogCapture Capture;
	for (size_t i = 0; i < CRovikServer::MAX_LOCAL_ELEMENTS_PER_CLIENT + 5; ++i)
		Receive(0, 116, LocalPed(uint32_t(100 + i), float(i)));
	const std::string strLog = Capture.Take();
	// Alice stops at the bound, counting her first ped, and Bob's two vehicles add 2: with a bound
	// B the total is B + 2.
	EXPECT_EQ(Manager()->GetObjectCount(), CRovikServer::MAX_LOCAL_ELEMENTS_PER_CLIENT + 2);
	const std::string strLine = "Alice made 64 elements of its own";
	ASSERT_NE(strLog.find(strLine), std::string::npos) << strLog;
	// A second search past the first match finds none, so the refusal is logged once, not once per
	// refused ped.
	EXPECT_EQ(strLog.find(strLine, strLog.find(strLine) + 1), std::string::npos);
}

TEST_F(GamePacketDispatchTest, VehicleEngineAndToggleFromTheSyncer)
{
	CServerVehicle* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE, m_pAlice);
	const uint32_t uiVehicle = uint32_t(pVehicle->GetId());
	// Bob's engine and toggle are dropped, as is Alice's engine with no value byte.
	Receive(1, 120, CBytes().U32(uiVehicle).U8(1));
	Receive(1, 121, CBytes().U32(uiVehicle).U8(1));
	Receive(0, 120, CBytes().U32(uiVehicle));
	EXPECT_FALSE(pVehicle->m_bEngine);
	EXPECT_FALSE(pVehicle->m_bToggle);
	// Any nonzero byte, here 5 and 9, turns the flag on.
	Receive(0, 120, CBytes().U32(uiVehicle).U8(5));
	Receive(0, 121, CBytes().U32(uiVehicle).U8(9));
	EXPECT_TRUE(pVehicle->m_bEngine);
	EXPECT_TRUE(pVehicle->m_bToggle);
}

TEST_F(GamePacketDispatchTest, SessionRequestsAreStoredOnTheClient)
{
	// The two bytes after the first are read as signed: 0xFE is -2 and 0xFD is -3.
	Receive(0, 138, CBytes().U8(0).U8(0xFE).U8(0xFD));
	EXPECT_EQ(m_pAlice->m_iEpisode, -2);
	EXPECT_EQ(m_pAlice->m_iGameMode, -3);
	// A payload one byte short leaves both values as they were.
	Receive(0, 138, CBytes().U8(0).U8(4));
	EXPECT_EQ(m_pAlice->m_iEpisode, -2);
	Receive(0, 151, CBytes().U8(7));
	EXPECT_EQ(m_pAlice->m_ucCameraInterior, 7);

	// Session data only with the IV games' native multiplayer; a short one is dropped.
	m_Server.SetGameSetting("iv_nativemultiplayer", "true");
	Receive(0, 140, CBytes().U8(1).U8(2).U8(0xAA).U8(0xBB));
	EXPECT_EQ(m_pAlice->m_ucSessionData, 0);
	// Game id 5 without the setting is refused, as was the setting without it; both are needed.
	m_Server.GetIdentity().m_iGameId = 5;
	m_Server.SetGameSetting("iv_nativemultiplayer", "false");
	Receive(0, 140, CBytes().U8(1).U8(2).U8(0xAA).U8(0xBB));
	EXPECT_EQ(m_pAlice->m_ucSessionData, 0);
	m_Server.SetGameSetting("iv_nativemultiplayer", "true");
	// A length of 3 with only 2 bytes following is cut and dropped.
	Receive(0, 140, CBytes().U8(1).U8(3).U8(0xAA).U8(0xBB));
	EXPECT_EQ(m_pAlice->m_ucSessionData, 0);
	Receive(0, 140, CBytes().U8(1).U8(2).U8(0xAA).U8(0xBB));
	EXPECT_EQ(m_pAlice->m_ucSessionData, 1);
	EXPECT_EQ(m_pAlice->m_uiSessionDataLength, 2u);
	EXPECT_EQ(m_pAlice->m_rgucSessionData[1], 0xBB);
	Receive(0, 140, CBytes().U8(0));
	EXPECT_EQ(m_pAlice->m_ucSessionData, 0);
}

TEST_F(GamePacketDispatchTest, ASyncRecordThatDoesNotReadIsNotPassedOn)
{
	CServerPed* pPed = Add<CServerPed>(ELEMENT_PED, m_pAlice, CVector3D(5, 5, 5));
	pPed->SetCreatedFor(m_pBob, true);
	CBytes record;
	record.U32(0).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(100);
	record.U8(0).U32(0xFFFFFFFF).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
	auto Send = [&](const std::vector<uint8_t>& body) {
		Receive(0, 4,
		        CBytes().U16(1).U16(uint16_t(8 + body.size())).U32(ELEMENT_PED).U32(uint32_t(pPed->GetId())).Raw(body));
	};
	const size_t iBob = size_t(m_pBob->GetIndex());
	// Without its last byte the record does not read: x stays at 5 and Bob gets no pending sync.
	Send(std::vector<uint8_t>(record.Get().begin(), record.Get().end() - 1));
	CVector3D vecPosition;
	pPed->GetPosition(vecPosition);
	EXPECT_EQ(vecPosition.x, 5);
	EXPECT_FALSE(pPed->GetClientState(iBob) & CLIENTSTATE_SYNC_PENDING);
	// Whole, the record's x of 1 is applied, and Bob, for whom the ped is created, is marked as
	// owed a sync.
	Send(record);
	pPed->GetPosition(vecPosition);
	EXPECT_EQ(vecPosition.x, 1);
	EXPECT_TRUE(pPed->GetClientState(iBob) & CLIENTSTATE_SYNC_PENDING);
}
