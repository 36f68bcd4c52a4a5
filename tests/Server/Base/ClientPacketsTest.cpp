// What joined clients send, end to end: ready and the join sequence, chat, commands, network
// events, quit, and garbage of every size.
#include "../RunningServer.h"

#include <arpa/inet.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace TestClient;
using namespace std::chrono_literals;

namespace
{

class ClientPacketsTest : public RunningServer
{
  protected:
	// The record of a client in packets 20 and 21 (no admin or console flag, game 1, no player).
	static std::vector<uint8_t> Record(const std::string& strName, uint8_t ucGameVersion = 0)
	{
		return CBytes().U8(0).U8(1).U8(ucGameVersion).U32(0xFFFFFFFF).Str(strName).U16(0);
	}

	// The engine's packets of the join sequence (the game's world packets left out).
	static std::vector<uint32_t> EngineIds(const CGameClient& client, size_t from)
	{
		std::vector<uint32_t> ids;
		for (uint32_t uiId : client.Ids(from))
		{
			if (uiId <= 36)
				ids.push_back(uiId);
		}
		return ids;
	}
};

std::vector<uint8_t> Chat(const std::string& strText)
{
	return CBytes().U32(uint32_t(strText.size())).Text(strText);
}

} // namespace

TEST_F(ClientPacketsTest, ReadyStartsTheJoinSequence)
{
	ASSERT_TRUE(StartServer("<servername>Test server</servername><gamemode>Race</gamemode>"
	                        "<maxplayers>8</maxplayers>"));
	CGameClient alice;
	tHandshake handshake;
	handshake.m_strNick = "Alice";
	handshake.m_ucGameVersion = 7;
	ASSERT_TRUE(Admit(alice, handshake));
	const size_t from = alice.m_Received.size();
	ASSERT_TRUE(Join(alice));

	ASSERT_EQ(EngineIds(alice, from), (std::vector<uint32_t>{9, 18, 31, 20, 5, 15}));
	struct tExpected
	{
		uint32_t m_uiId;
		uint8_t m_ucChannel;
		std::vector<uint8_t> m_Payload;
	};
	const tExpected expected[] = {
	    {9, 9, CBytes().U32(0)},
	    {18, 7, CBytes().Str("Race")},
	    {31, 7, CBytes().Str("Test server")},
	    {20, 8, CBytes().U16(1).U16(8).U32(0).Raw(Record("Alice", 7))},
	    {5, 8, CBytes().U32(0xFFFFFFFF)},
	    {15, 0, {}},
	};
	for (const tExpected& packet : expected)
	{
		SCOPED_TRACE(packet.m_uiId);
		const CGameClient::tPacket* pPacket = alice.Find(packet.m_uiId, from);
		ASSERT_NE(pPacket, nullptr);
		EXPECT_EQ(pPacket->m_ucChannel, packet.m_ucChannel);
		EXPECT_EQ(pPacket->m_uiFlags, 1u);
		EXPECT_EQ(pPacket->m_Payload, packet.m_Payload);
	}

	// The next client is announced to Alice and gets both records.
	CGameClient bob;
	ASSERT_TRUE(AdmitAndJoin(bob, "Bob"));
	const CGameClient::tPacket* pList = bob.Find(20);
	ASSERT_NE(pList, nullptr);
	EXPECT_EQ(pList->m_Payload, CBytes().U16(2).U16(8).U32(0).Raw(Record("Alice", 7)).U32(1).Raw(Record("Bob")).Get());
	ASSERT_TRUE(alice.WaitForPacket(21));
	EXPECT_EQ(alice.Find(21)->m_Payload, CBytes().U16(1).U32(1).Raw(Record("Bob")).Get());
	EXPECT_EQ(alice.Find(21)->m_ucChannel, 8);

	// A client joins once: ready again, even many times, brings nothing, to it or anyone.
	const size_t again = alice.m_Received.size();
	for (int i = 0; i < 50; ++i)
		alice.Send(3);
	alice.Send(6, Chat("still here"));
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(6, again) != nullptr; }));
	EXPECT_EQ(EngineIds(alice, again), (std::vector<uint32_t>{6}));
	bob.Idle(100ms);
	EXPECT_EQ(bob.CountOf(21), 0u);
}

TEST_F(ClientPacketsTest, ChatGoesToEveryoneWithTheSenderName)
{
	ASSERT_TRUE(StartServer());
	CGameClient alice, bob;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	ASSERT_TRUE(AdmitAndJoin(bob, "Bob"));

	alice.Send(6, Chat("hello"));
	ASSERT_TRUE(bob.WaitForPacket(6));
	ASSERT_TRUE(alice.WaitForPacket(6));
	const std::vector<uint8_t> line = CBytes().U32(12).U32(1).Text("Alice: hello");
	EXPECT_EQ(bob.Find(6)->m_Payload, line);
	EXPECT_EQ(bob.Find(6)->m_ucChannel, 3);
	EXPECT_EQ(alice.Find(6)->m_Payload, line);
	EXPECT_TRUE(m_Server.WaitForOutput(Info("Alice: hello")));

	// Dropped: too long, empty, starting with a zero byte, shorter than it claims.
	alice.Send(6, Chat(std::string(4097, 'x')));
	alice.Send(6, CBytes().U32(0));
	alice.Send(6, CBytes().U32(3).U8(0).Text("ab"));
	alice.Send(6, CBytes().U32(10).Text("short"));
	// The longest line there is.
	alice.Send(6, Chat(std::string(4096, 'y')));
	ASSERT_TRUE(bob.WaitFor([&] { return bob.CountOf(6) == 2; }));
	bob.Idle(100ms);
	ASSERT_EQ(bob.CountOf(6), 2u);
	std::vector<std::vector<uint8_t>> lines;
	for (const CGameClient::tPacket& packet : bob.m_Received)
	{
		if (packet.m_uiId == 6)
			lines.push_back(packet.m_Payload);
	}
	EXPECT_EQ(lines[1], CBytes().U32(4103).U32(1).Text("Alice: " + std::string(4096, 'y')).Get());
}

TEST_F(ClientPacketsTest, CommandsAndNetworkEvents)
{
	ASSERT_TRUE(StartServer());
	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));

	// An unknown command from a game client says nothing; neither does a malformed one. The
	// console's own commands are not a game client's: say chats nothing, quit stops nothing.
	alice.Send(7, CBytes().U32(7).Text("nothing").U32(0));
	alice.Send(7, CBytes().U32(0).U32(0));
	alice.Send(7, CBytes().U32(3).Text("say").U32(4097).Text(std::string(4097, 'p')));
	alice.Send(7, CBytes().U32(3).Text("say").U32(2).Text("hi"));
	alice.Send(7, CBytes().U32(4).Text("quit").U32(0));

	// Network events: no handler, arguments that do not read, a name whose count runs on.
	alice.Send(11, CBytes().Str("ping").U8(0));
	alice.Send(11, CBytes().Str("Broken").U8(3).U8(99));
	alice.Send(11, CBytes().Raw(std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}).U8(0));
	alice.Send(11, CBytes().U8(9).Text("cut"));
	ASSERT_TRUE(m_Server.WaitForOutput(Warn("Network event ping not bound serverside")));
	ASSERT_TRUE(m_Server.WaitForOutput(Warn("Failed to read network arguments for network event Broken.")));
	EXPECT_EQ(CountOutput("Network event Broken not bound serverside"), 0u);

	alice.Send(6, Chat("still here"));
	ASSERT_TRUE(alice.WaitForPacket(6));
	EXPECT_EQ(alice.CountOf(6), 1u);
	EXPECT_EQ(CountOutput("Network event ping not bound serverside"), 1u);
	EXPECT_EQ(CountOutput("nothing"), 0u);
	EXPECT_EQ(CountOutput("Server shutting down"), 0u);
}

TEST_F(ClientPacketsTest, QuitFreesTheSlotWhateverTheReason)
{
	ASSERT_TRUE(StartServer("<maxplayers>2</maxplayers>"));
	CGameClient watcher;
	ASSERT_TRUE(AdmitAndJoin(watcher, "Watcher"));

	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Payload;
		uint32_t m_uiReason;
	};
	const tCase cases[] = {
	    {"reason 5", CBytes().U32(5), 5},
	    {"no reason", {}, 6},
	    {"reason 12", CBytes().U32(12), 12},
	    {"cut reason", CBytes().U16(1), 6},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		const size_t before = watcher.CountOf(22);
		CGameClient leaving;
		ASSERT_TRUE(AdmitAndJoin(leaving, "Leaving"));
		leaving.Send(17, test.m_Payload);
		ASSERT_TRUE(leaving.WaitForDisconnect());
		EXPECT_EQ(leaving.m_uiReason, test.m_uiReason);
		ASSERT_TRUE(watcher.WaitFor([&] { return watcher.CountOf(22) == before + 1; }));
		EXPECT_EQ(watcher.m_Received.back().m_Payload, CBytes().U16(1).U32(1).Get());
		EXPECT_EQ(watcher.m_Received.back().m_ucChannel, 8);
	}

	// A peer that leaves the transport with reason 12 is cleaned up as well.
	CGameClient dropping;
	ASSERT_TRUE(AdmitAndJoin(dropping, "Dropping"));
	dropping.Disconnect(12);
	ASSERT_TRUE(dropping.WaitForDisconnect());
	ASSERT_TRUE(watcher.WaitFor([&] { return watcher.CountOf(22) == 5; }));

	CGameClient last;
	EXPECT_TRUE(AdmitAndJoin(last, "Last"));
}

TEST_F(ClientPacketsTest, GarbageOfEverySizeLeavesTheServerAdmitting)
{
	ASSERT_TRUE(StartServer());
	std::mt19937 random(1234);

	// Raw datagrams at the game port: every size up to past one MTU, and ones that look like a
	// query or carry the packet magic.
	int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(iSocket, 0);
	sockaddr_in target{};
	target.sin_family = AF_INET;
	target.sin_port = htons(m_usPort);
	target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	std::vector<uint8_t> bytes;
	for (size_t size = 0; size <= 1600; ++size)
	{
		bytes.resize(size);
		for (uint8_t& byte : bytes)
			byte = uint8_t(random());
		if (size >= 2 && size % 3 == 0)
			bytes[0] = bytes[1] = 0xFF;
		if (size >= 8 && size % 5 == 0)
			memcpy(bytes.data(), "\x02\x34\x52\x54", 4);
		sendto(iSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
		if (size % 64 == 0)
			std::this_thread::sleep_for(1ms);
	}
	close(iSocket);

	// Handshakes that pass the protocol and version checks and then run into random bytes.
	for (int i = 0; i < 16; ++i)
	{
		CGameClient guest;
		ASSERT_TRUE(guest.Connect(m_usPort));
		bytes.resize(size_t(i) * 3);
		for (uint8_t& byte : bytes)
			byte = uint8_t(random());
		guest.Send(1, CBytes().U32(27).U32(1).U32(0).U32(0).U32(0).Raw(bytes));
		guest.WaitFor([&] { return guest.m_bDisconnected || guest.Find(2) != nullptr; }, 2s);
	}

	// Packets with a valid header and random payloads, from a peer that never handshakes and
	// from a joined client: every engine and game id, lengths up to 40, and a long one each.
	CGameClient stranger, joined;
	ASSERT_TRUE(stranger.Connect(m_usPort));
	ASSERT_TRUE(AdmitAndJoin(joined, "Joined"));
	for (uint32_t uiId = 0; uiId <= 190; ++uiId)
	{
		// Quit would end the joined client, a handshake the stranger.
		if (uiId == 1 || uiId == 17)
			continue;
		for (size_t size = 0; size <= 40; size += 3)
		{
			bytes.resize(size);
			for (uint8_t& byte : bytes)
				byte = uint8_t(random());
			stranger.Send(uiId, bytes);
			joined.Send(uiId, bytes);
		}
		bytes.resize(5000);
		for (uint8_t& byte : bytes)
			byte = uint8_t(random());
		joined.Send(uiId, bytes);
		stranger.Service();
		joined.Service();
	}
	// Raw ENet payloads too short for the packet header (ENet's range coder cannot send an
	// empty one).
	for (size_t size = 1; size < 8; ++size)
		joined.SendRaw(std::vector<uint8_t>(size, 0x02));

	joined.Send(6, Chat("after the garbage"));
	ASSERT_TRUE(joined.WaitFor(
	    [&] {
		    for (const CGameClient::tPacket& packet : joined.m_Received)
		    {
			    if (packet.m_uiId == 6 && packet.m_Payload.size() > 8 &&
			        std::string(packet.m_Payload.begin() + 8, packet.m_Payload.end()) == "Joined: after the garbage")
				    return true;
		    }
		    return false;
	    },
	    15s));

	CGameClient late;
	EXPECT_TRUE(AdmitAndJoin(late, "Late"));
	EXPECT_EQ(CountOutput("Server shutting down"), 0u);
}

TEST_F(ClientPacketsTest, ScriptsSeeTheClientEventsAndCommands)
{
	m_Server.WriteFile("resources/watch/meta.xml",
	                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	m_Server.WriteFile("resources/watch/main.lua", R"(
local connects = 0
local function say(text) io.write(text .. '\n') io.flush() end
addEventHandler('OnPlayerConnect', function(event, address)
	connects = connects + 1
	say('connect ' .. connects .. ' ' .. address)
	if connects == 2 then event:preventDefault() end
end)
addEventHandler('OnPlayerJoin', function(event, client) say('join') end)
addEventHandler('OnPlayerJoined', function(event, client) say('joined') end)
addEventHandler('OnPlayerQuit', function(event, client, reason) say('quit ' .. reason) end)
addEventHandler('OnPlayerChat', function(event, client, text)
	say('chat ' .. text)
	if text == 'secret' then event:preventDefault() end
end)
addEventHandler('OnPlayerCommand', function(event, client, command, parameters)
	say('command ' .. command .. ' [' .. parameters .. ']')
	if command == 'hidden' then event:preventDefault() end
end)
addCommandHandler('ping', function(command, parameters) say('pong ' .. parameters) end)
addCommandHandler('hidden', function(command, parameters) say('hidden ran') end)
addNetworkHandler('Ping', function(client, value) say('network ping ' .. tostring(value)) end)
bindKey(65, KEYSTATE_DOWN, function(event, client) say('key down ' .. event.keyCode .. ' ' .. event['repeat']) end)
bindKey(66, KEYSTATE_BOTH, function(event, client) say('key both ' .. tostring(event.down)) end, true)
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"watch\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource watch started."));

	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	// The started resource is in the join sequence: its name, no client scripts, no files.
	const CGameClient::tPacket* pResources = alice.Find(9);
	ASSERT_NE(pResources, nullptr);
	EXPECT_EQ(pResources->m_Payload, CBytes().U32(1).Str("watch").U32(0).U32(0).Get());
	// Join rewards cannot be farmed: a thousand more ready packets fire nothing.
	for (int i = 0; i < 1000; ++i)
		alice.Send(3);

	// The second connection is refused by the script before any handshake.
	CGameClient refused;
	ASSERT_TRUE(refused.Connect(m_usPort));
	refused.Send(1, tHandshake().Build());
	ASSERT_TRUE(refused.WaitForDisconnect());
	EXPECT_TRUE(refused.m_Received.empty());

	alice.Send(6, Chat("secret"));
	alice.Send(6, Chat("open"));
	alice.Send(7, CBytes().U32(4).Text("ping").U32(5).Text("a b c"));
	alice.Send(7, CBytes().U32(6).Text("hidden").U32(0));
	alice.Send(11, CBytes().Str("ping").U8(1).U8(4).U32(42));
	alice.Send(11, CBytes().Str("nobody").U8(0));
	// Key 65 is bound for presses without repeats, key 66 for both with repeats.
	alice.Send(29, CBytes().U8(1).U32(4).U32(65).U16(0).U32(2));
	alice.Send(29, CBytes().U8(0).U32(4).U32(65).U16(0).U32(0));
	alice.Send(29, CBytes().U8(1).U32(4).U32(65).U16(0).U32(0));
	alice.Send(29, CBytes().U8(0).U32(5).U32(66).U16(0).U32(3));
	alice.Send(29, CBytes().U8(1).U32(5).U32(66).U16(0));
	alice.Send(17, CBytes().U32(5));
	ASSERT_TRUE(alice.WaitForDisconnect());
	ASSERT_TRUE(m_Server.WaitForOutput("quit 5"));

	const std::string strOutput = m_Server.GetOutput();
	const char* const order[] = {"connect 1 127.0.0.1",
	                             "join",
	                             "joined",
	                             "connect 2 127.0.0.1",
	                             "chat secret",
	                             "chat open",
	                             "Alice: open",
	                             "command ping [a b c]",
	                             "pong a b c",
	                             "command hidden []",
	                             "network ping 42",
	                             "Network event nobody not bound serverside",
	                             "key down 65 0",
	                             "key both false",
	                             "quit 5"};
	size_t at = 0;
	for (const char* szLine : order)
	{
		SCOPED_TRACE(szLine);
		const size_t found = strOutput.find(szLine, at);
		ASSERT_NE(found, std::string::npos) << strOutput;
		at = found;
	}
	EXPECT_EQ(strOutput.find("Alice: secret"), std::string::npos);
	EXPECT_EQ(strOutput.find("hidden ran"), std::string::npos);
	EXPECT_EQ(CountOutput("key down"), 1u);
	EXPECT_EQ(CountOutput("key both"), 1u);
	EXPECT_EQ(CountOutput("joined"), 1u);
}

TEST_F(ClientPacketsTest, DroppedPacketsShowInTheLog)
{
	ASSERT_TRUE(StartServer());
	CGameClient joined;
	ASSERT_TRUE(AdmitAndJoin(joined, "Joined"));
	EXPECT_EQ(CountOutput("Client packets dropped"), 0u);

	// An id that no layer takes: the server says so once, in a line of counts.
	joined.Send(200, CBytes().U32(1));
	EXPECT_TRUE(
	    m_Server.WaitForOutput("Client packets dropped: 1 (1 unknown id, 0 wrong stage, 0 too short, 0 malformed)"));
	// The client still counts.
	joined.Send(6, Chat("still here"));
	EXPECT_TRUE(joined.WaitFor([&] { return joined.Find(6) != nullptr; }));
}
