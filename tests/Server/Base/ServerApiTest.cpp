// The server's script API in a running server: resources in Lua and JavaScript drive it, the
// test watches the log and what real game clients receive.
#include "../../Multiplayer/LocalHTTPServer.h"
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <string>

using TestClient::CBytes;
using TestClient::CGameClient;
using TestClient::CReader;

namespace
{

// Fixture over RunningServer with two decoders that turn a game client's received packets into
// strings the tests compare.
class ServerApiTest : public RunningServer
{
  protected:
	// The texts and colours of the chat packets that arrived.
	static std::vector<std::string> Chat(const CGameClient& client)
	{
		std::vector<std::string> lines;
		// Only packets with id 6 are read; each gives its text, a space and its colour as eight
		// hex digits, in arrival order.
		for (const CGameClient::tPacket& packet : client.m_Received)
		{
			if (packet.m_uiId != 6)
				continue;
			CReader reader(packet.m_Payload);
			uint32_t uiLength = reader.Get<uint32_t>();
			uint32_t uiColour = reader.Get<uint32_t>();
			// The text starts at byte 8, after the two 32-bit fields read above, and must be
			// exactly as long as the first field says.
			std::string strText(packet.m_Payload.begin() + 8, packet.m_Payload.end());
			EXPECT_EQ(strText.size(), uiLength);
			char szColour[16];
			// Upper-case and zero-padded: a colour of 5 becomes "00000005", as the JavaScript test
			// expects.
			snprintf(szColour, sizeof(szColour), "%08X", uiColour);
			lines.push_back(strText + " " + szColour);
		}
		return lines;
	}

	// The string of each packet with the id (packets 18 and 31 hold one string).
	static std::vector<std::string> Texts(const CGameClient& client, uint32_t uiId)
	{
		std::vector<std::string> texts;
		for (const CGameClient::tPacket& packet : client.m_Received)
		{
			if (packet.m_uiId == uiId)
				texts.push_back(CReader(packet.m_Payload).Str());
		}
		return texts;
	}
};

const char* const LuaApi = R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
server.name = 'Lua Server'
server.gameMode = 'Lua Mode'
server.setRule('weather', 'sunny')
server.setRule('weather', 'rainy')
say('identity', server.game, server.port, server.maxClients, server.name, server.gameMode)
say('rules', server.getRule('weather'), tostring(server.getRule('Weather')), server.getRule('Version'))
server.banIP('10.0.0.1', 0)
server.banIP('10.0.0.2')
say('bans', tostring(server.isIPBanned('10.0.0.1')), tostring(server.isIPBanned('10.0.0.2')),
	tostring(server.unbanIP('10.0.0.1')), tostring(server.unbanIP('10.0.0.1')), tostring(server.isIPBanned('10.0.0.1')))
server.unbanAllIPs()
say('cleared', tostring(server.isIPBanned('10.0.0.2')))
say('refused', tostring(pcall(server.setRule, 'only a name')))
addEventHandler('OnPlayerJoined', function(event, client)
	message('to all')
	message('to all in blue', 0xFF0000FF)
	say('not a client', select(2, pcall(messageClient, 'to you', 'Alice')), select(2, pcall(messageAllExcept, 'x', 1)))
	messageClient('just for you', client, 0x11223344)
	messageAllExcept('not for you', client)
	say('sent', tostring(triggerNetworkEvent('Welcome', nil, 7, 'two')), tostring(triggerNetworkEvent('Nope', nil, XmlElement())))
	server.name = 'Renamed'
	server.banIP('127.0.0.1', 0)
	say('banned', tostring(server.isIPBanned('127.0.0.1')))
end)
addCommandHandler('bye', function() server.shutdown() end)
)";

TEST_F(ServerApiTest, LuaScriptsMessageBanAndStopTheServer)
{
	WriteResource("api", "main.lua", LuaApi);
	ASSERT_TRUE(StartServer("<maxplayers>12</maxplayers><resources><resource src=\"api\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource api started."));
	EXPECT_EQ(CountOutput("identity 1 " + std::to_string(m_usPort) + " 12 Lua Server Lua Mode\n"), 1u);
	// Setting "weather" twice keeps the later value, "Weather" finds nothing because rule names
	// are case-sensitive, and "Version" is a rule the server sets itself.
	EXPECT_EQ(CountOutput("rules rainy nil 1.5.6\n"), 1u);
	EXPECT_EQ(CountOutput("bans true true true false false\n"), 1u);
	EXPECT_EQ(CountOutput("cleared false\n"), 1u);
	EXPECT_EQ(CountOutput("refused false\n"), 1u);

	CGameClient alice, bob;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	// "banned true" is the handler's last output, so every call before it in the handler has run.
	ASSERT_TRUE(m_Server.WaitForOutput("banned true")) << m_Server.GetOutput();
	EXPECT_EQ(CountOutput("sent true false\n"), 1u);
	// A name string and a number are both refused where a client object is required, with the same
	// text.
	EXPECT_EQ(CountOutput("not a client Expected Client for argument 2 Expected Client for argument 2\n"), 1u);
	// The test waits for the second packet 31, which it expects after the rename, before reading
	// the other packets.
	ASSERT_TRUE(alice.WaitFor([&] { return Texts(alice, 31).size() == 2; }));
	// The client of the event is a script object: messages reach it alone, or everybody but it.
	EXPECT_EQ(Chat(alice),
	          (std::vector<std::string>{"to all FF00FF00", "to all in blue FF0000FF", "just for you 11223344"}));
	// Packet 18 is expected to carry the game mode set at start, and packet 31 the name before and
	// after the rename.
	EXPECT_EQ(Texts(alice, 18), (std::vector<std::string>{"Lua Mode"}));
	EXPECT_EQ(Texts(alice, 31), (std::vector<std::string>{"Lua Server", "Renamed"}));
	const CGameClient::tPacket* pWelcome = alice.Find(11);
	ASSERT_NE(pWelcome, nullptr);
	EXPECT_EQ(pWelcome->m_ucChannel, 5);
	// The 'Welcome' call's arguments 7 and 'two' are expected in order after the event name, on
	// channel 5; the 'Nope' call with an XmlElement returned false, so one packet 11 is all that
	// arrives.
	EXPECT_EQ(pWelcome->m_Payload, CBytes().Str("Welcome").U8(2).U8(4).U32(7).U8(2).Str("two").Get());
	EXPECT_EQ(alice.CountOf(11), 1u);

	// The ban holds at the next handshake from that address, with its own reason.
	TestClient::tHandshake handshake;
	handshake.m_strNick = "Bob";
	// Bob comes from the same loopback address, so the ban set in Alice's handler refuses his
	// handshake before any packet reaches him.
	bob.Connect(m_usPort);
	bob.Send(1, handshake.Build());
	ASSERT_TRUE(bob.WaitForDisconnect());
	EXPECT_EQ(bob.m_uiReason, 7u);
	EXPECT_TRUE(bob.m_Received.empty());
	EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 revoked connection [BANNED]"));

	// A client command naming "bye", which runs the handler that calls server.shutdown.
	alice.Send(7, CBytes().U32(3).Text("bye").U32(0));
	ASSERT_TRUE(m_Server.WaitForOutput("Script requested server shutdown!"));
	// A shutdown from a script ends the process with code 0.
	EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(ServerApiTest, JavaScriptSeesTheSameApiAndTimedBansExpire)
{
	WriteResource("api", "main.js", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
server.gameMode = "JS Mode";
server.setRule("mode", "js");
say("identity", server.game, server.port === server.port, server.gameMode, server.getRule("mode"),
	server.getRule("none"));
server.banIP("10.0.0.3", 200);
server.banIP("10.0.0.4", 0);
server.banIP("10.0.0.4", 200);
say("timed", server.isIPBanned("10.0.0.3"), server.isIPBanned("10.0.0.4"), server.unbanIP("10.0.0.5"));
// Timed from Carol's join, which a loaded machine may take long to complete.
addEventHandler("OnPlayerJoined", function (event, client) {
	setTimeout(function () {
		say("expired", server.isIPBanned("10.0.0.3"), server.isIPBanned("10.0.0.4"));
		message("from JavaScript", 5);
		server.shutdown();
	}, 600);
});
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"api\"/></resources>"));
	CGameClient carol;
	ASSERT_TRUE(AdmitAndJoin(carol, "Carol"));
	ASSERT_TRUE(m_Server.WaitForOutput("Script requested server shutdown!"));
	// JavaScript's console output is matched in the Info form; getRule("none") prints nothing
	// after "js ".
	EXPECT_EQ(CountOutput(Info("identity 1 true JS Mode js ")), 1u);
	EXPECT_EQ(CountOutput(Info("timed true true false")), 1u);
	EXPECT_EQ(CountOutput(Info("expired false false")), 1u);
	EXPECT_EQ(m_Server.WaitForExit(), 0);
	// Gives the last chat packet time to arrive after the server has exited.
	carol.Idle(std::chrono::milliseconds(50));
	EXPECT_EQ(Chat(carol), (std::vector<std::string>{"from JavaScript 00000005"}));
}

// Each language calls the server's natives with wrong arguments (and null where a default may
// stand): the script sees the same error text in all three.
TEST_F(ServerApiTest, ArgumentErrorsReadAlikeInEveryLanguage)
{
	// Each pair is a call and the text the script sees, with "ok" where the call succeeds: null
	// stands for an omitted colour or ban time, yet giveWeapon refuses null as its third argument.
	ExpectSeenInEveryLanguage({
	    {"message(5)", "Expected string for argument 1"},
	    {"message()", "Expected string for argument 1"},
	    {"message(\"x\", \"red\")", "Expected integer for argument 2"},
	    {"message(\"x\", null)", "ok"},
	    {"server.setRule(1, \"a\")", "Expected string for argument 1"},
	    {"server.setRule(\"a\")", "Expected string for argument 2"},
	    {"server.getRule(true)", "Expected string for argument 1"},
	    {"server.banIP(5)", "Expected string for argument 1"},
	    {"server.banIP(\"10.9.9.9\", \"x\")", "Expected integer for argument 2"},
	    {"server.banIP(\"10.9.9.9\", null)", "ok"},
	    {"server.unbanIP(1)", "Expected string for argument 1"},
	    {"server.isIPBanned(1)", "Expected string for argument 1"},
	    {"server.name = 5", "Expected string for argument 1"},
	    {"server.gameMode = true", "Expected string for argument 1"},
	    {"findResourceByName(1)", "Expected string for argument 1"},
	    {"server.getCVar(false)", "Expected string for argument 1"},
	    {"rovik.weather = \"x\"", "Expected integer for argument 1"},
	    {"rovik.weather = 3", "ok"},
	    {"rovik.forceWeather(true)", "Expected integer for argument 1"},
	    {"ped.giveWeapon(\"x\", 1)", "Expected integer for argument 1"},
	    {"ped.giveWeapon(1)", "Expected integer for argument 2"},
	    {"ped.giveWeapon(1, 2, 3)", "Expected boolean for argument 3"},
	    {"ped.giveWeapon(1, 2, null)", "Expected boolean for argument 3"},
	    {"ped.giveWeapon(1, 2)", "ok"},
	});
}

// Both languages fetch from a local server: the body arrives in pieces as bytes, then the
// completion with libcurl's result and the HTTP code.
TEST_F(ServerApiTest, ScriptsFetchOverHttp)
{
	// Every request is answered with "fetched body", 12 bytes, which is the size the JavaScript
	// handler sums.
	TestHTTP::CLocalHTTPServer Http(TestHTTP::CLocalHTTPServer::ANSWER, "fetched body");
	// Lua sends 'x=1' as data, which the test expects to make its request a POST; JavaScript sends
	// an empty string and gets a GET.
	WriteResource("luafetch", "main.lua",
	              R"(
local body = ''
io.write('started ', tostring(httpGet(')" +
	                  Http.URL("/lua") + R"(', 'x=1', function(data) body = body .. data end,
	function(result, code) io.write('lua done ', result, ' ', code, ' ', body, '\n') io.flush() end)), '\n')
io.flush()
)");
	WriteResource("jsfetch", "main.js",
	              R"(
let size = 0;
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
say("started", httpGet(")" +
	                  Http.URL("/js") + R"(", "", function (data) { size += data.byteLength; },
	function (result, code) { say("js done", result, code, size); }));
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"luafetch\"/><resource src=\"jsfetch\"/></resources>"));
	// Result 0 is libcurl's success code, and 200 is the HTTP status.
	ASSERT_TRUE(m_Server.WaitForOutput("lua done 0 200 fetched body"));
	ASSERT_TRUE(m_Server.WaitForOutput("js done 0 200 12")) << m_Server.GetOutput();
	EXPECT_EQ(CountOutput("started true"), 2u);
	std::vector<std::string> requests = Http.Requests();
	ASSERT_EQ(requests.size(), 2u);
	// Sorting removes the arrival order, since "GET" sorts before "POST".
	std::sort(requests.begin(), requests.end());
	// rfind at position 0 is a prefix test: it returns 0 only if the request starts with that
	// line.
	EXPECT_EQ(requests[0].rfind("GET /js HTTP/1.1\r\n", 0), 0u);
	EXPECT_EQ(requests[1].rfind("POST /lua HTTP/1.1\r\n", 0), 0u);
	EXPECT_NE(requests[1].find("User-Agent: Talvex3D/1.2.0"), std::string::npos) << requests[1];
}

} // namespace
