// The server's packet handling in process: a game server object without a transport host, peers
// that are plain ENet peer records, and elements whose sync reader records what it was given.
#include "../InProcessServer.h"

#include <Server/Game/RovikServer.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>
#include <Scripting/EventHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/MemoryStream.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;
using TestClient::tHandshake;

namespace
{

// An element whose sync reader takes up to 64 bytes and keeps them.
class CProbeObject : public CNetObject
{
  public:
	explicit CProbeObject(CNetObjectMgr* pManager) : CNetObject(pManager)
	{
	}
	bool ReadSyncPacket(Stream* pStream) override
	{
		uint8_t buffer[64];
		size_t iRead = pStream->Read(buffer, sizeof(buffer));
		m_Reads.emplace_back(buffer, buffer + iRead);
		return true;
	}
	std::vector<std::vector<uint8_t>> m_Reads;
};

class PacketDispatchTest : public InProcessServer
{
  protected:
	// More peers than the client table has slots.
	PacketDispatchTest() : InProcessServer(300, 40000)
	{
	}

	CProbeObject* AddElement(CNetMachine* pSyncer)
	{
		CProbeObject* pObject = new CProbeObject(m_Server.GetElementManager());
		EXPECT_TRUE(m_Server.GetElementManager()->RegisterNetObject(pObject));
		pObject->Release();
		if (pSyncer != nullptr)
			pObject->SetSyncer(pSyncer);
		return pObject;
	}
};

} // namespace

TEST_F(PacketDispatchTest, SyncRecordsReachOnlyElementsTheSenderSyncs)
{
	CNetMachine* pAlice = Join(0, "Alice");
	CNetMachine* pBob = Join(1, "Bob");
	ASSERT_NE(pAlice, nullptr);
	ASSERT_NE(pBob, nullptr);
	CProbeObject* pOwn = AddElement(pAlice);
	CProbeObject* pOther = AddElement(pBob);
	CProbeObject* pNobodys = AddElement(nullptr);
	for (CNetObject* pObject : {static_cast<CNetObject*>(pOwn), static_cast<CNetObject*>(pOther)})
	{
		pObject->SetCreatedFor(pAlice, true);
		pObject->SetCreatedFor(pBob, true);
	}

	// Records: Bob's element, an unknown id, Alice's (4 bytes), Alice's again (empty), then one
	// about Alice's element whose reader would read past its record.
	Receive(0, 4,
	        CBytes()
	            .U16(5)
	            .U16(8 + 3)
	            .U32(0)
	            .U32(uint32_t(pOther->GetId()))
	            .Raw(std::vector<uint8_t>{1, 2, 3})
	            .U16(8 + 2)
	            .U32(0)
	            .U32(9999)
	            .U16(0xBEEF)
	            .U16(8 + 4)
	            .U32(0)
	            .U32(uint32_t(pOwn->GetId()))
	            .U32(0x44332211)
	            .U16(8)
	            .U32(0)
	            .U32(uint32_t(pNobodys->GetId()))
	            .U16(8 + 1)
	            .U32(0)
	            .U32(uint32_t(pOwn->GetId()))
	            .U8(0x77)
	            .Raw(std::vector<uint8_t>(20, 0xEE)));

	ASSERT_EQ(pOwn->m_Reads.size(), 2u);
	EXPECT_EQ(pOwn->m_Reads[0], (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
	EXPECT_EQ(pOwn->m_Reads[1], (std::vector<uint8_t>{0x77}));
	EXPECT_TRUE(pOther->m_Reads.empty());
	EXPECT_TRUE(pNobodys->m_Reads.empty());
	EXPECT_TRUE(pOwn->GetClientState(size_t(pBob->GetIndex())) & CLIENTSTATE_SYNC_PENDING);
	EXPECT_FALSE(pOther->GetClientState(size_t(pAlice->GetIndex())) & CLIENTSTATE_SYNC_PENDING);
}

TEST_F(PacketDispatchTest, SyncRecordThatDoesNotFitEndsThePacket)
{
	CNetMachine* pAlice = Join(0, "Alice");
	CProbeObject* pOwn = AddElement(pAlice);
	const uint32_t uiId = uint32_t(pOwn->GetId());
	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Payload;
		size_t m_iReads;
	};
	const tCase cases[] = {
	    {"size 7", CBytes().U16(2).U16(7).U32(0).U32(uiId).U16(8).U32(0).U32(uiId), 0},
	    {"size past the end", CBytes().U16(2).U16(8).U32(0).U32(uiId).U16(200).U32(0).U32(uiId).U8(1), 1},
	    {"count past the records", CBytes().U16(3).U16(9).U32(0).U32(uiId).U8(5), 1},
	    {"cut header", CBytes().U16(1).U16(9).U32(0).U16(0), 0},
	    {"no count", {}, 0},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		pOwn->m_Reads.clear();
		Receive(0, 4, test.m_Payload);
		EXPECT_EQ(pOwn->m_Reads.size(), test.m_iReads);
	}
}

TEST_F(PacketDispatchTest, ElementRequestsAndClientState)
{
	CNetMachine* pAlice = Join(0, "Alice");
	CNetMachine* pBob = Join(1, "Bob");
	CProbeObject* pElement = AddElement(pAlice);
	CProbeObject* pLocal = AddElement(nullptr);
	pLocal->SetFlag(NETOBJECT_NETWORKED, false);

	// Any admitted client may take a networked element over; nothing else changes hands.
	Receive(1, 33, CBytes().U32(uint32_t(pElement->GetId())));
	EXPECT_EQ(pElement->GetSyncer(), pBob);
	Receive(0, 33, CBytes().U32(uint32_t(pLocal->GetId())));
	EXPECT_EQ(pLocal->GetSyncer(), nullptr);
	Receive(0, 33, CBytes().U16(1));
	Receive(0, 33, CBytes().U32(12345));
	EXPECT_EQ(pElement->GetSyncer(), pBob);

	// Deleted by a client: its created bit goes, and a transient element nobody has is destroyed.
	CProbeObject* pTransient = AddElement(nullptr);
	pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
	pTransient->SetCreatedFor(pAlice, true);
	pElement->SetCreatedFor(pAlice, true);
	const int32_t iTransient = pTransient->GetId();
	Receive(0, 13, CBytes().U16(3).U32(uint32_t(pElement->GetId())).U32(777).U32(uint32_t(iTransient)));
	EXPECT_FALSE(pElement->IsCreatedFor(pAlice));
	EXPECT_EQ(m_Server.GetElementManager()->FromId(iTransient), nullptr);
	EXPECT_NE(m_Server.GetElementManager()->FromId(pElement->GetId()), nullptr);

	// The state byte switches streaming; a missing byte means off.
	const std::pair<std::vector<uint8_t>, bool> states[] = {
	    {CBytes().U8(0), false}, {CBytes().U8(2), true}, {{}, false}, {CBytes().U8(1), true}};
	for (const auto& [payload, bStreaming] : states)
	{
		Receive(0, 35, payload);
		EXPECT_EQ(pAlice->IsStreaming(), bStreaming);
	}
}

TEST_F(PacketDispatchTest, ClientsNeverTakeTheConsoleSlot)
{
	// At the largest maximum the admitted clients stop below slot 255, the console's.
	ASSERT_TRUE(m_Server.SetSetting("maxplayers", "127"));
	EXPECT_EQ(m_Server.GetMaxPlayers(), 127u);
	for (size_t i = 0; i < 127; ++i)
		ASSERT_NE(Admit(i, "P" + std::to_string(i)), nullptr) << i;
	EXPECT_EQ(Admit(127, "Extra"), nullptr);
	EXPECT_EQ(m_Server.GetClients().GetNetMachines().GetMachine(255), nullptr);
	EXPECT_EQ(m_Server.GetClients().GetPlayerCount(), 127u);

	// Through the settings the maximum stays within 1 to 127.
	const std::pair<const char*, size_t> limits[] = {{"300", 127}, {"-5", 127}, {"12", 12}, {"128", 12}};
	for (const auto& [szValue, iExpected] : limits)
	{
		m_Server.GetConfig().Apply("max_players", szValue);
		EXPECT_EQ(m_Server.GetSettings().m_uiMaxPlayers, iExpected) << szValue;
	}
}

TEST_F(PacketDispatchTest, DisconnectCleansUpWhateverTheReason)
{
	Listen("OnPlayerQuit");
	CNetMachine* pAlice = Join(0, "Alice");
	CNetMachine* pBob = Join(1, "Bob");
	CProbeObject* pSynced = AddElement(pAlice);
	pSynced->SetCreatedFor(pAlice, true);
	pSynced->SetCreatedFor(pBob, true);
	const int32_t iAlice = pAlice->GetIndex();

	m_Server.OnPlayerDisconnect(&m_Peers[0], 12);
	EXPECT_EQ(Client(0), nullptr);
	EXPECT_EQ(m_Server.GetClients().GetNetMachines().GetMachine(size_t(iAlice)), nullptr);
	EXPECT_EQ(m_Server.GetClients().GetPlayerCount(), 1u);
	EXPECT_EQ(pSynced->GetSyncer(), nullptr);
	EXPECT_FALSE(pSynced->GetClientState(size_t(iAlice)) & CLIENTSTATE_CREATED);
	EXPECT_TRUE(pSynced->IsCreatedFor(pBob));
	EXPECT_EQ(m_Events, (std::vector<std::string>{"OnPlayerQuit object 12"}));

	// The quit packet: the reason read, or 6; the client goes at once, its slot is free again.
	Receive(1, 17);
	EXPECT_EQ(Client(1), nullptr);
	EXPECT_EQ(m_Server.GetClients().GetPlayerCount(), 0u);
	EXPECT_EQ(m_Events.back(), "OnPlayerQuit object 6");
	m_Server.OnPlayerDisconnect(&m_Peers[1], 0);
	EXPECT_EQ(m_Events.size(), 2u);
	EXPECT_NE(Admit(2, "Alice"), nullptr);
	EXPECT_EQ(Client(2)->GetIndex(), iAlice);
}

TEST_F(PacketDispatchTest, ScriptEventsCanStopChatCommandsAndPackets)
{
	Listen("OnPlayerChat", true);
	Listen("OnPlayerCommand", true);
	Join(0, "Alice");
	Receive(0, 6, CBytes().U32(5).Text("hello"));
	Receive(0, 7, CBytes().U32(3).Text("say").U32(2).Text("hi"));
	Receive(0, 7, CBytes().U32(4).Text("quit").U32(0));
	EXPECT_EQ(m_Events, (std::vector<std::string>{"OnPlayerChat object 'hello'", "OnPlayerCommand object 'say' 'hi'",
	                                              "OnPlayerCommand object 'quit' ''"}));
	EXPECT_FALSE(m_Server.GetFrame().GetStop().IsRequested());

	// A prevented "OnReceivePacket" stops everything, the handshake included.
	m_Events.clear();
	Listen("OnReceivePacket", true);
	tHandshake handshake;
	handshake.m_strNick = "Bob";
	Receive(1, 1, handshake.Build());
	EXPECT_EQ(Client(1), nullptr);
	EXPECT_EQ(m_Events, (std::vector<std::string>{"OnReceivePacket 1 null"}));
}

TEST_F(PacketDispatchTest, BannedAddressIsRefusedBeforeItsHandshakeIsRead)
{
	Listen("OnPlayerJoin");
	m_Server.GetBanList().Ban("127.0.0.1", 0);
	EXPECT_EQ(Admit(0, "Alice"), nullptr);
	// Even a handshake that would fail every other check is refused for the ban alone.
	Receive(1, 1, CBytes().U32(1));
	EXPECT_EQ(m_Server.GetClients().GetPlayerCount(), 0u);
	EXPECT_TRUE(m_Events.empty());

	m_Server.GetBanList().Unban("127.0.0.1");
	EXPECT_NE(Admit(0, "Alice"), nullptr);
	EXPECT_EQ(m_Events, (std::vector<std::string>{"OnPlayerJoin object"}));
}
