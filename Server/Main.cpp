#include <Server/CommandLine.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/GameData.h>
#include <Server/Game/RovikServer.h>
#include <Server/KeyWait.h>

#include <Engine/Assert.h>
#include <Engine/Context.h>
#include <Engine/SignalHandlers.h>

#include <curl/curl.h>
#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

using namespace Talvex3D;

static void CleanUpCurl()
{
	curl_global_cleanup();
}

static void CleanUpENet()
{
	enet_deinitialize();
}

static void QuitProc()
{
	CStopRequest::RequestFromSignal();
}

// The command-line values override the configuration, each only when given, and are refused
// like the same values in server.xml.
static bool ApplyCommandLine(const tCommandLine& CommandLine, CBaseServer& Server)
{
	const std::pair<const char*, const std::optional<std::string>*> Overrides[] = {
	    {"port", &CommandLine.m_strPort},         {"httpport", &CommandLine.m_strHTTPPort},
	    {"rconport", &CommandLine.m_strRConPort}, {"maxplayers", &CommandLine.m_strMaxPlayers},
	    {"bindip", &CommandLine.m_strBindIP},
	};
	std::string rgstrOrigins[std::size(Overrides)];
	CServerSettings::tAssignment rgAssignments[std::size(Overrides)];
	size_t iCount = 0;
	for (const auto& [szKey, pValue] : Overrides)
	{
		if (!*pValue)
			continue;
		rgstrOrigins[iCount] = std::string("-") + szKey;
		rgAssignments[iCount] = {szKey, (*pValue)->c_str(), rgstrOrigins[iCount].c_str()};
		iCount++;
	}
	return Server.SetSettings(rgAssignments, iCount);
}

// After a failed start: an administrator at a terminal gets to read the messages before the
// window closes. A service manager or a pipe has nobody to press a key: the process ends at once.
static int FailStart(std::unique_ptr<CRovikServer>& pServer, std::unique_ptr<Context>& pContext)
{
	if (isatty(STDIN_FILENO) != 0)
	{
		printf("Press any key to continue ...");
		WaitForKey();
		printf("\n");
	}
	fflush(stdout);
	pServer.reset();
	pContext.reset();
	return 1;
}

static int Run(int argc, char** argv, std::unique_ptr<Context>& pContext)
{
	auto pServer = std::make_unique<CRovikServer>(pContext.get());
	CSignalHandlers::Install(QuitProc);

	tCommandLine CommandLine;
	CommandLine.Parse(argc, argv);

	CServerConfiguration Config;
	if (!Config.ReadFile(CommandLine.m_strConfigPath.c_str()) || !pServer->ParseConfig(Config) ||
	    !ApplyCommandLine(CommandLine, *pServer) || !pServer->StartServer())
		return FailStart(pServer, pContext);

	pServer->GetConsole().RunCommandLineFile(pContext->GetFileSystem());
	if (CommandLine.m_bDumpDoc)
		pServer->GetConsole().RunCommand("/dumpdoc");
	if (!CommandLine.m_bNoInput)
		pServer->GetConsole().StartInputThread();

	pServer->MainLoop();

	pServer->ShutDown();
	pServer.reset();
	pContext.reset();
	return 0;
}

int main(int argc, char** argv)
{
	g_bAsserts = false;
	// Colour codes are for a person at a terminal, not for a pipe or a service's log.
	Context::SetConsoleColours(isatty(STDOUT_FILENO) != 0);

	curl_global_init(CURL_GLOBAL_ALL);
	atexit(CleanUpCurl);
	atexit(CleanUpENet);

	// Outside the try, so that an escaped exception is still reported to the log file.
	auto pContext = std::make_unique<Context>();
	try
	{
		pContext->Initialise("%d/%m/%Y - %X");
		pContext->AddUserAgent("MorvaneServer/1.5.6");
		MountGameData(pContext->GetFileSystem());
		return Run(argc, argv, pContext);
	}
	catch (const std::exception& Exception)
	{
		Context::ShowExceptionMessage(Exception);
		// The process did not end in order: say so to whoever started it.
		return EXIT_FAILURE;
	}
}
