// The game server running in this process on 127.0.0.1 with real game clients: what they receive
// of elements made from maps and by the test (standing in for a script), how those stream in and
// out as a player moves, and the game packets one client's actions send to the others.
#include "../GameClient.h"

#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/Context.h>
#include <Engine/ElementChunk.h>
#include <Engine/Lockable.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Talvex3D;
using namespace std::chrono_literals;
using TestClient::CBytes;
using TestClient::CGameClient;
using TestClient::tHandshake;

namespace
{

// One element record of a create (12) or sync (4) packet: its kind, id and the bytes after them.
struct tRecord
{
	uint32_t m_uiType;
	uint32_t m_uiId;
	// Only the record's bytes past its 8-byte kind and id: a record of length 12 keeps 4.
	std::vector<uint8_t> m_Bytes;
};

// Collects the records of every received packet with this id, from index from on, in order of
// arrival. Each packet is a 16-bit count, then for each record a 16-bit length covering kind and
// id, the kind, the id and the remaining bytes. A packet's records stop being read once its reader
// has failed.
std::vector<tRecord> Records(const CGameClient& client, uint32_t uiPacket, size_t from = 0)
{
	std::vector<tRecord> records;
	for (size_t i = from; i < client.m_Received.size(); ++i)
	{
		const CGameClient::tPacket& packet = client.m_Received[i];
		if (packet.m_uiId != uiPacket)
			continue;
		TestClient::CReader reader(packet.m_Payload);
		uint16_t usCount = reader.Get<uint16_t>();
		for (uint16_t n = 0; n < usCount && !reader.m_bFailed; ++n)
		{
			uint16_t usLength = reader.Get<uint16_t>();
			// A braced initializer is evaluated left to right, so the kind is read before the id,
			// as they lie in the packet.
			tRecord record{reader.Get<uint32_t>(), reader.Get<uint32_t>(), {}};
			// Starts at 8 because the length counts the kind and id; a length of 8 or less adds no
			// bytes.
			for (size_t b = 8; b < usLength; ++b)
				record.m_Bytes.push_back(reader.Get<uint8_t>());
			records.push_back(record);
		}
	}
	return records;
}

// Returns the first match as a pointer into records, so when the vector is a temporary it is
// usable only within the same full expression, as in the checks below.
const tRecord* FindRecord(const std::vector<tRecord>& records, int32_t iId)
{
	for (const tRecord& record : records)
	{
		// Compared as unsigned, so an id of -1 matches 0xFFFFFFFF.
		if (record.m_uiId == uint32_t(iId))
			return &record;
	}
	return nullptr;
}

// Ids of the elements deleted by the packets 13 received.
std::vector<uint32_t> Deleted(const CGameClient& client, size_t from = 0)
{
	// Each packet 13 is a 16-bit count followed by that many 32-bit ids; the ids of all such
	// packets from index from on are appended in order.
	std::vector<uint32_t> ids;
	for (size_t i = from; i < client.m_Received.size(); ++i)
	{
		if (client.m_Received[i].m_uiId != 13)
			continue;
		TestClient::CReader reader(client.m_Received[i].m_Payload);
		for (uint16_t usCount = reader.Get<uint16_t>(); usCount > 0; --usCount)
			ids.push_back(reader.Get<uint32_t>());
	}
	return ids;
}

// An unrotated matrix at the position.
CBytes& Matrix(CBytes& bytes, float fX, float fY, float fZ)
{
	// Sixteen floats row by row: the identity's first three rows, then the position and 1, so (30,
	// 0, 0) ends with 30, 0, 0, 1.
	for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, fX, fY, fZ, 1.f})
		bytes.F32(f);
	return bytes;
}

// A player sync record of game 1 at the position, heading 0, on foot.
std::vector<uint8_t> PlayerSync(float fX)
{
	CBytes record;
	// Only the second field varies, so two of these records differ only there and a relayed one
	// can be compared byte for byte.
	record.U32(0).F32(fX).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(100);
	record.U8(0).U32(0xFFFFFFFF).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
	record.U16(0).Raw(std::vector<uint8_t>(48, 0)).U32(0).U8(1).U16(4);
	return record;
}

class LiveGameServerTest : public ::testing::Test
{
  protected:
	static void SetUpTestSuite()
	{
		// Done once for the suite, before any server or client of its tests uses ENet.
		enet_initialize();
	}

	void SetUp() override
	{
		m_pServer = std::make_unique<CRovikServer>(&m_Context);
		m_pServer->GetIdentity().m_iGameId = 1;
		m_pServer->m_AcceptedGameIds = {1};
		// Port 0 lets the system pick a free port; Join connects to whatever port the settings
		// report after the start.
		m_pServer->SetSetting("port", "0");
		m_pServer->SetSetting("httpserver", "false");
		m_pServer->SetSetting("bindip", "127.0.0.1");
		// If the start fails the thread is never made, and TearDown only quits and joins a
		// joinable thread.
		ASSERT_TRUE(m_pServer->StartServer());
		// From here MainLoop runs on its own thread, so the tests change server state only inside
		// Locked.
		m_Thread = std::thread([this] { m_pServer->MainLoop(); });
	}

	void TearDown() override
	{
		if (m_Thread.joinable())
		{
			// The queued "quit" ends MainLoop; the join comes before reset so the loop never runs
			// on a destroyed server.
			m_pServer->GetConsole().QueueLine("quit");
			m_Thread.join();
		}
		m_pServer.reset();
	}

	// Connects, sends the handshake (1) and waits for 2, then sends 149 with a zero and an empty
	// 3, and counts as joined once 15 arrives; a failed connect or a timed-out wait returns false.
	bool Join(CGameClient& client, const std::string& strNick)
	{
		tHandshake handshake;
		handshake.m_strNick = strNick;
		if (!client.Connect(m_pServer->GetSettings().m_usPort))
			return false;
		client.Send(1, handshake.Build());
		if (!client.WaitForPacket(2))
			return false;
		client.Send(149, CBytes().U32(0));
		client.Send(3);
		return client.WaitForPacket(15);
	}

	// Runs the step with the server's frame held off, as a script handler would run.
	template <typename F> void Locked(F step)
	{
		CLockable::CLock lock(&m_pServer->GetFrame().GetMutex());
		step();
	}

	CRovikServerManager* Manager()
	{
		return m_pServer->GetGameManager();
	}

	// The client's player at the position, synced by that client.
	CServerPlayer* Spawn(size_t iSlot, float fX)
	{
		// Slots 0 and 1 are used below for the first and second client joined.
		CNetMachine* pClient = m_pServer->GetClients().GetNetMachines().GetMachine(iSlot);
		CServerPlayer* pPlayer = static_cast<CServerPlayer*>(Manager()->Create(ELEMENT_PLAYER));
		pPlayer->SetSyncer(pClient, true);
		// The qualified call runs CServerEntity's SetPosition itself, not any override
		// CServerPlayer has.
		pPlayer->CServerEntity::SetPosition(CVector3D(fX, 0, 0));
		EXPECT_TRUE(Manager()->RegisterNetObject(pPlayer));
		// After registering, the local reference is dropped, so the returned pointer stays valid
		// only while the manager keeps the element.
		pPlayer->Release();
		// The create goes to the player's own client before the player is made that client's
		// player.
		Manager()->SendCreatePacket(pClient, pPlayer);
		pClient->SetPlayer(pPlayer);
		return pPlayer;
	}

	void LoadMap(const std::string& strXml)
	{
		// The stream is built over this local copy, which lives until the function ends along with
		// the stream and the map.
		std::string strText = strXml;
		Strong<CMemoryStream> pStream =
		    Strong<CMemoryStream>::Adopt(new CMemoryStream(strText.data(), strText.size(), true, false));
		std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream));
		// An ASSERT in a void helper only returns from it; the test itself goes on.
		ASSERT_NE(pMap, nullptr);
		Manager()->LoadMap(pMap.get(), nullptr);
	}

	static void SendSync(CGameClient& client, uint32_t uiType, int32_t iId, const std::vector<uint8_t>& record)
	{
		// A packet 4 with one record laid out as Records reads it: count 1, length 8 plus the
		// record's size, kind, id, then the bytes.
		client.Send(4, CBytes().U16(1).U16(uint16_t(8 + record.size())).U32(uiType).U32(uint32_t(iId)).Raw(record));
	}

	// Declared before m_pServer, whose server is given its address, so it is made first and
	// destroyed last.
	Context m_Context;
	std::unique_ptr<CRovikServer> m_pServer;
	// Declared last, so it is destroyed first; TearDown has joined it by then, since destroying a
	// joinable thread ends the program.
	std::thread m_Thread;
};

} // namespace

TEST_F(LiveGameServerTest, ElementsStreamInAndOutAsThePlayerMoves)
{
	CGameClient alice, bob;
	ASSERT_TRUE(Join(alice, "Alice"));
	ASSERT_TRUE(Join(bob, "Bob"));

	// Set inside Locked, which captures them by reference.
	int32_t iAlice = -1, iBob = -1, iNear = -1, iFar = -1, iPickup = -1;
	Locked([&] {
		iAlice = Spawn(0, 0)->GetId();
		iBob = Spawn(1, 0)->GetId();
		CServerVehicle* pVehicle = static_cast<CServerVehicle*>(Manager()->Create(ELEMENT_VEHICLE));
		// Model 130 and lock status 2 reappear in the vehicle's expected create bytes below.
		pVehicle->SetModelIndex(130);
		pVehicle->SetPosition(CVector3D(30, 0, 0));
		pVehicle->m_uiLockStatus = 2;
		EXPECT_TRUE(Manager()->RegisterNetObject(pVehicle));
		pVehicle->Release();
		iNear = pVehicle->GetId();
		LoadMap("<map><pickup posX=\"20\" model=\"1240\"/><vehicle posX=\"300\" model=\"131\"/></map>");
		// The map's elements are expected to take the next ids in map order: the pickup, then the
		// vehicle at 300.
		iPickup = iNear + 1;
		iFar = iNear + 2;
	});

	// Both players stand at x 0, so the pickup at 20 and the vehicle at 30 must arrive, and the
	// vehicle at 300 must not.
	ASSERT_TRUE(alice.WaitFor([&] { return FindRecord(Records(alice, 12), iPickup) != nullptr; }));
	ASSERT_TRUE(alice.WaitFor([&] { return FindRecord(Records(alice, 12), iNear) != nullptr; }));
	std::vector<tRecord> created = Records(alice, 12);
	EXPECT_NE(FindRecord(created, iBob), nullptr);
	EXPECT_EQ(FindRecord(created, iFar), nullptr);

	// The vehicle: create part (after the syncer field) then sync part.
	const tRecord* pNear = FindRecord(created, iNear);
	EXPECT_EQ(pNear->m_uiType, uint32_t(ELEMENT_VEHICLE));
	CBytes vehicle;
	vehicle.U32(0xFFFFFFFF).U32(0).U8(0).U16(0).U32(130).U8(0).U8(0).U32(0).U8(2).U32(0);
	Matrix(vehicle, 30, 0, 0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
	vehicle.U32(0).F32(1000).F32(0).F32(0).F32(0).U8(0).U32(0).U8(0).U8(0);
	ASSERT_GE(pNear->m_Bytes.size(), 4u);
	// Bytes 0 to 3 are the syncer field and are skipped; the rest must match exactly, the position
	// lying in the matrix.
	EXPECT_EQ(std::vector<uint8_t>(pNear->m_Bytes.begin() + 4, pNear->m_Bytes.end()), vehicle.Get());
	const tRecord* pPickup = FindRecord(created, iPickup);
	EXPECT_EQ(pPickup->m_uiType, uint32_t(ELEMENT_PICKUP));
	// A streamed-in element without syncer takes the client it is created for: the syncer field
	// is left out of the comparisons.
	ASSERT_GE(pPickup->m_Bytes.size(), 4u);
	EXPECT_EQ(std::vector<uint8_t>(pPickup->m_Bytes.begin() + 4, pPickup->m_Bytes.end()),
	          CBytes().U32(0xFFFFFFFF).U32(0).U8(0).U16(0).F32(20).F32(0).F32(0).U32(1240).U8(2).U32(0).Get());

	// Alice's sync goes to Bob, never back to Alice.
	ASSERT_TRUE(bob.WaitFor([&] { return FindRecord(Records(bob, 12), iAlice) != nullptr; }));
	// Later checks look only at what Alice gets from here on.
	const size_t aliceFrom = alice.m_Received.size();
	SendSync(alice, ELEMENT_PLAYER, iAlice, PlayerSync(10));
	ASSERT_TRUE(bob.WaitFor([&] { return FindRecord(Records(bob, 4), iAlice) != nullptr; }));
	EXPECT_EQ(FindRecord(Records(bob, 4), iAlice)->m_Bytes, PlayerSync(10));

	// Alice moves away: what is now far goes, what is now near comes.
	SendSync(alice, ELEMENT_PLAYER, iAlice, PlayerSync(250));
	ASSERT_TRUE(alice.WaitFor([&] { return FindRecord(Records(alice, 12, aliceFrom), iFar) != nullptr; }));
	ASSERT_TRUE(alice.WaitFor([&] {
		std::vector<uint32_t> ids = Deleted(alice, aliceFrom);
		return std::count(ids.begin(), ids.end(), uint32_t(iNear)) &&
		       std::count(ids.begin(), ids.end(), uint32_t(iPickup));
	}));
	// No sync of her own comes back, and Bob, 250 away, is not created for her again.
	EXPECT_EQ(FindRecord(Records(alice, 4, aliceFrom), iAlice), nullptr);
	EXPECT_EQ(FindRecord(Records(alice, 12, aliceFrom), iBob), nullptr);
}

TEST_F(LiveGameServerTest, ActionsReachTheOtherClientsAndChangesReachTheElementsClients)
{
	CGameClient alice, bob, carol;
	ASSERT_TRUE(Join(alice, "Alice"));
	ASSERT_TRUE(Join(bob, "Bob"));
	int32_t iAlice = -1, iVehicle = -1;
	CServerVehicle* pVehicle = nullptr;
	Locked([&] {
		iAlice = Spawn(0, 0)->GetId();
		Spawn(1, 0);
		pVehicle = static_cast<CServerVehicle*>(Manager()->Create(ELEMENT_VEHICLE));
		// At x 5, near both players at 0, so both clients get it before the actions start.
		pVehicle->SetPosition(CVector3D(5, 0, 0));
		EXPECT_TRUE(Manager()->RegisterNetObject(pVehicle));
		pVehicle->Release();
		iVehicle = pVehicle->GetId();
		// An IV game with its native multiplayer, for the packets passed on to one client.
		m_pServer->GetIdentity().m_iGameId = 5;
		m_pServer->SetGameSetting("iv_nativemultiplayer", "true");
	});
	ASSERT_TRUE(bob.WaitFor([&] { return FindRecord(Records(bob, 12), iVehicle) != nullptr; }));
	ASSERT_TRUE(alice.WaitFor([&] { return FindRecord(Records(alice, 12), iVehicle) != nullptr; }));

	const size_t aliceFrom = alice.m_Received.size(), bobFrom = bob.m_Received.size();
	// Bob should see only the first 124 (the 16-bit one is too short), the last 147 with 2.0, the
	// first 133, the 143 and the 148; the 128, the 133 of length 0 and those to slots 255, 300 and
	// 9 never reach him.
	alice.Send(124, CBytes().U32(uint32_t(iAlice)));
	alice.Send(124, CBytes().U16(1));
	alice.Send(147, CBytes().U8(1).U32(uint32_t(iAlice)).F32(2.5f));
	alice.Send(147, CBytes().U8(1).U32(uint32_t(iAlice)).F32(0.0f));
	alice.Send(147, CBytes().U8(1).U32(uint32_t(iAlice)).F32(2.0f));
	alice.Send(128, CBytes().U32(uint32_t(iAlice)).U8(1).U32(2));
	// Sent to slot 1, Bob's; he receives it with the target replaced by 0, the sender's slot, as
	// with the 143's second field.
	alice.Send(133, CBytes().U16(1).U16(3).U8(7).U8(8).U8(9));
	alice.Send(133, CBytes().U16(1).U16(0).U8(7));
	for (uint16_t usTarget : {uint16_t(255), uint16_t(300), uint16_t(9)})
		alice.Send(133, CBytes().U16(usTarget).U16(1).U8(1));
	alice.Send(143, CBytes().U16(0xABCD).U16(1).U16(2).U8(5).U8(6));
	alice.Send(148, CBytes().U32(uint32_t(iAlice)));
	ASSERT_TRUE(bob.WaitFor([&] { return bob.Find(148, bobFrom) != nullptr; }));
	Locked([&] {
		// Engine on twice, then doors locked: one 120 carrying the vehicle's id and 1 is the only
		// game packet expected from these at each client.
		pVehicle->SetEngine(true);
		pVehicle->SetEngine(true);
		pVehicle->SetDoorsLocked(1);
	});
	ASSERT_TRUE(bob.WaitFor([&] { return bob.Find(120, bobFrom) != nullptr; }));
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(120, aliceFrom) != nullptr; }));
	// Gives any late extra packet time to arrive and fail the comparisons.
	bob.Idle(100ms);

	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> seen;
	for (size_t i = bobFrom; i < bob.m_Received.size(); ++i)
	{
		const CGameClient::tPacket& packet = bob.m_Received[i];
		// Ids below 101 are left out; only the game packets are compared.
		if (packet.m_uiId < 101)
			continue;
		seen.emplace_back(packet.m_uiId, packet.m_Payload);
		// 120 must come on channel 6, 133 and 143 on channel 4, and every other game packet on
		// channel 0.
		const uint8_t ucChannel = packet.m_uiId == 120 ? 6 : (packet.m_uiId == 133 || packet.m_uiId == 143) ? 4 : 0;
		EXPECT_EQ(packet.m_ucChannel, ucChannel) << packet.m_uiId;
	}
	const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
	    {124, CBytes().U32(uint32_t(iAlice))},           {147, CBytes().U8(1).U32(uint32_t(iAlice)).F32(2.0f)},
	    {133, CBytes().U16(0).U16(3).U8(7).U8(8).U8(9)}, {143, CBytes().U16(0xABCD).U16(0).U16(2).U8(5).U8(6)},
	    {148, CBytes().U32(uint32_t(iAlice))},           {120, CBytes().U32(uint32_t(iVehicle)).U8(1)},
	};
	EXPECT_EQ(seen, expected);
	// The sender hears nothing of its own actions; the vehicle's change reaches it once.
	std::vector<uint32_t> aliceIds;
	// None of Alice's own actions may come back to her; only the vehicle's 120 is expected.
	for (uint32_t uiId : alice.Ids(aliceFrom))
		if (uiId >= 101)
			aliceIds.push_back(uiId);
	EXPECT_EQ(aliceIds, std::vector<uint32_t>{120});
}
