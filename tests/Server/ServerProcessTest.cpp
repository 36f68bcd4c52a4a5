// The built server, started as a process: what it prints, whether it listens, how it stops.

#include "ServerProcess.h"

#include <enet/enet.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <regex>

using namespace std::chrono_literals;

namespace
{

// A configuration on a port the system chooses, so that tests never collide (and so without the
// file server, whose port is fixed).
std::string Config(const std::string& strExtra = "", const std::string& strGame = "rovik:iii")
{
	return "<server>\n"
	       "\t<game>" +
	       strGame +
	       "</game>\n"
	       "\t<port>0</port>\n"
	       "\t<bindip>127.0.0.1</bindip>\n"
	       "\t<httpserver>false</httpserver>\n"
	       "\t<servername>Test server</servername>\n" +
	       strExtra + "</server>\n";
}

// The port from "Server is now listening on port %hu max players %d...".
int ListeningPort(const std::string& strOutput)
{
	std::smatch Match;
	std::regex Pattern("Server is now listening on port ([0-9]+) max players ([0-9]+)\\.\\.\\.");
	if (!std::regex_search(strOutput, Match, Pattern))
		return -1;
	return std::stoi(Match[1]);
}

// Connects a real ENet client host to the port; true once the connection is established.
bool ConnectClient(int iPort)
{
	static const int s_iInitialised = enet_initialize();
	if (s_iInitialised != 0)
		return false;
	ENetHost* pHost = enet_host_create(nullptr, 1, 2, 0, 0);
	if (pHost == nullptr)
		return false;
	ENetAddress Address{};
	enet_address_set_host(&Address, "127.0.0.1");
	Address.port = static_cast<enet_uint16>(iPort);
	bool bConnected = false;
	// The server's transport uses the range coder; so must its clients.
	enet_host_compress_with_range_coder(pHost);
	ENetPeer* pPeer = enet_host_connect(pHost, &Address, 2, 0);
	auto End = std::chrono::steady_clock::now() + 5s;
	ENetEvent Event;
	while (pPeer != nullptr && !bConnected && std::chrono::steady_clock::now() < End)
	{
		if (enet_host_service(pHost, &Event, 50) > 0 && Event.type == ENET_EVENT_TYPE_CONNECT)
			bConnected = true;
	}
	if (bConnected)
	{
		enet_peer_disconnect_now(pPeer, 0);
		enet_host_flush(pHost);
	}
	enet_host_destroy(pHost);
	return bConnected;
}

} // namespace

TEST(ServerProcessTest, StartsListensRunsCommandLineAndStopsOnInterrupt)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config());
	// A line without "/" is chat, and without a client nobody speaks. The last line has no line
	// feed, so it is not run.
	Server.WriteFile("commandline.txt", "just chat\n/firstcommand\r\n/secondcommand");
	ASSERT_TRUE(Server.Start({"-noinput"}));

	ASSERT_TRUE(Server.WaitForOutput("Server is now listening on port")) << Server.GetOutput();
	std::string strOutput = Server.GetOutput();
	EXPECT_NE(strOutput.find("Server is starting..."), std::string::npos);
	int iPort = ListeningPort(strOutput);
	ASSERT_GT(iPort, 0) << strOutput;
	EXPECT_NE(strOutput.find("max players 32..."), std::string::npos);
	EXPECT_TRUE(ConnectClient(iPort));

	ASSERT_TRUE(Server.WaitForOutput(
	    "'firstcommand' is not recognized as an internal or external command, operable program or batch file."))
	    << Server.GetOutput();

	// An interrupt stops the server in order.
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
	strOutput = Server.GetOutput();
	EXPECT_NE(strOutput.find("Server shutting down..."), std::string::npos) << strOutput;
	EXPECT_EQ(strOutput.find("secondcommand"), std::string::npos);
	EXPECT_EQ(strOutput.find("just chat"), std::string::npos);
	EXPECT_EQ(strOutput.find("'say'"), std::string::npos);
	// Nothing was logged to a file: no logpath.
	EXPECT_FALSE(std::filesystem::exists(Server.GetDirectory() / "ServerLog.log"));
}

TEST(ServerProcessTest, CommandLineFileRefusesABadLineAlone)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config());
	// A Latin-1 byte, a stray continuation byte; a UTF-8 character is fine.
	Server.WriteFile("commandline.txt", "/alpha\n/b\xE9ta\n/gam\x80ma\n/d\xC3\xA9lta\n/omega\n");
	ASSERT_TRUE(Server.Start({"-noinput"}));
	ASSERT_TRUE(Server.WaitForOutput("'omega' is not recognized")) << Server.GetOutput();
	const std::string strOutput = Server.GetOutput();
	EXPECT_NE(strOutput.find("'alpha' is not recognized"), std::string::npos);
	EXPECT_NE(strOutput.find("'d\xE9lta' is not recognized"), std::string::npos) << strOutput;
	EXPECT_NE(strOutput.find("commandline.txt: line 2 is not UTF-8 text and was skipped"), std::string::npos);
	EXPECT_NE(strOutput.find("commandline.txt: line 3 is not UTF-8 text and was skipped"), std::string::npos);
	EXPECT_EQ(strOutput.find("'b"), std::string::npos);
	EXPECT_EQ(strOutput.find("'gam"), std::string::npos);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

TEST(ServerProcessTest, CommandLineOverridesTheConfiguration)
{
	CServerProcess Server;
	Server.WriteFile("other.xml", Config("\t<maxplayers>20</maxplayers>\n"));
	ASSERT_TRUE(Server.Start({"-CONFIG", "other.xml", "-maxplayers", "100", "-noinput"}));
	ASSERT_TRUE(Server.WaitForOutput("Server is now listening on port")) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("max players 100..."), std::string::npos) << Server.GetOutput();
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

TEST(ServerProcessTest, ResourcesStartFromTheConfigurationAndTheCommandLineFile)
{
	CServerProcess Server;
	const char* szMeta = "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>";
	Server.WriteFile("resources/alpha/meta.xml", szMeta);
	Server.WriteFile("resources/alpha/main.lua",
	                 "addEventHandler('OnServerStart', function() io.write('alpha saw the start\\n') io.flush() end)\n"
	                 "addCommandHandler('ping', function(command, parameters) io.write('pong ' .. parameters .. "
	                 "'\\n') io.flush() end)\n");
	Server.WriteFile("resources/beta/meta.xml", szMeta);
	Server.WriteFile("resources/beta/main.lua", "-- nothing to do\n");
	Server.WriteFile("resources/broken/meta.xml", szMeta);
	Server.WriteFile("resources/broken/main.lua", "this is not Lua\n");
	Server.WriteFile("server.xml", Config("\t<resources>\n\t\t<resource src=\"alpha\" />\n\t\t<resource "
	                                      "src=\"missing\" />\n\t\t<resource src=\"broken\" />\n\t</resources>\n"));
	Server.WriteFile("commandline.txt", "/start beta\n/ping from the file\n");
	ASSERT_TRUE(Server.Start());

	ASSERT_TRUE(Server.WaitForOutput("pong from the file")) << Server.GetOutput();
	std::string strOutput = Server.GetOutput();
	EXPECT_NE(strOutput.find("Starting resources..."), std::string::npos);
	EXPECT_NE(strOutput.find("START: Resource alpha started."), std::string::npos);
	EXPECT_NE(strOutput.find("Error loading resource missing: resource not found!"), std::string::npos);
	EXPECT_NE(strOutput.find("Error loading resource broken!"), std::string::npos) << strOutput;
	EXPECT_NE(strOutput.find("\n1/3 Resources loaded, 2 failed\n"), std::string::npos) << strOutput;
	// Piped output is plain text.
	EXPECT_EQ(strOutput.find("\033["), std::string::npos) << strOutput;
	EXPECT_NE(strOutput.find("alpha saw the start"), std::string::npos);
	EXPECT_LT(strOutput.find("Resources loaded"), strOutput.find("alpha saw the start"));
	EXPECT_NE(strOutput.find("START: Resource beta started."), std::string::npos);

	// The resource commands and the script's command at the console.
	Server.WriteInput("ping from the console\n");
	ASSERT_TRUE(Server.WaitForOutput("pong from the console")) << Server.GetOutput();
	Server.WriteInput("stop alpha\n");
	ASSERT_TRUE(Server.WaitForOutput("STOP: Resource alpha stopped.")) << Server.GetOutput();

	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
	strOutput = Server.GetOutput();
	EXPECT_LT(strOutput.find("Server shutting down..."), strOutput.find("STOP: Resource beta stopped.")) << strOutput;
}

TEST(ServerProcessTest, NoResourcesElement)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config());
	ASSERT_TRUE(Server.Start({"-noinput"}));
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("\n0/0 Resources loaded, 0 failed\n"), std::string::npos);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

TEST(ServerProcessTest, ConsoleLinesRunAndQuitStops)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config());
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Server is now listening on port")) << Server.GetOutput();

	Server.WriteInput("bogus with parameters\n");
	ASSERT_TRUE(Server.WaitForOutput("'bogus' is not recognized")) << Server.GetOutput();

	// The console client "Console" chats.
	Server.WriteInput("say hello there\r\n");
	ASSERT_TRUE(Server.WaitForOutput("Console: hello there\n")) << Server.GetOutput();

	// A line longer than 255 characters is refused whole: its tail ("quit") must not run.
	Server.WriteInput(std::string(300, 'x') + "quit\n");
	Server.WriteInput("probe\n");
	ASSERT_TRUE(Server.WaitForOutput("'probe' is not recognized")) << Server.GetOutput();
	EXPECT_EQ(Server.GetOutput().find("shutting down"), std::string::npos);
	EXPECT_EQ(Server.GetOutput().find("'xxxx"), std::string::npos);

	Server.WriteInput("quit\n");
	EXPECT_EQ(Server.WaitForExit(), 0);
	EXPECT_NE(Server.GetOutput().find("Server shutting down..."), std::string::npos);
}

TEST(ServerProcessTest, ClosedInputDoesNotSpin)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config());
	ASSERT_TRUE(Server.Start({}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(Server.WaitForOutput("Server is now listening on port")) << Server.GetOutput();
	double dBefore = Server.GetCPUSeconds();
	std::this_thread::sleep_for(1500ms);
	double dUsed = Server.GetCPUSeconds() - dBefore;
	// The frame loop sleeps 5 ms a frame; a thread that retried its read without pause would
	// use a whole core.
	EXPECT_LT(dUsed, 0.5) << dUsed;
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

TEST(ServerProcessTest, LogFileUnderLogPath)
{
	CServerProcess Server;
	Server.WriteFile("server.xml", Config("\t<logpath>logs</logpath>\n\t<logtimestamp>T%Y</logtimestamp>\n"));
	std::filesystem::create_directory(Server.GetDirectory() / "logs");
	ASSERT_TRUE(Server.Start({"-noinput"}));
	ASSERT_TRUE(Server.WaitForOutput("Server is now listening on port")) << Server.GetOutput();
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
	std::string strLog = Server.ReadFile("logs/ServerLog.log");
	EXPECT_EQ(strLog.rfind("\xEF\xBB\xBF", 0), 0u);
	EXPECT_NE(strLog.find("Logging Started"), std::string::npos);
	EXPECT_TRUE(std::regex_search(strLog, std::regex("\r\n<T[0-9]{4}> \\[INFO\\]    Server is starting\\.\\.\\.\r\n")))
	    << strLog;
	EXPECT_NE(strLog.find("[INFO]    Server shutting down...\r\n"), std::string::npos) << strLog;
	EXPECT_NE(strLog.find("Logging Ended"), std::string::npos);
}

TEST(ServerProcessTest, FailedStartWithoutATerminalExitsWithOneAtOnce)
{
	struct tCase
	{
		const char* m_szName;
		std::optional<std::string> m_strConfig; // none: no server.xml at all
		const char* m_szMessage;
		std::vector<std::string> m_Arguments = {};
	};
	const tCase Cases[] = {
	    {"missing", std::nullopt, "I can't start because server.xml doesn't exist..."},
	    {"unparsable", std::string("this is no document"), "I can't start because server.xml failed to parse..."},
	    {"brakka", Config("", "brakka"), "Failed to load vehicle colours!"},
	    {"unknown game", Config("", "rovik:v"), "Failed to load vehicle colours!"},
	    {"no players", Config("\t<maxplayers>0</maxplayers>\n"), "The max players should at least be 1!"},
	    {"too many players", Config("\t<maxplayers>128</maxplayers>\n"),
	     "The max players should not be set to anything more than 127!"},
	    {"same ports", Config("\t<rcon>1</rcon>\n\t<rconport>22010</rconport>\n\t<httpport>22010</httpport>\n"),
	     "The rconport and httpport cannot match!"},
	    {"port not a number", Config("\t<httpport>abc</httpport>\n"), "The httpport should be a number, not 'abc'!"},
	    // The command line is held to the same limits as the file.
	    {"players on the command line",
	     Config(""),
	     "The max players should not be set to anything more than 127!",
	     {"-maxplayers", "200"}},
	    {"port on the command line",
	     Config(""),
	     "The -port should be between 0 and 65535, not 70000!",
	     {"-port", "70000"}},
	    {"same ports on the command line",
	     Config("\t<rcon>1</rcon>\n"),
	     "The rconport and httpport cannot match!",
	     {"-rconport", "22000"}},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szName);
		CServerProcess Server;
		if (Case.m_strConfig)
			Server.WriteFile("server.xml", *Case.m_strConfig);
		// Standard input a pipe that stays open, as under a service manager: nobody can press a
		// key, so the process ends without waiting for one.
		ASSERT_TRUE(Server.Start(Case.m_Arguments, CServerProcess::INPUT_PIPE));
		EXPECT_EQ(Server.WaitForExit(), 1);
		std::string strOutput = Server.GetOutput();
		EXPECT_NE(strOutput.find(Case.m_szMessage), std::string::npos) << strOutput;
		EXPECT_EQ(strOutput.find("Press any key"), std::string::npos) << strOutput;
		EXPECT_EQ(strOutput.find("tcsetattr"), std::string::npos) << strOutput;
		EXPECT_EQ(strOutput.find("Server is starting..."), std::string::npos);
	}
}

TEST(ServerProcessTest, FailedStartAtATerminalWaitsForAKey)
{
	// The server on a terminal of its own (a pseudo-terminal), started without server.xml.
	CServerProcess Files;
	const std::string strExecutable = (Files.GetDirectory() / "Server").string();
	const std::string strDirectory = Files.GetDirectory().string();
	int iTerminal = -1;
	const pid_t Pid = forkpty(&iTerminal, nullptr, nullptr, nullptr);
	ASSERT_GE(Pid, 0);
	if (Pid == 0)
	{
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (chdir(strDirectory.c_str()) == 0)
			execl(strExecutable.c_str(), strExecutable.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	// What the terminal shows, until the text or the limit.
	std::string strShown;
	auto ReadUntil = [&](const std::string& strText) {
		const auto End = std::chrono::steady_clock::now() + 20s;
		while (strShown.find(strText) == std::string::npos && std::chrono::steady_clock::now() < End)
		{
			pollfd Poll = {iTerminal, POLLIN, 0};
			char Buffer[512];
			ssize_t iRead = 0;
			if (poll(&Poll, 1, 100) > 0 && (iRead = read(iTerminal, Buffer, sizeof(Buffer))) > 0)
				strShown.append(Buffer, size_t(iRead));
			else if (iRead < 0)
				break;
		}
		return strShown.find(strText) != std::string::npos;
	};
	EXPECT_TRUE(ReadUntil("Press any key to continue ...")) << strShown;
	// It waits for the key: still running a moment later, and gone once the key comes.
	std::this_thread::sleep_for(300ms);
	int iStatus = 0;
	EXPECT_EQ(waitpid(Pid, &iStatus, WNOHANG), 0);
	ASSERT_EQ(write(iTerminal, "x", 1), 1);
	pid_t Result = 0;
	for (auto End = std::chrono::steady_clock::now() + 20s; Result == 0 && std::chrono::steady_clock::now() < End;)
	{
		ReadUntil("\x01"); // drains what the terminal shows for a moment
		Result = waitpid(Pid, &iStatus, WNOHANG);
	}
	if (Result != Pid)
	{
		kill(Pid, SIGKILL);
		waitpid(Pid, &iStatus, 0);
		ADD_FAILURE() << "the server did not end after the key: " << strShown;
	}
	else
	{
		EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 1);
	}
	close(iTerminal);
	EXPECT_NE(strShown.find("I can't start because server.xml doesn't exist..."), std::string::npos) << strShown;
	EXPECT_EQ(strShown.find("tcsetattr"), std::string::npos) << strShown;
}

TEST(ServerProcessTest, PortTakenFailsTheStart)
{
	// A second server on the first one's port cannot bind it.
	CServerProcess First;
	First.WriteFile("server.xml", Config());
	ASSERT_TRUE(First.Start({"-noinput"}));
	ASSERT_TRUE(First.WaitForOutput("Server is now listening on port")) << First.GetOutput();
	int iPort = ListeningPort(First.GetOutput());

	CServerProcess Second;
	Second.WriteFile("server.xml", Config());
	ASSERT_TRUE(Second.Start({"-port", std::to_string(iPort)}, CServerProcess::INPUT_CLOSED));
	EXPECT_EQ(Second.WaitForExit(), 1);
	// The line an owner knows, then the reason: address, port and the system's text.
	EXPECT_NE(Second.GetOutput().find("Failed to start the server!\nCannot listen on 127.0.0.1:" +
	                                  std::to_string(iPort) + ": Address already in use\n"),
	          std::string::npos)
	    << Second.GetOutput();

	First.Signal(SIGINT);
	EXPECT_EQ(First.WaitForExit(), 0);
}
