// The one drop path of client packets: a packet without a row, from a sender in the wrong stage,
// shorter than its row's minimum, or that its handler finds malformed is dropped, counted under
// its reason, and nothing else happens; the counts reach the log a line at a time.
#include "../../Engine/LogCapture.h"
#include "../InProcessServer.h"

#include <Server/Core/PacketDispatcher.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>

#include <Engine/MemoryStream.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

class PacketDispatcherTest : public InProcessServer
{
  protected:
	// Alice has joined, Carol is admitted with her file check pending, peer 2 never connected.
	PacketDispatcherTest() : InProcessServer(4, 42000)
	{
		m_pAlice = Join(0, "Alice");
		TestClient::tHandshake handshake;
		handshake.m_strNick = "Carol";
		Receive(1, 1, handshake.Build());
	}

	std::vector<uint64_t> Drops() const
	{
		std::vector<uint64_t> counts;
		for (int i = 0; i < CPacketDispatcher::DROP_COUNT; ++i)
			counts.push_back(m_Server.GetPacketDispatcher().GetDrops(CPacketDispatcher::eDrop(i)));
		return counts;
	}

	CNetMachine* m_pAlice = nullptr;
};

constexpr size_t ALICE = 0, CAROL = 1, STRANGER = 2;
constexpr int NONE = -1;

} // namespace

TEST_F(PacketDispatcherTest, BadPacketsAreDroppedAndCountedByReason)
{
	ASSERT_NE(m_pAlice, nullptr);
	ASSERT_NE(Client(CAROL), nullptr);
	for (const char* szEvent : {"OnPlayerJoined", "OnPlayerChat", "OnPlayerCommand", "OnPedJump", "OnPedWasted"})
		Listen(szEvent);

	struct tCase
	{
		const char* m_szWhat;
		size_t m_iPeer;
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
		int m_iDrop;
	};
	const std::vector<tCase> cases = {
	    {"an id no layer has", ALICE, 200, {}, CPacketDispatcher::DROP_UNKNOWN_ID},
	    {"an id only the server sends", ALICE, 2, {}, CPacketDispatcher::DROP_UNKNOWN_ID},
	    {"an id past the table", ALICE, 0x10003, {}, CPacketDispatcher::DROP_UNKNOWN_ID},
	    {"ready from a peer without a client", STRANGER, 3, {}, CPacketDispatcher::DROP_WRONG_STAGE},
	    {"ready before the file check passed", CAROL, 3, {}, CPacketDispatcher::DROP_WRONG_STAGE},
	    {"a second file answer", ALICE, 149, CBytes().U32(0), CPacketDispatcher::DROP_WRONG_STAGE},
	    {"a handshake from a client", ALICE, 1, {}, CPacketDispatcher::DROP_WRONG_STAGE},
	    {"a key bind a byte short", ALICE, 29, std::vector<uint8_t>(14), CPacketDispatcher::DROP_TOO_SHORT},
	    {"chat without its text", ALICE, 6, CBytes().U32(1), CPacketDispatcher::DROP_TOO_SHORT},
	    {"a jump without its ped", ALICE, 124, CBytes().U16(0), CPacketDispatcher::DROP_TOO_SHORT},
	    {"a wasted ped a byte short", ALICE, 107, std::vector<uint8_t>(9), CPacketDispatcher::DROP_TOO_SHORT},
	    {"chat of length 0", ALICE, 6, CBytes().U32(0).U8('x'), CPacketDispatcher::DROP_MALFORMED},
	    {"chat longer than it says", ALICE, 6, CBytes().U32(9).Text("abcd"), CPacketDispatcher::DROP_MALFORMED},
	    {"chat of 4097 bytes", ALICE, 6, CBytes().U32(4097).Raw(std::vector<uint8_t>(4097, 'a')),
	     CPacketDispatcher::DROP_MALFORMED},
	    {"a command without its parameters", ALICE, 7, CBytes().U32(1).Text("k").U32(5).Text("ab"),
	     CPacketDispatcher::DROP_MALFORMED},
	    {"a sync record of size 7", ALICE, 4, CBytes().U16(1).U16(7).U32(0).U32(0), CPacketDispatcher::DROP_MALFORMED},
	    {"a ped value of form 3", ALICE, 147, CBytes().U8(3).U32(0).F32(1), CPacketDispatcher::DROP_MALFORMED},
	    {"a ped value of 2.5", ALICE, 147, CBytes().U8(1).U32(0).F32(2.5f), CPacketDispatcher::DROP_MALFORMED},
	    // Not drops: a jump about a ped nobody has is ignored by the game's rule.
	    {"a jump about no ped", ALICE, 124, CBytes().U32(77), NONE},
	    {"a repeated ready", ALICE, 3, {}, NONE},
	};
	for (const tCase& Case : cases)
	{
		SCOPED_TRACE(Case.m_szWhat);
		std::vector<uint64_t> expected = Drops();
		if (Case.m_iDrop != NONE)
			++expected[size_t(Case.m_iDrop)];
		Receive(Case.m_iPeer, Case.m_uiId, Case.m_Payload);
		EXPECT_EQ(Drops(), expected);
	}
	EXPECT_TRUE(m_Events.empty()) << m_Events.front();
	// Nobody moved on: Carol still waits for her check, the stranger has no client.
	EXPECT_FALSE(Client(CAROL)->IsJoined());
	EXPECT_EQ(Client(STRANGER), nullptr);
	EXPECT_TRUE(m_pAlice->IsJoined());
}

TEST_F(PacketDispatcherTest, PacketsScriptsStopAreNotCounted)
{
	Listen("OnReceivePacket", true);
	const std::vector<uint64_t> before = Drops();
	Receive(ALICE, 200);
	Receive(ALICE, 6, CBytes().U32(0));
	EXPECT_EQ(Drops(), before);
}

TEST_F(PacketDispatcherTest, DropsReachTheLogAtMostOnceAnInterval)
{
	CPacketDispatcher dispatcher({});
	std::vector<uint8_t> bytes;
	CMemoryStream stream(bytes.data(), 0, true, false);
	auto Drop = [&](unsigned int uiId) {
		dispatcher.Dispatch(m_Server, tClientPacket{tPeerInfo{&m_Peers[0], nullptr}, nullptr, uiId, &stream},
		                    STAGE_CONNECTING);
	};
	auto Report = [&](double fNow) {
		Talvex3D::Testing::CLogCapture Capture;
		dispatcher.ReportDrops(fNow);
		return Capture.Take();
	};
	const double fStart = 1000;
	EXPECT_EQ(Report(fStart), "");

	Drop(5);
	Drop(200);
	std::string strLine = Report(fStart);
	EXPECT_NE(strLine.find("Client packets dropped: 2 (2 unknown id, 0 wrong stage, 0 too short, 0 malformed)"),
	          std::string::npos)
	    << strLine;

	// The next drop waits for the interval, and the line then counts only what came since.
	Drop(7);
	EXPECT_EQ(Report(fStart + CPacketDispatcher::REPORT_INTERVAL - 1), "");
	strLine = Report(fStart + CPacketDispatcher::REPORT_INTERVAL);
	EXPECT_NE(strLine.find("Client packets dropped: 1 (1 unknown id,"), std::string::npos) << strLine;
	EXPECT_EQ(Report(fStart + 10 * CPacketDispatcher::REPORT_INTERVAL), "");
	EXPECT_EQ(dispatcher.GetDrops(CPacketDispatcher::DROP_UNKNOWN_ID), 3u);
}

namespace
{

// A u16 value; zero is malformed.
struct tExtraPacket
{
	static constexpr size_t MIN_SIZE = 2;
	uint16_t m_usValue;

	bool Read(Stream* pStream)
	{
		m_usValue = 0;
		pStream->Read(&m_usValue, 2);
		return m_usValue != 0;
	}
};

class CExtendedServer;
ePacketResult HandleExtra(const tClientPacket&, const tExtraPacket& Extra, CExtendedServer& Server);

// A game server with one more packet: its record, its row and its handler are all it takes.
class CExtendedServer : public CRovikServer
{
  public:
	explicit CExtendedServer(bool* pAdded) : CRovikServer(nullptr)
	{
		static const tPacketRow ROWS[] = {RecordRow<tExtraPacket, &HandleExtra>(170, STAGE_ADMITTED)};
		*pAdded = AddPacketRows(ROWS);
	}
	// A second row for an id that has one.
	bool AddChatAgain()
	{
		static const tPacketRow ROWS[] = {RecordRow<tExtraPacket, &HandleExtra>(6, STAGE_ADMITTED)};
		return AddPacketRows(ROWS);
	}

	std::vector<uint16_t> m_Values;
};

ePacketResult HandleExtra(const tClientPacket&, const tExtraPacket& Extra, CExtendedServer& Server)
{
	Server.m_Values.push_back(Extra.m_usValue);
	return PACKET_DONE;
}

} // namespace

TEST(PacketTableTest, APacketIsOneRowAndOneHandler)
{
	bool bAdded = false;
	CExtendedServer server(&bAdded);
	EXPECT_TRUE(bAdded);
	EXPECT_FALSE(server.AddChatAgain());
	server.GetIdentity().m_iGameId = 1;
	server.m_AcceptedGameIds = {1};
	ENetPeer peer{};
	peer.address.host = htonl(INADDR_LOOPBACK);
	peer.address.port = 42100;
	auto Receive = [&](uint32_t uiId, std::vector<uint8_t> payload) {
		CMemoryStream stream(payload.data(), payload.size(), true, false);
		server.ProcessPacket(tPeerInfo{&peer, nullptr}, uiId, &stream);
	};
	TestClient::tHandshake handshake;
	handshake.m_strNick = "Dora";
	Receive(1, handshake.Build());
	Receive(170, CBytes().U16(5));
	Receive(149, CBytes().U32(0));
	Receive(170, CBytes().U16(7));
	Receive(170, CBytes().U8(9));
	Receive(170, CBytes().U16(0));
	// Before the file check the packet was in the wrong stage; after it the value arrived; the
	// short one and the malformed one were dropped.
	EXPECT_EQ(server.m_Values, std::vector<uint16_t>({7}));
	const CPacketDispatcher& packets = server.GetPacketDispatcher();
	EXPECT_EQ(packets.GetDrops(CPacketDispatcher::DROP_WRONG_STAGE), 1u);
	EXPECT_EQ(packets.GetDrops(CPacketDispatcher::DROP_TOO_SHORT), 1u);
	EXPECT_EQ(packets.GetDrops(CPacketDispatcher::DROP_MALFORMED), 1u);
	EXPECT_EQ(packets.GetDrops(CPacketDispatcher::DROP_UNKNOWN_ID), 0u);
}
