// The IV games' sessions from outside: scripts in Lua and JavaScript order clients to quick-match,
// host and join, clients ask for quick matches and for each other's session data, and a client's
// session goes with it when it leaves. Other games refuse all of it.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace TestClient;

namespace
{

using tOrder = std::pair<uint32_t, std::vector<uint8_t>>;

class SessionsTest : public RunningServer
{
  protected:
	// Admitted with the served game's id, then joined.
	bool Enter(CGameClient& client, const std::string& strNick, uint8_t ucGame)
	{
		tHandshake handshake;
		handshake.m_strNick = strNick;
		handshake.m_ucGame = ucGame;
		return Admit(client, handshake) && Join(client);
	}

	void WriteResource(const std::string& strName, const std::string& strLanguage, const std::string& strSource)
	{
		const std::string strFile = strLanguage == "lua" ? "main.lua" : "main.js";
		m_Server.WriteFile("resources/" + strName + "/meta.xml", "<meta><script src=\"" + strFile +
		                                                             "\" type=\"server\" language=\"" + strLanguage +
		                                                             "\" /></meta>");
		m_Server.WriteFile("resources/" + strName + "/" + strFile, strSource);
	}

	static std::vector<uint8_t> Command(const std::string& strName)
	{
		return CBytes().U32(uint32_t(strName.size())).Text(strName).U32(0);
	}

	// Every packet of the ids that the client received, in order; each must have come reliable
	// on channel 0.
	static std::vector<tOrder> Received(const CGameClient& client, std::initializer_list<uint32_t> ids)
	{
		std::vector<tOrder> orders;
		for (const CGameClient::tPacket& packet : client.m_Received)
		{
			if (std::find(ids.begin(), ids.end(), packet.m_uiId) == ids.end())
				continue;
			EXPECT_EQ(packet.m_ucChannel, 0) << packet.m_uiId;
			EXPECT_EQ(packet.m_uiFlags, uint32_t(ENET_PACKET_FLAG_RELIABLE)) << packet.m_uiId;
			orders.emplace_back(packet.m_uiId, packet.m_Payload);
		}
		return orders;
	}
	static std::vector<tOrder> Orders(const CGameClient& client)
	{
		return Received(client, {135, 136, 137});
	}
	// Waits until the client has received that many packets of the id.
	static bool WaitForCount(CGameClient& client, uint32_t uiId, size_t count)
	{
		return client.WaitFor([&] { return client.CountOf(uiId) >= count || client.m_bDisconnected; }) &&
		       client.CountOf(uiId) >= count;
	}

	static tOrder Order(uint32_t uiId, int32_t iGameMode, int32_t iEpisode)
	{
		return {uiId, CBytes().U32(uint32_t(iGameMode)).U32(uint32_t(iEpisode)).Get()};
	}
	static tOrder JoinOrder(int32_t iGameMode, int32_t iEpisode, uint32_t uiHost)
	{
		return {137, CBytes().U32(uint32_t(iGameMode)).U32(uint32_t(iEpisode)).U32(uiHost).Get()};
	}
};

} // namespace

TEST_F(SessionsTest, ScriptsOrderClientsToQuickMatchHostAndJoin)
{
	m_strGame = "rovik:iv";
	WriteResource("sessionsjs", "javascript", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
addCommandHandler('js', function(command, parameters, client) {
	var alice = getClient(0), bob = getClient(1);
	game.joinSession(alice, bob);
	rovik.hostSession(bob, 5, 2);
	rovik.joinSession(alice, bob);
	var object = rovik.createObject(1000);
	var refused = [
		function() { rovik.hostSession(getConsole(), 1, 1); },
		function() { rovik.joinSession(bob, bob); },
		function() { rovik.joinSession(bob, getConsole()); },
		function() { rovik.quickMatch(bob, 'fast', 1); },
		function() { rovik.quickMatch(object, 1, 1); },
		function() { rovik.joinSession(bob); },
	];
	refused.forEach(function(call) {
		try { call(); say('js refused nothing'); } catch (e) { say('js refused:', e.message); }
	});
	say('js returns', typeof rovik.quickMatch(bob, 6, 3));
});
)");
	WriteResource("sessionslua", "lua", R"(
addCommandHandler('lua', function(command, parameters, client)
	local alice, bob = getClient(0), getClient(1)
	rovik.quickMatch(alice, 3, 1)
	game.quickMatch(alice, 4, -1)
	rovik.joinSession(bob, alice)
	local ok, err = pcall(rovik.joinSession, alice, alice)
	print('lua refused ' .. tostring(ok) .. ' ' .. tostring(err))
	print('lua returns ' .. select('#', rovik.hostSession(alice, 9, 0)))
end)
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"sessionsjs\"/><resource src=\"sessionslua\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource sessionslua started."));
	CGameClient alice, bob;
	ASSERT_TRUE(Enter(alice, "Alice", 5));
	ASSERT_TRUE(Enter(bob, "Bob", 5));

	bob.Send(7, Command("js"));
	ASSERT_TRUE(m_Server.WaitForOutput("js returns undefined")) << m_Server.GetOutput();
	EXPECT_EQ(CountOutput("js refused: The console takes no part in sessions"), 2u);
	EXPECT_EQ(CountOutput("js refused: A client cannot join its own session"), 1u);
	EXPECT_EQ(CountOutput("js refused: Expected integer for argument 2"), 1u) << m_Server.GetOutput();
	EXPECT_EQ(CountOutput("js refused: Expected Client for argument 1"), 1u);
	EXPECT_EQ(CountOutput("js refused: Expected Client for argument 2"), 1u);
	EXPECT_EQ(CountOutput("js refused nothing"), 0u);
	alice.Send(7, Command("lua"));
	ASSERT_TRUE(m_Server.WaitForOutput("lua returns 0")) << m_Server.GetOutput();
	EXPECT_TRUE(m_Server.WaitForOutput("lua refused false"));
	EXPECT_EQ(CountOutput("A client cannot join its own session"), 2u);

	// Bob had never hosted when Alice was first told to join him: his stored -1 and 0 go out.
	ASSERT_TRUE(WaitForCount(alice, 136, 1));
	EXPECT_EQ(Orders(alice), (std::vector<tOrder>{JoinOrder(-1, 0, 1), JoinOrder(5, 2, 1), Order(135, 3, 1),
	                                              Order(135, 4, -1), Order(136, 9, 0)}));
	// Bob is last told to join Alice: her values after her second quick match.
	ASSERT_TRUE(WaitForCount(bob, 137, 1));
	EXPECT_EQ(Orders(bob), (std::vector<tOrder>{Order(136, 5, 2), Order(135, 6, 3), JoinOrder(4, -1, 0)}));
}

TEST_F(SessionsTest, OtherGamesRefuseSessions)
{
	WriteResource("sessions", "lua", R"(
addCommandHandler('try', function(command, parameters, client)
	local alice, bob = getClient(0), getClient(1)
	for _, call in ipairs({
		function() rovik.quickMatch(alice, 1, 1) end,
		function() game.hostSession(alice, 1, 1) end,
		function() rovik.joinSession(alice, bob) end,
		function() rovik.quickMatch('not even a client') end,
	}) do
		local ok, err = pcall(call)
		print('refused ' .. tostring(ok) .. ' ' .. tostring(err))
	end
	fadeCamera(alice, true)
	print('tried all')
end)
)");
	ASSERT_TRUE(StartServer("<iv_nativemultiplayer>true</iv_nativemultiplayer>"
	                        "<resources><resource src=\"sessions\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource sessions started."));
	CGameClient alice, bob;
	ASSERT_TRUE(Enter(alice, "Alice", 1));
	ASSERT_TRUE(Enter(bob, "Bob", 1));

	alice.Send(7, Command("try"));
	ASSERT_TRUE(alice.WaitForPacket(108));
	// The packet may overtake the printed lines.
	ASSERT_TRUE(m_Server.WaitForOutput("tried all"));
	EXPECT_EQ(CountOutput("refused false"), 4u);
	EXPECT_EQ(CountOutput("Rovik IV specific function."), 4u) << m_Server.GetOutput();
	EXPECT_TRUE(Orders(alice).empty());
	EXPECT_TRUE(Orders(bob).empty());

	// Session data is neither taken nor given, and a quick match is answered without one.
	bob.Send(140, CBytes().U8(1).U8(1).U8(0xAA));
	bob.Send(141, CBytes().U16(1));
	bob.Send(139, CBytes().U8(2));
	ASSERT_TRUE(bob.WaitForPacket(134));
	EXPECT_EQ(Received(bob, {134, 135, 142}), (std::vector<tOrder>{{134, CBytes().U32(2).Get()}}));
}

namespace
{

struct tQuickMatchCase
{
	const char* m_szName;
	const char* m_szGame;
	uint8_t m_ucGame;
	const char* m_szSettings;
	tOrder m_Answer;
};

class SessionsQuickMatchTest : public SessionsTest, public ::testing::WithParamInterface<tQuickMatchCase>
{
};

// The client asks with episode -2 (0xFE).
const tQuickMatchCase QUICK_MATCH_CASES[] = {
    // The default game mode 8 and the client's own episode.
    {"DefaultGameMode", "rovik:iv", 5, "", {135, CBytes().U32(8).U32(0xFFFFFFFE).Get()}},
    // The server's game mode and episode.
    {"ServerGameModeAndEpisode",
     "rovik:iv_kellmoor",
     6,
     "<iv_gamemode>3</iv_gamemode><iv_episode>1</iv_episode>",
     {135, CBytes().U32(3).U32(1).Get()}},
    // No game mode, or no native multiplayer: the answer without a match, with the episode.
    {"NoGameMode", "rovik:iv", 5, "<iv_gamemode>-1</iv_gamemode>", {134, CBytes().U32(0xFFFFFFFE).Get()}},
    {"NoNativeMultiplayer",
     "rovik:iv",
     5,
     "<iv_nativemultiplayer>false</iv_nativemultiplayer><iv_episode>4</iv_episode>",
     {134, CBytes().U32(4).Get()}},
};

} // namespace

TEST_P(SessionsQuickMatchTest, AClientAsksForAQuickMatch)
{
	const tQuickMatchCase& Case = GetParam();
	m_strGame = Case.m_szGame;
	ASSERT_TRUE(StartServer(Case.m_szSettings));
	CGameClient alice;
	ASSERT_TRUE(Enter(alice, "Alice", Case.m_ucGame));
	alice.Send(139, CBytes().U8(0xFE));
	// A request without its episode is dropped: the one answer is the whole request's.
	alice.Send(139);
	ASSERT_TRUE(alice.WaitForPacket(Case.m_Answer.first));
	alice.Idle(std::chrono::milliseconds(100));
	EXPECT_EQ(Received(alice, {134, 135}), std::vector<tOrder>{Case.m_Answer});
}

INSTANTIATE_TEST_SUITE_P(ServerSettings, SessionsQuickMatchTest, ::testing::ValuesIn(QUICK_MATCH_CASES),
                         [](const ::testing::TestParamInfo<tQuickMatchCase>& info) { return info.param.m_szName; });

TEST_F(SessionsTest, SessionDataIsAskedForAndGoesWithItsClient)
{
	m_strGame = "rovik:iv";
	WriteResource("sessions", "lua", R"(
local held
addEventHandler('OnPlayerQuit', function(event, client, reason) print('quit ' .. client.name) end)
addCommandHandler('hold', function(command, parameters, client)
	held = getClient(0)
	rovik.joinSession(getClient(1), held)
end)
addCommandHandler('gone', function(command, parameters, client)
	for _, call in ipairs({
		function() rovik.quickMatch(held, 1, 1) end,
		function() rovik.joinSession(getClient(1), held) end,
		function() rovik.joinSession(held, getClient(1)) end,
		function() fadeCamera(held, true) end,
	}) do
		local ok, err = pcall(call)
		print('gone ' .. tostring(ok) .. ' ' .. tostring(err))
	end
	rovik.quickMatch(getClient(0), 7, 7)
	print('tried all')
end)
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"sessions\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource sessions started."));
	CGameClient alice, bob, carol;
	ASSERT_TRUE(Enter(alice, "Alice", 5));
	ASSERT_TRUE(Enter(bob, "Bob", 5));

	// Alice gives her session data; a second, short one is dropped and hers stays. Her quick match
	// answer shows both were handled; then she says which game mode and episode she plays.
	alice.Send(140, CBytes().U8(1).U8(3).U8(0xAA).U8(0xBB).U8(0xCC));
	alice.Send(140, CBytes().U8(1).U8(5).U8(0xAA));
	alice.Send(139, CBytes().U8(4));
	ASSERT_TRUE(alice.WaitForPacket(135));
	alice.Send(138, CBytes().U8(0).U8(2).U8(9));
	alice.Send(141, CBytes().U16(0));
	ASSERT_TRUE(alice.WaitForPacket(142));

	// Bob asks for hers, his own, the console's, a slot beyond the table, an empty slot, and with
	// a short request; only the first two are answered. The last asks again for his own.
	const std::vector<uint8_t> aliceData = CBytes().U16(0).U8(1).U8(3).U8(0xAA).U8(0xBB).U8(0xCC);
	const std::vector<uint8_t> bobData = CBytes().U16(1).U8(0);
	for (const std::vector<uint8_t>& request :
	     {CBytes().U16(0).Get(), CBytes().U16(1).Get(), CBytes().U16(255).Get(), CBytes().U16(300).Get(),
	      CBytes().U16(7).Get(), CBytes().U8(0).Get(), CBytes().U16(1).Get()})
		bob.Send(141, request);
	ASSERT_TRUE(WaitForCount(bob, 142, 3));
	EXPECT_EQ(Received(bob, {142}), (std::vector<tOrder>{{142, aliceData}, {142, bobData}, {142, bobData}}));

	// Told to join her, Bob takes the game mode and episode Alice last reported.
	bob.Send(7, Command("hold"));
	ASSERT_TRUE(bob.WaitForPacket(137));
	EXPECT_EQ(Orders(bob), std::vector<tOrder>{JoinOrder(9, 2, 0)});

	// Alice leaves: her data goes with her, and Carol takes her slot with a session of her own.
	alice.Disconnect(6);
	ASSERT_TRUE(alice.WaitForDisconnect());
	ASSERT_TRUE(m_Server.WaitForOutput("quit Alice"));
	ASSERT_TRUE(Enter(carol, "Carol", 5));
	bob.Send(141, CBytes().U16(0));
	ASSERT_TRUE(WaitForCount(bob, 142, 4));
	EXPECT_EQ(Received(bob, {142}).back(), (tOrder{142, CBytes().U16(0).U8(0).Get()}));

	// The script still holds Alice: orders for or about her, and a camera fade, are refused; nothing
	// meant for her reaches whoever has her slot or her connection now. Carol gets only
	// the order meant for her.
	bob.Send(7, Command("gone"));
	ASSERT_TRUE(carol.WaitForPacket(135));
	ASSERT_TRUE(m_Server.WaitForOutput("tried all"));
	EXPECT_EQ(CountOutput("gone false"), 4u);
	EXPECT_EQ(CountOutput("The client has left the server"), 4u) << m_Server.GetOutput();
	EXPECT_EQ(Orders(carol), std::vector<tOrder>{Order(135, 7, 7)});
	EXPECT_EQ(carol.Find(108), nullptr);
	EXPECT_EQ(Orders(bob), std::vector<tOrder>{JoinOrder(9, 2, 0)});

	// Bob, the member, leaves too: his slot is no longer asked about.
	bob.Disconnect(6);
	ASSERT_TRUE(bob.WaitForDisconnect());
	ASSERT_TRUE(m_Server.WaitForOutput("quit Bob"));
	carol.Send(141, CBytes().U16(1));
	carol.Send(141, CBytes().U16(0));
	ASSERT_TRUE(carol.WaitForPacket(142));
	EXPECT_EQ(Received(carol, {142}), (std::vector<tOrder>{{142, CBytes().U16(0).U8(0).Get()}}));
}
