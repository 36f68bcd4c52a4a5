#include "../../Engine/LogCapture.h"
#include "../GameClient.h"
#include "RConTestClient.h"
#include "ServiceServer.h"

#include <Server/Core/Service.h>
#include <Server/Game/RovikServer.h>
#include <Server/Services/RConServer.h>

#include <Engine/Clock.h>
#include <Engine/Context.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace
{

class RConServer : public ServiceServer
{
  protected:
	bool Start(const std::string& strPasswordKey, bool bHttpServer = false)
	{
		m_usRConPort = TestNet::FreeTcpPort();
		m_usHttpPort = TestNet::FreeTcpPort();
		m_Server.WriteFile("resources/demo/meta.xml", "<meta><file src=\"abc\" type=\"client\" /></meta>");
		m_Server.WriteFile("resources/demo/abc", "the client file");
		return StartServer(Key("rcon", "true") + Key("rconport", std::to_string(m_usRConPort)) + strPasswordKey +
		                   Key("httpserver", bHttpServer ? "true" : "false") +
		                   Key("httpport", std::to_string(m_usHttpPort)));
	}

	unsigned short m_usRConPort = 0;
	unsigned short m_usHttpPort = 0;
};

TEST_F(RConServer, WithoutAPasswordNothingRuns)
{
	ASSERT_TRUE(Start("")) << m_Server.GetOutput();
	CRConClient Client;
	ASSERT_TRUE(Client.Connect(m_usRConPort));
	EXPECT_EQ(Client.Login(""), 0);
	EXPECT_EQ(Client.Login("anything"), 0);
	ASSERT_TRUE(Client.SendPacket(1, "start demo"));
	std::optional<CRConClient::tLine> Line = Client.ReadLine();
	ASSERT_TRUE(Line);
	EXPECT_EQ(Line->m_iType, 5);
	EXPECT_EQ(Line->m_strText, "Not authenticated");
	EXPECT_EQ(m_Server.GetOutput().find("START: Resource demo started"), std::string::npos);
	// Two failed logins and a command before any login: the stranger is shown the door.
	EXPECT_TRUE(Client.WaitForClose());
}

TEST_F(RConServer, CommandsRunAsAtTheConsoleAndAnswerOnlyTheAsker)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	CRConClient Admin, Other;
	ASSERT_TRUE(Admin.Connect(m_usRConPort));
	ASSERT_TRUE(Other.Connect(m_usRConPort));
	// A command before the login does nothing.
	ASSERT_TRUE(Admin.SendPacket(1, "start demo"));
	ASSERT_TRUE(Admin.ReadLine());
	EXPECT_EQ(Admin.Login("wrong"), 0);
	EXPECT_EQ(Admin.Login("s3cret"), 1);
	EXPECT_EQ(Other.Login("s3cret"), 1);

	ASSERT_TRUE(Admin.SendPacket(1, "start demo"));
	// The resource's own start line comes too, as everything logged while the command runs.
	std::optional<CRConClient::tLine> Started = Admin.ReadLineWith("Started resource demo");
	ASSERT_TRUE(Started);
	EXPECT_EQ(Started->m_iType, 3);
	EXPECT_EQ(Started->m_strText, "Started resource demo");
	EXPECT_TRUE(m_Server.WaitForOutput("START: Resource demo started")) << m_Server.GetOutput();
	// The leading "/" is optional, as at the console.
	ASSERT_TRUE(Admin.SendPacket(1, "/start nosuch"));
	std::optional<CRConClient::tLine> Missing = Admin.ReadLineWith("nosuch");
	ASSERT_TRUE(Missing);
	EXPECT_EQ(Missing->m_iType, 5);
	EXPECT_EQ(Missing->m_strText, "Unable to find the resource nosuch!");

	ASSERT_TRUE(Admin.SendPacket(1, "frobnicate the server"));
	std::optional<CRConClient::tLine> Unknown = Admin.ReadLineWith("frobnicate");
	ASSERT_TRUE(Unknown);
	EXPECT_EQ(Unknown->m_iType, 4);
	EXPECT_EQ(Unknown->m_strText,
	          "'frobnicate' is not recognized as an internal or external command, operable program or batch file.");
	EXPECT_FALSE(Admin.ReadLine(200ms));
	// The other connection heard nothing, and the server log only the audit lines.
	EXPECT_FALSE(Other.ReadLine(200ms));
	EXPECT_TRUE(m_Server.WaitForOutput("RCon command from 127.0.0.1: frobnicate the server"));
	EXPECT_EQ(m_Server.GetOutput().find("'frobnicate' is not recognized"), std::string::npos);
	EXPECT_NE(m_Server.GetOutput().find("RCon command from 127.0.0.1: start demo"), std::string::npos);
}

const std::string UPGRADE = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A connection from szFrom that has sent strRequest (the upgrade request, say) and is not waited
// for; -1 when none.
int OpenAndSend(unsigned short usPort, const char* szFrom, const std::string& strRequest)
{
	const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in From = {}, To = {};
	From.sin_family = To.sin_family = AF_INET;
	inet_pton(AF_INET, szFrom, &From.sin_addr);
	To.sin_port = htons(usPort);
	To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (bind(iSocket, reinterpret_cast<sockaddr*>(&From), sizeof(From)) != 0 ||
	    connect(iSocket, reinterpret_cast<sockaddr*>(&To), sizeof(To)) != 0 ||
	    (!strRequest.empty() &&
	     send(iSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strRequest.size())))
	{
		close(iSocket);
		return -1;
	}
	return iSocket;
}

// The owner's login from an address that has not failed is checked and answered at once, three
// times in a row, while four hundred addresses guess, and while forty hold four upgraded
// connections each without logging in. A login sent twice before its answer is answered twice.
TEST_F(RConServer, TheOwnerGetsInDuringAFloodOfStrangers)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	auto OwnerLogsIn = [&] {
		const auto Began = std::chrono::steady_clock::now();
		CRConClient Owner;
		Owner.ConnectFrom("127.0.0.2");
		EXPECT_TRUE(Owner.Connect(m_usRConPort));
		EXPECT_EQ(Owner.Login("s3cret"), 1);
		// Before, the held connections took every worker.
		EXPECT_LT(std::chrono::steady_clock::now() - Began, 2s);
	};
	const size_t BATCH = 40;
	for (size_t iFirst = 0; iFirst < 400; iFirst += BATCH)
	{
		SCOPED_TRACE(iFirst);
		std::vector<std::unique_ptr<CRConClient>> Batch;
		for (size_t i = iFirst; i < iFirst + BATCH; i++)
		{
			Batch.push_back(std::make_unique<CRConClient>());
			Batch.back()->ConnectFrom("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
			ASSERT_TRUE(Batch.back()->Connect(m_usRConPort)) << i;
		}
		CRConClient Owner;
		Owner.ConnectFrom("127.0.0.2");
		ASSERT_TRUE(Owner.Connect(m_usRConPort));
		// The owner's login right behind the batch's guesses.
		for (std::unique_ptr<CRConClient>& pClient : Batch)
			ASSERT_TRUE(pClient->SendPacket(2, "guess"));
		const auto Began = std::chrono::steady_clock::now();
		// Before, the guesses took every check the rate allowed, and the owner was refused unchecked.
		EXPECT_EQ(Owner.Login("s3cret"), 1);
		EXPECT_LT(std::chrono::steady_clock::now() - Began, 2s);
		for (std::unique_ptr<CRConClient>& pClient : Batch)
		{
			std::optional<TestNet::tFrame> Frame = pClient->ReadFrame();
			ASSERT_TRUE(Frame);
			ASSERT_EQ(Frame->m_Payload.size(), 9u);
			ASSERT_EQ(Frame->m_Payload[8], 0);
		}
	}

	std::vector<int> Held;
	for (int iAddress = 0; iAddress < 40; iAddress++)
		for (size_t i = 0; i < Talvex3D::CRConServer::MAX_CONNECTIONS_PER_ADDRESS; i++)
			Held.push_back(OpenAndSend(m_usRConPort, ("127.0.4." + std::to_string(iAddress + 1)).c_str(), UPGRADE));
	ASSERT_EQ(std::count(Held.begin(), Held.end(), -1), 0);
	for (int i = 0; i < 3; i++)
	{
		SCOPED_TRACE(i);
		OwnerLogsIn();
	}
	for (int iSocket : Held)
		close(iSocket);

	CRConClient Twice;
	ASSERT_TRUE(Twice.Connect(m_usRConPort));
	ASSERT_TRUE(Twice.SendPacket(2, "s3cret"));
	ASSERT_TRUE(Twice.SendPacket(2, "s3cret"));
	for (int i = 0; i < 2; i++)
	{
		std::optional<TestNet::tFrame> Frame = Twice.ReadFrame();
		ASSERT_TRUE(Frame);
		ASSERT_EQ(Frame->m_Payload.size(), 9u);
		EXPECT_EQ(Frame->m_Payload[8], 1) << i;
	}
}

// Stopping waits on no connection of the file server or the console: idle ones, upgraded ones and
// downloads under way end at once.
TEST_F(RConServer, StoppingIsQuickWithConnectionsOpen)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"), true)) << m_Server.GetOutput();
	CRConClient Admin, Stranger;
	ASSERT_TRUE(Admin.Connect(m_usRConPort));
	ASSERT_EQ(Admin.Login("s3cret"), 1);
	ASSERT_TRUE(Stranger.Connect(m_usRConPort));
	// Connections that have sent nothing, or half a request.
	std::vector<int> Idle;
	for (unsigned short usPort : {m_usHttpPort, m_usRConPort})
		for (const char* szRequest : {"", "", "GET /sig HTTP/1.1\r\n"})
			Idle.push_back(OpenAndSend(usPort, "127.0.0.3", szRequest));
	ASSERT_EQ(std::count(Idle.begin(), Idle.end(), -1), 0);
	ASSERT_TRUE(WaitUntilTaken(m_usHttpPort, {Idle.begin(), Idle.begin() + 3}));
	ASSERT_TRUE(WaitUntilTaken(m_usRConPort, {Idle.begin() + 3, Idle.end()}));
	const auto Asked = std::chrono::steady_clock::now();
	m_Server.Signal(SIGTERM);
	EXPECT_EQ(m_Server.WaitForExit(), 0);
	// Before, each server's workers took up to two seconds to notice.
	EXPECT_LT(std::chrono::steady_clock::now() - Asked, 1500ms);
	for (int iSocket : Idle)
		close(iSocket);
}

TEST_F(RConServer, WhatScriptsPrintWhileACommandRunsReachesTheAsker)
{
	m_Server.WriteFile("resources/talk/meta.xml", "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" />"
	                                              "<script src=\"main.js\" type=\"server\" language=\"javascript\" />"
	                                              "<script src=\"main.nut\" type=\"server\" language=\"squirrel\" />"
	                                              "</meta>");
	m_Server.WriteFile(
	    "resources/talk/main.lua",
	    "addCommandHandler('luatalk', function(command, parameters) print('lua says', parameters) end)\n");
	m_Server.WriteFile(
	    "resources/talk/main.js",
	    "addCommandHandler('jstalk', function(command, parameters) { console.log('js says ' + parameters); "
	    "});\n");
	m_Server.WriteFile("resources/talk/main.nut",
	                   "addCommandHandler(\"sqtalk\", function(command, parameters, client) { "
	                   "print(\"squirrel says \" + parameters); });\n");
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret") + "<resources><resource src=\"talk\"/></resources>"))
	    << m_Server.GetOutput();
	CRConClient Admin, Other;
	ASSERT_TRUE(Admin.Connect(m_usRConPort));
	ASSERT_TRUE(Other.Connect(m_usRConPort));
	ASSERT_EQ(Admin.Login("s3cret"), 1);
	ASSERT_EQ(Other.Login("s3cret"), 1);
	const std::pair<const char*, const char*> Cases[] = {
	    {"luatalk one", "lua says\tone"},
	    {"jstalk two", "js says two"},
	    {"sqtalk three", "squirrel says three"},
	    {"say four", "Console: four"},
	};
	for (const auto& [szCommand, szLine] : Cases)
	{
		SCOPED_TRACE(szCommand);
		ASSERT_TRUE(Admin.SendPacket(1, szCommand));
		std::optional<CRConClient::tLine> Line = Admin.ReadLine();
		ASSERT_TRUE(Line);
		EXPECT_EQ(Line->m_iType, 3);
		EXPECT_EQ(Line->m_strText, szLine);
		// Printed where it always is, too.
		EXPECT_TRUE(m_Server.WaitForOutput(std::string(szLine) + "\n"));
	}
	EXPECT_FALSE(Admin.ReadLine(200ms));
	EXPECT_FALSE(Other.ReadLine(200ms));
}

// A frame whose header declares a gigabyte is ended once a little more than the largest message has
// come, logged in or not: the server does not hold whatever the sender streams into it.
TEST_F(RConServer, AnOverlongFrameEndsItsConnection)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	for (bool bLogIn : {false, true})
	{
		SCOPED_TRACE(bLogIn);
		CRConClient Client;
		ASSERT_TRUE(Client.Connect(m_usRConPort));
		if (bLogIn)
		{
			ASSERT_EQ(Client.Login("s3cret"), 1);
		}
		// A masked binary frame of 1 GB (64-bit length), then zeros for as long as the server takes them.
		const std::vector<uint8_t> Header = {0x82, 0xFF, 0, 0, 0, 0, 0x40, 0, 0, 0, 1, 2, 3, 4};
		ASSERT_TRUE(Client.SendAll(Header.data(), Header.size()));
		const std::vector<uint8_t> Chunk(1 << 20);
		size_t iSent = 0;
		// Paced at about 100 MB/s: the server looks once a frame, and a loaded machine may not run
		// its frame for a while, which an unpaced loopback sender would fill with hundreds of MB.
		while (iSent < (512u << 20) && Client.SendAll(Chunk.data(), Chunk.size()))
		{
			iSent += Chunk.size();
			std::this_thread::sleep_for(10ms);
		}
		// Before, the server took all of it (and would have taken the whole gigabyte); now it ends
		// the connection within a frame or two of the largest message.
		EXPECT_LT(iSent, 512u << 20);
		EXPECT_TRUE(Client.WaitForClose());
	}
	// The console still works.
	CRConClient Owner;
	ASSERT_TRUE(Owner.Connect(m_usRConPort));
	EXPECT_EQ(Owner.Login("s3cret"), 1);
}

// Connections that never send their request hold the console's workers no more than the file
// server's: the owner gets in at once beside more of them than there are workers.
TEST_F(RConServer, IdleConnectionsDoNotLockTheOwnerOut)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	std::vector<int> Idle;
	for (int i = 0; i < 70; i++)
	{
		Idle.push_back(socket(AF_INET, SOCK_STREAM, 0));
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(m_usRConPort);
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		ASSERT_EQ(connect(Idle.back(), reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
	}
	ASSERT_TRUE(WaitUntilTaken(m_usRConPort, Idle));
	const auto Start = std::chrono::steady_clock::now();
	CRConClient Owner;
	ASSERT_TRUE(Owner.Connect(m_usRConPort));
	EXPECT_EQ(Owner.Login("s3cret"), 1);
	// Before, the owner waited for the idle ones' request timeout (5 s).
	EXPECT_LT(std::chrono::steady_clock::now() - Start, 3s);
	for (int iSocket : Idle)
		close(iSocket);
}

TEST_F(RConServer, PasswordChecksDoNotHoldUpTheFrame)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	CRConClient Admin;
	ASSERT_TRUE(Admin.Connect(m_usRConPort));
	ASSERT_EQ(Admin.Login("s3cret"), 1);
	// Sixty wrong passwords from twenty addresses at once: checked one by one on the main thread
	// they would hold every frame for seconds.
	std::vector<std::unique_ptr<CRConClient>> Guessers;
	for (int i = 0; i < 20; i++)
	{
		Guessers.push_back(std::make_unique<CRConClient>());
		Guessers.back()->ConnectFrom("127.0.1." + std::to_string(i + 1));
		ASSERT_TRUE(Guessers.back()->Connect(m_usRConPort));
	}
	for (std::unique_ptr<CRConClient>& pGuesser : Guessers)
		for (int i = 0; i < 3; i++)
			ASSERT_TRUE(pGuesser->SendPacket(2, "guess" + std::to_string(i)));
	const auto Sent = std::chrono::steady_clock::now();
	ASSERT_TRUE(Admin.SendPacket(1, "say still here"));
	ASSERT_TRUE(Admin.ReadLineWith("Console: still here"));
	EXPECT_LT(std::chrono::steady_clock::now() - Sent, 2s);
	// Every guess is answered, and refused.
	for (std::unique_ptr<CRConClient>& pGuesser : Guessers)
	{
		for (int i = 0; i < 3; i++)
		{
			std::optional<TestNet::tFrame> Frame = pGuesser->ReadFrame();
			ASSERT_TRUE(Frame);
			ASSERT_EQ(Frame->m_Payload.size(), 9u);
			EXPECT_EQ(Frame->m_Payload[8], 0);
		}
	}
}

TEST_F(RConServer, ThePortServesFilesOnlyWithTheHttpServer)
{
	ASSERT_TRUE(Start(Key("rconpassword", "s3cret"))) << m_Server.GetOutput();
	EXPECT_EQ(TestNet::CurlGet(m_usRConPort, "/sig").m_strBody, "TRMP");
	EXPECT_EQ(TestNet::CurlGet(m_usRConPort, "/resources/demo/meta.xml").m_iStatus, 404);
	// An oversized message ends that connection; the console goes on.
	CRConClient Big;
	ASSERT_TRUE(Big.Connect(m_usRConPort));
	Big.SendBinary(std::vector<uint8_t>(200 * 1024, 0x86));
	EXPECT_TRUE(Big.WaitForClose());
	CRConClient Admin;
	ASSERT_TRUE(Admin.Connect(m_usRConPort));
	EXPECT_EQ(Admin.Login("s3cret"), 1);
}

TEST(RConServerWithHttp, ThePortServesTheDocumentTreeWhenTheHttpServerIsOn)
{
	CServerProcess Server;
	const unsigned short usRConPort = TestNet::FreeTcpPort();
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	Server.WriteFile("htdocs/hello.txt", "served");
	Server.WriteFile("server.xml",
	                 "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip><rcon>true</rcon>"
	                 "<rconport>" +
	                     std::to_string(usRConPort) + "</rconport><httpport>" + std::to_string(usHttpPort) +
	                     "</httpport></server>");
	ASSERT_TRUE(Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	EXPECT_EQ(TestNet::CurlGet(usRConPort, "/hello.txt").m_strBody, "served");
	EXPECT_EQ(TestNet::CurlGet(usHttpPort, "/hello.txt").m_strBody, "served");
}

} // namespace

namespace
{

TEST(RConServerSwitch, TheRuntimeSwitchOpensAndClosesThePort)
{
	Talvex3D::Context TestContext;
	Talvex3D::CRovikServer Server(&TestContext);
	const unsigned short usRConPort = TestNet::FreeTcpPort();
	Server.SetSetting("port", "0");
	Server.SetSetting("bindip", "127.0.0.1");
	Server.SetSetting("httpserver", "false");
	Server.SetSetting("rconport", std::to_string(usRConPort).c_str());
	Talvex3D::Testing::CLogCapture Capture;
	ASSERT_TRUE(Server.StartServer());
	Talvex3D::CService* pConsole = Server.GetFrame().Get("remote console");
	ASSERT_NE(pConsole, nullptr);
	EXPECT_EQ(TestNet::CurlGet(usRConPort, "/sig").m_iStatus, 0);

	const std::pair<const char*, int> Steps[] = {{"1", 200}, {"0", 0}, {"true", 200}, {"false", 0}};
	for (const auto& [szValue, iStatus] : Steps)
	{
		SCOPED_TRACE(szValue);
		EXPECT_TRUE(Server.GetConfig().Apply("rcon", szValue));
		pConsole->Pulse();
		EXPECT_EQ(TestNet::CurlGet(usRConPort, "/sig").m_iStatus, iStatus);
	}
	const std::string strLog = Capture.Take();
	EXPECT_NE(strLog.find("The RCon server is listening on port " + std::to_string(usRConPort)), std::string::npos)
	    << strLog;
	EXPECT_NE(strLog.find("The RCon server has stopped"), std::string::npos) << strLog;
}

} // namespace

namespace
{

using Talvex3D::CRConServer;

// The remote console of a server object in this process, on a clock that the test moves: its
// deadlines and windows come when the test advances the clock, however loaded the machine. A
// thread pulses the console as the frame would.
class RConServerOnAManualClock : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		m_usRConPort = TestNet::FreeTcpPort();
		m_Server.SetSetting("port", "0");
		m_Server.SetSetting("bindip", "127.0.0.1");
		m_Server.SetSetting("httpserver", "false");
		m_Server.SetSetting("rcon", "true");
		m_Server.SetSetting("rconport", std::to_string(m_usRConPort).c_str());
		ASSERT_TRUE(m_Server.GetIdentity().SetRConPassword("s3cret"));
		ASSERT_TRUE(m_Server.StartServer());
		Talvex3D::CService* pConsole = m_Server.GetFrame().Get("remote console");
		ASSERT_NE(pConsole, nullptr);
		m_Pump = std::thread([this, pConsole] {
			while (!m_bStop)
			{
				pConsole->Pulse();
				m_iPulses++;
				std::this_thread::sleep_for(1ms);
			}
		});
	}
	void TearDown() override
	{
		m_bStop = true;
		if (m_Pump.joinable())
			m_Pump.join();
	}

	// Returns once the console has had two whole pulses: what the clock's new time brings is done.
	void Settle()
	{
		const size_t iFrom = m_iPulses;
		const auto End = std::chrono::steady_clock::now() + 15s;
		while (m_iPulses < iFrom + 2 && std::chrono::steady_clock::now() < End)
			std::this_thread::sleep_for(1ms);
		ASSERT_GE(m_iPulses, iFrom + 2);
	}

	int LoginFrom(const std::string& strFrom, const std::string& strPassword)
	{
		CRConClient Client;
		Client.ConnectFrom(strFrom);
		return Client.Connect(m_usRConPort) ? Client.Login(strPassword) : -1;
	}

	// Nothing has come on the connection, neither a close frame nor its end. (Nothing is sent to
	// find out: bytes in flight when the clock has jumped past the slow-reader window would look
	// like a reader that takes nothing in.)
	static bool IsOpen(CRConClient& Client)
	{
		return !Client.ReadFrame(20ms) && !Client.WaitForEnd(0ms);
	}

	Talvex3D::Context m_Context;
	Talvex3D::CManualClock m_Clock;
	Talvex3D::CRovikServer m_Server{&m_Context, m_Clock};
	unsigned short m_usRConPort = 0;
	std::thread m_Pump;
	std::atomic<bool> m_bStop = false;
	std::atomic<size_t> m_iPulses = 0;
};

TEST_F(RConServerOnAManualClock, FailedLoginsAreLimitedForAMinute)
{
	// Three failures close the connection.
	CRConClient First;
	ASSERT_TRUE(First.Connect(m_usRConPort));
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(First.Login("guess" + std::to_string(i)), 0);
	EXPECT_TRUE(First.WaitForClose());

	// Ten failures from one address within the minute: even the right password is refused, until
	// the minute from the first failure has passed.
	int iFailures = 3;
	while (iFailures < 10)
	{
		CRConClient Guesser;
		ASSERT_TRUE(Guesser.Connect(m_usRConPort));
		for (int i = 0; i < 3 && iFailures < 10; i++, iFailures++)
			EXPECT_EQ(Guesser.Login("guess"), 0);
	}
	EXPECT_EQ(LoginFrom("127.0.0.1", "s3cret"), 0);
	m_Clock.Advance(CRConServer::FAILURE_WINDOW_MS - 1);
	EXPECT_EQ(LoginFrom("127.0.0.1", "s3cret"), 0);
	m_Clock.Advance(1);
	EXPECT_EQ(LoginFrom("127.0.0.1", "s3cret"), 1);
}

// The console remembers the failures of a bounded number of addresses: a flood of new ones makes it
// forget the address that tried least recently, while one that keeps trying stays limited.
TEST_F(RConServerOnAManualClock, AFloodOfNewAddressesForgetsOnlyTheQuietOnes)
{
	// Ten failures each, three to a connection: both are limited.
	const std::string strQuiet = "127.0.2.1", strPersistent = "127.0.2.2";
	for (const std::string& strFrom : {strQuiet, strPersistent})
	{
		for (int iFailures = 0; iFailures < 10;)
		{
			CRConClient Guesser;
			Guesser.ConnectFrom(strFrom);
			ASSERT_TRUE(Guesser.Connect(m_usRConPort));
			for (int i = 0; i < 3 && iFailures < 10; i++, iFailures++)
				ASSERT_EQ(Guesser.Login("guess"), 0);
		}
	}
	// More new addresses than the console remembers fail once each, forty at a time; the persistent
	// address tries again now and then. The clock stands still: all of it within the failures' window.
	const size_t iFlood = CRConServer::MAX_TRACKED_ADDRESSES + 200;
	const size_t BATCH = 40;
	for (size_t iFirst = 0; iFirst < iFlood; iFirst += BATCH)
	{
		std::vector<std::unique_ptr<CRConClient>> Batch;
		for (size_t i = iFirst; i < std::min(iFirst + BATCH, iFlood); i++)
		{
			Batch.push_back(std::make_unique<CRConClient>());
			Batch.back()->ConnectFrom("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
			ASSERT_TRUE(Batch.back()->Connect(m_usRConPort)) << i;
			ASSERT_TRUE(Batch.back()->SendPacket(2, "guess"));
		}
		for (std::unique_ptr<CRConClient>& pClient : Batch)
		{
			std::optional<TestNet::tFrame> Frame = pClient->ReadFrame();
			ASSERT_TRUE(Frame);
			ASSERT_EQ(Frame->m_Payload.size(), 9u);
			ASSERT_EQ(Frame->m_Payload[8], 0);
		}
		if (iFirst % (10 * BATCH) == 0)
		{
			ASSERT_EQ(LoginFrom(strPersistent, "s3cret"), 0) << iFirst;
		}
	}
	// A check for the owner's login comes back at the rate of checks.
	m_Clock.Advance(600);
	EXPECT_EQ(LoginFrom(strQuiet, "s3cret"), 1);
	EXPECT_EQ(LoginFrom(strPersistent, "s3cret"), 0);
}

// Connections that never log in are let in four to an address and sent away at the login deadline,
// not a moment before; a logged-in one stays, and the owner gets in from anywhere all along.
TEST_F(RConServerOnAManualClock, StrangersCannotHoldTheConsole)
{
	// Fifty connections that never log in: four of one address are let in, the rest refused.
	std::vector<std::unique_ptr<CRConClient>> Idle;
	std::vector<CRConClient*> Upgraded;
	for (int i = 0; i < 50; i++)
	{
		Idle.push_back(std::make_unique<CRConClient>());
		if (Idle.back()->Connect(m_usRConPort))
			Upgraded.push_back(Idle.back().get());
	}
	EXPECT_EQ(Upgraded.size(), 4u);
	// Another address is not held up by them.
	CRConClient Elsewhere;
	Elsewhere.ConnectFrom("127.0.0.2");
	ASSERT_TRUE(Elsewhere.Connect(m_usRConPort));
	EXPECT_EQ(Elsewhere.Login("s3cret"), 1);

	m_Clock.Advance(CRConServer::LOGIN_DEADLINE_MS - 1);
	Settle();
	for (CRConClient* pClient : Upgraded)
		EXPECT_TRUE(IsOpen(*pClient));
	// The silent ones are sent away at the login deadline, and their connections end.
	m_Clock.Advance(1);
	for (std::unique_ptr<CRConClient>& pClient : Idle)
		EXPECT_TRUE(pClient->WaitForEnd(15s));
	EXPECT_TRUE(IsOpen(Elsewhere));
	CRConClient Owner;
	ASSERT_TRUE(Owner.Connect(m_usRConPort));
	EXPECT_EQ(Owner.Login("s3cret"), 1);
	ASSERT_TRUE(Owner.SendPacket(1, "say here"));
	EXPECT_TRUE(Owner.ReadLineWith("Console: here"));
}

// A connection that never even sends its request is dropped too, well before a minute: that
// deadline is civetweb's request time-out (5 s of real time), not the console's clock.
TEST_F(RConServerOnAManualClock, AConnectionThatNeverSendsItsRequestIsDropped)
{
	int iSocket = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(m_usRConPort);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
	timeval Timeout = {20, 0};
	setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
	char cByte;
	EXPECT_EQ(recv(iSocket, &cByte, 1, 0), 0);
	close(iSocket);
}

// Strangers that send pings and never read the pongs (nor anything else) are sent away without the
// server ever waiting on them: the console's commands are answered at once all along, the login
// deadline included.
TEST_F(RConServerOnAManualClock, ClientsThatStopReadingDoNotStallTheServer)
{
	std::vector<std::unique_ptr<CRConClient>> Deaf;
	// Masked pings with the largest control payload.
	std::vector<uint8_t> Ping = {0x89, 0x80 | 125, 0, 0, 0, 0};
	Ping.resize(Ping.size() + 125, 'x');
	for (const char* szFrom : {"127.0.0.2", "127.0.0.3"})
	{
		Deaf.push_back(std::make_unique<CRConClient>());
		Deaf.back()->ConnectFrom(szFrom);
		Deaf.back()->SetReceiveWindow(4096);
		ASSERT_TRUE(Deaf.back()->Connect(m_usRConPort));
		Deaf.back()->SendWhileTaken(Ping, 200000);
	}
	auto Say = [&](CRConClient& Owner, int i) {
		const auto Asked = std::chrono::steady_clock::now();
		ASSERT_TRUE(Owner.SendPacket(1, "say ping " + std::to_string(i)));
		// Before, a close of a deaf client waited on it for tens of seconds, and the frame with it.
		ASSERT_TRUE(Owner.ReadLineWith("Console: ping " + std::to_string(i), 4s)) << i;
		EXPECT_LT(std::chrono::steady_clock::now() - Asked, 2s) << i;
	};
	{
		CRConClient Owner;
		ASSERT_TRUE(Owner.Connect(m_usRConPort));
		ASSERT_EQ(Owner.Login("s3cret"), 1);
		for (int i = 0; i < 3; i++)
			Say(Owner, i);
	}
	// The strangers' login deadline: the console closes them in its next pulse, and pulses on.
	// (The owner comes back after it: a connection with bytes in flight when the clock jumps
	// past the slow-reader window would be taken for a slow reader.)
	m_Clock.Advance(CRConServer::LOGIN_DEADLINE_MS);
	const auto Advanced = std::chrono::steady_clock::now();
	Settle();
	EXPECT_LT(std::chrono::steady_clock::now() - Advanced, 2s);
	CRConClient Owner;
	ASSERT_TRUE(Owner.Connect(m_usRConPort));
	ASSERT_EQ(Owner.Login("s3cret"), 1);
	for (int i = 3; i < 6; i++)
		Say(Owner, i);
	for (std::unique_ptr<CRConClient>& pClient : Deaf)
		EXPECT_TRUE(pClient->WaitForEnd(30s));
	Say(Owner, 6);
}

} // namespace
