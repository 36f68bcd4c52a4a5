// What one hostile client can do to the running server, end to end: hold admission, crowd the
// port from one address, send oversized packets.
#include "ClockedServer.h"
#include "RunningServer.h"

#include <Network/ENetSystem.h>

#include <functional>
#include <memory>

using namespace TestClient;
using namespace std::chrono_literals;

namespace
{

class HostileClientTest : public RunningServer
{
  protected:
	// Services every client until done() or the limit.
	static bool WaitForAll(const std::vector<CGameClient*>& clients, const std::function<bool()>& done,
	                       std::chrono::milliseconds limit)
	{
		return clients.front()->WaitFor(
		    [&] {
			    for (CGameClient* pClient : clients)
				    pClient->Service();
			    return done();
		    },
		    limit);
	}

	static std::vector<uint8_t> NetworkEvent(const std::string& strName, size_t iSize)
	{
		return CBytes().Str(strName).U8(1).U8(ARGUMENT_STRING).Str(std::string(iSize, 'x'));
	}
	// The serialised string tag of a script value.
	static constexpr uint8_t ARGUMENT_STRING = 2;
};

} // namespace

TEST_F(HostileClientTest, PeersFromOneAddressAreBounded)
{
	ASSERT_TRUE(StartServer());
	std::vector<std::unique_ptr<CGameClient>> crowd;
	for (int i = 0; i < 32; ++i)
	{
		crowd.push_back(std::make_unique<CGameClient>());
		ASSERT_TRUE(crowd.back()->Connect(m_usPort)) << i;
	}
	CGameClient extra;
	EXPECT_FALSE(extra.Connect(m_usPort, 1500ms));

	// Another address still gets in.
	CGameClient player("127.0.0.2");
	EXPECT_TRUE(AdmitAndJoin(player, "Player"));
}

TEST_F(HostileClientTest, LargePacketsBeforeAdmissionAreRefused)
{
	ASSERT_TRUE(StartServer());
	// Before the handshake, and after it but before the file check.
	CGameClient stranger, unchecked;
	ASSERT_TRUE(stranger.Connect(m_usPort));
	stranger.Send(1, std::vector<uint8_t>(100 * 1024, 1));
	tHandshake handshake;
	handshake.m_strNick = "Unchecked";
	ASSERT_TRUE(Admit(unchecked, handshake));
	unchecked.Send(149, std::vector<uint8_t>(100 * 1024, 1));
	ASSERT_TRUE(WaitForAll(
	    {&stranger, &unchecked}, [&] { return stranger.m_bDisconnected && unchecked.m_bDisconnected; }, WAIT_LIMIT));
	EXPECT_EQ(stranger.m_uiReason, 10u);
	EXPECT_EQ(unchecked.m_uiReason, 10u);

	// A joined client's large packets arrive up to the limit; beyond it ENet refuses them and
	// the server goes on.
	CGameClient sender, other;
	ASSERT_TRUE(AdmitAndJoin(sender, "Sender"));
	ASSERT_TRUE(AdmitAndJoin(other, "Other"));
	auto printed = [&](const std::string& strText) {
		return WaitForAll(
		    {&sender, &other}, [&] { return CountOutput(strText) != 0; }, 10s);
	};
	sender.Send(11, NetworkEvent("big", 900 * 1024));
	EXPECT_TRUE(printed("Network event big not bound serverside"));
	sender.Send(11, NetworkEvent("huge", 2 * 1024 * 1024));
	other.Send(6, CBytes().U32(5).Text("after"));
	EXPECT_TRUE(printed("Other: after"));
	WaitForAll(
	    {&sender, &other}, [] { return false; }, 500ms);
	EXPECT_EQ(CountOutput("Network event huge"), 0u);
}

TEST_F(HostileClientTest, ClientTextNeverReachesTheLogRaw)
{
	ASSERT_TRUE(StartServer("<logpath>.</logpath>"));
	// Nicknames that would forge a line or drive the terminal are refused.
	for (const char* szNick : {"Eve\n<01/01/2026> [INFO]    Console", "Eve\x1b[2J", "Eve\x7f"})
	{
		CGameClient eve;
		tHandshake handshake;
		handshake.m_strNick = szNick;
		EXPECT_FALSE(Admit(eve, handshake));
		EXPECT_EQ(eve.m_uiReason, 9u);
	}

	CGameClient mallory;
	ASSERT_TRUE(AdmitAndJoin(mallory, "Mallory"));
	const std::string strChat = "hi\r\n<01/01/2026 - 00:00:00> [INFO]    Console: forged\x1b[2J\xc2\x9b";
	mallory.Send(6, CBytes().U32(uint32_t(strChat.size())).Text(strChat));
	mallory.Send(11, CBytes().Str("ev\nent\x1b").U8(0));
	ASSERT_TRUE(mallory.WaitFor([&] { return CountOutput("not bound serverside") != 0; }));

	const std::string strConsole = m_Server.GetOutput();
	const std::string strFile = m_Server.ReadFile("ServerLog.log");
	for (const std::string* pLog : {&strConsole, &strFile})
	{
		EXPECT_NE(pLog->find("Mallory: hi\\x0D\\x0A<01/01/2026 - 00:00:00> [INFO]    Console: forged\\x1B[2J\\u009B"),
		          std::string::npos)
		    << *pLog;
		EXPECT_NE(pLog->find("Network event ev\\x0Aent\\x1B not bound serverside"), std::string::npos);
		EXPECT_EQ(pLog->find("\x1b[2J"), std::string::npos);
		EXPECT_EQ(pLog->find("\xc2\x9b"), std::string::npos);
		EXPECT_EQ(pLog->find("\nent"), std::string::npos);
	}
	// The file holds no escape character at all; the console only the colours of its lines.
	EXPECT_EQ(strFile.find('\x1b'), std::string::npos);
	// The chat itself reaches the players as it was typed.
	ASSERT_TRUE(mallory.WaitForPacket(6));
	const std::string strLine = "Mallory: " + strChat;
	EXPECT_EQ(mallory.Find(6)->m_Payload, CBytes().U32(uint32_t(strLine.size())).U32(1).Text(strLine).Get());
}

TEST_F(HostileClientTest, LinesOneClientCausesAreRateLimited)
{
	ASSERT_TRUE(StartServer());
	CGameClient chatty, listener;
	ASSERT_TRUE(AdmitAndJoin(chatty, "Chatty"));
	ASSERT_TRUE(AdmitAndJoin(listener, "Listener"));
	// Network events nobody handles, with an argument of no known type, with arguments nested
	// past the limit: each line they cause, the parser's included, is the client's.
	CBytes deep;
	deep.Str("deep").U8(1);
	for (int i = 0; i < 200; ++i)
		deep.U8(0x11).U8(1);
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < 300; ++i)
	{
		chatty.Send(6, CBytes().U32(4).Text("spam"));
		chatty.Send(11, CBytes().Str("nobody").U8(0));
		chatty.Send(11, CBytes().Str("unknown").U8(1).U8(22));
		chatty.Send(11, deep);
	}
	// Every chat line still reaches the players; the lines the budget allows may reach the test
	// after the packets.
	auto counted = [&] {
		return CountOutput("Chatty: spam") + CountOutput("Network event nobody") + CountOutput("CArgument") +
		       CountOutput("Failed to read network arguments");
	};
	ASSERT_TRUE(WaitForAll(
	    {&chatty, &listener}, [&] { return listener.CountOf(6) == 300 && counted() >= 30; }, 30s));
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const size_t logged = counted();
	EXPECT_LE(logged, size_t(30 + 2 * seconds + 2));
	EXPECT_GE(logged, 30u);
	// How the budget grows back, and the count of the lines held back: ClientLogBudgetTest.
}

TEST_F(HostileClientTest, ConnectLinesOfOneAddressAreRateLimited)
{
	ASSERT_TRUE(StartServer());
	const auto start = std::chrono::steady_clock::now();
	tHandshake wrongProtocol;
	wrongProtocol.m_uiProtocol = 26;
	for (int i = 0; i < 60; ++i)
	{
		CGameClient refused;
		ASSERT_TRUE(refused.Connect(m_usPort));
		refused.Send(1, wrongProtocol.Build());
		ASSERT_TRUE(refused.WaitForDisconnect());
		EXPECT_EQ(refused.m_uiReason, 2u);
	}
	ASSERT_TRUE(WaitForCount("CONNECT: 127.0.0.1", 30));
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const size_t logged = CountOutput("CONNECT: 127.0.0.1");
	EXPECT_LE(logged, size_t(30 + 2 * seconds + 2));
	EXPECT_GE(logged, 30u);
}

namespace
{

// A network event "Keys" of one table of that many keys (each true), the n-th key made by
// keyOf(n).
std::vector<uint8_t> KeysEvent(unsigned count, const std::function<std::string(unsigned)>& keyOf)
{
	constexpr uint8_t ARGUMENT_BOOLEAN = 1, ARGUMENT_MAP = 18;
	CBytes bytes;
	bytes.Str("Keys").U8(1).U8(ARGUMENT_MAP).Count(count);
	for (unsigned n = 0; n < count; n++)
		bytes.U8(ARGUMENT_BOOLEAN).Str(keyOf(n)).U8(1);
	return bytes;
}

// JavaScript's atom hash of a text has no seed: these pairs of 8-character blocks each leave it
// as the other does, so the 8,192 texts of one block of each pair share it.
std::string JavaScriptTwin(unsigned n)
{
	static const char* const pairs[13][2] = {
	    {"RjadR61v", "9MxRmU23"}, {"VtHR2kAd", "cxSyye7E"}, {"B51cKlol", "5RuHCtkU"}, {"VbxvU663", "bHHAsnDM"},
	    {"0jSV5Ki2", "yQ6WYfq5"}, {"jHYzL2KW", "HnDzod5x"}, {"T2Yu5bia", "lvCds8OC"}, {"4gTeLIaG", "sCZS36Hf"},
	    {"Pu4BBzJV", "oR9LdhhA"}, {"M94xgOub", "TaAlYf9r"}, {"a4VUf8vy", "unaRMxog"}, {"3y6t5kHy", "jl75RV4q"},
	    {"RtD9Or78", "Zg2yTgnG"}};
	std::string strText;
	for (unsigned j = 0; j < 13; j++)
		strText += pairs[j][(n >> j) & 1];
	return strText;
}

// A 64-byte key with n written into the given byte positions, a letter in each.
std::string KeyAt(unsigned n, const std::vector<size_t>& positions)
{
	std::string strKey(64, 'k');
	for (size_t at : positions)
	{
		strKey[at] = char('a' + n % 26);
		n /= 26;
	}
	return strKey;
}

} // namespace

// Keys that a language's string hash cannot tell apart cost it time in the square of their number.
// Squirrel's hash reads the first 21 bytes of a 64-byte key, Lua's every third byte from the end,
// JavaScript's reads all but has no seed. A packet of keys that differ past the first 21 bytes, on
// bytes Lua reads, reaches every language as fast as any; one whose keys Lua or JavaScript cannot
// tell apart is refused and logged. None holds up the next event by much more than ordinary keys
// of about the same size do (14,000 of 64 bytes: almost the largest packet a client may send).
TEST_F(HostileClientTest, KeysAHashCannotTellApartDoNotStallTheFrame)
{
	WriteResource("lua", "main.lua", R"(
addNetworkHandler('Keys', function(client, t) local n = 0 for _ in pairs(t) do n = n + 1 end print('lua keys ' .. n) end)
addNetworkHandler('Mark', function(client, v) print('lua mark ' .. v) end)
)");
	WriteResource("js", "main.js", R"(
addNetworkHandler("Keys", function(client, t) { console.log("js keys " + Object.keys(t).length); });
addNetworkHandler("Mark", function(client, v) { console.log("js mark " + v); });
)");
	WriteResource("sq", "main.nut", R"(
addNetworkHandler("Keys", function(client, t) { print("sq keys " + t.len()); });
addNetworkHandler("Mark", function(client, v) { print("sq mark " + v); });
)");
	ASSERT_TRUE(
	    StartServer("<resources><resource src=\"lua\"/><resource src=\"js\"/><resource src=\"sq\"/></resources>"));
	CGameClient mallory;
	ASSERT_TRUE(AdmitAndJoin(mallory, "Mallory"));

	// Within the first 21 bytes, on bytes Lua reads.
	const std::vector<uint8_t> ordinary = KeysEvent(14000, [](unsigned n) { return KeyAt(n, {3, 6, 9, 12}); });
	// Past byte 21, on the bytes Lua reads (63, 60, ...).
	const std::vector<uint8_t> squirrelAlike = KeysEvent(14000, [](unsigned n) { return KeyAt(n, {24, 27, 30, 33}); });
	// Past byte 21, on bytes Lua skips.
	const std::vector<uint8_t> luaAlike = KeysEvent(14000, [](unsigned n) { return KeyAt(n, {22, 23, 25, 26}); });
	const std::vector<uint8_t> javaScriptAlike = KeysEvent(8192, JavaScriptTwin);

	// Sends the event three times, then a mark; the seconds until every language saw the mark.
	int mark = 0;
	auto timed = [&](const std::vector<uint8_t>& event) {
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < 3; i++)
			mallory.Send(11, event);
		++mark;
		mallory.Send(11, CBytes().Str("Mark").U8(1).U8(4).U32(uint32_t(mark)));
		for (const char* szLanguage : {"lua", "js", "sq"})
			EXPECT_TRUE(mallory.WaitFor(
			    [&] { return CountOutput(std::string(szLanguage) + " mark " + std::to_string(mark) + "\n") == 1; },
			    60s))
			    << szLanguage;
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	};
	const double ordinarySeconds = timed(ordinary);
	const double squirrelAlikeSeconds = timed(squirrelAlike);
	const double luaAlikeSeconds = timed(luaAlike);
	const double javaScriptAlikeSeconds = timed(javaScriptAlike);

	for (const char* szLanguage : {"lua", "js", "sq"})
	{
		EXPECT_EQ(CountOutput(std::string(szLanguage) + " keys 14000\n"), 6u) << szLanguage;
		EXPECT_EQ(CountOutput(std::string(szLanguage) + " keys 8192\n"), 0u) << szLanguage;
	}
	EXPECT_EQ(
	    CountOutput("Refused network event Keys: too many of its strings look alike to a script language's hash.\n"),
	    6u);
	EXPECT_LT(squirrelAlikeSeconds, 2 * ordinarySeconds + 0.5) << ordinarySeconds;
	EXPECT_LT(luaAlikeSeconds, 2 * ordinarySeconds + 0.5) << ordinarySeconds;
	EXPECT_LT(javaScriptAlikeSeconds, 2 * ordinarySeconds + 0.5) << ordinarySeconds;
}

namespace
{

// The server in this process on a clock that the test moves: the transport's admission deadline
// comes when the test advances the clock.
class HostileClientOnAManualClock : public ClockedServer
{
};

// Peers that take the slots and never answer the file check, or never handshake, are dropped at
// the transport's admission deadline (its precise moment: ENetSystemTest); the joined player stays
// and the slots are free again.
TEST_F(HostileClientOnAManualClock, AdmissionCannotBeHeldPastItsDeadline)
{
	// The silent one first: the server takes a connection in only after the client counts itself
	// connected, but in order, so by the time the others are answered it has the silent one too.
	ASSERT_TRUE(StartServer({{"maxplayers", "3"}}));
	CGameClient player, holder1, holder2, silent;
	ASSERT_TRUE(silent.Connect(m_pServer->GetSettings().m_usPort));
	ASSERT_TRUE(Join(player, "Player"));
	ASSERT_TRUE(Handshake(holder1, "Holder1"));
	ASSERT_TRUE(Handshake(holder2, "Holder2"));

	m_Clock.Advance(Talvex3D::CENetSystem::ADMISSION_DEADLINE_MS);
	std::vector<CGameClient*> all{&player, &holder1, &holder2, &silent};
	ASSERT_TRUE(all.front()->WaitFor([&] {
		for (CGameClient* pClient : all)
			pClient->Service();
		return holder1.m_bDisconnected && holder2.m_bDisconnected && silent.m_bDisconnected;
	}));
	for (CGameClient* pClient : {&holder1, &holder2, &silent})
		EXPECT_EQ(pClient->m_uiReason, 5u);

	EXPECT_FALSE(player.m_bDisconnected);
	CGameClient late1, late2;
	EXPECT_TRUE(Join(late1, "Late1"));
	EXPECT_TRUE(Join(late2, "Late2"));
}

} // namespace
