#include <Server/CommandLine.h>
#include <Server/GameData.h>
#include <Server/KeyWait.h>
#include <Server/RovikServer.h>

#include <Engine/Assert.h>
#include <Engine/Context.h>
#include <Engine/SignalHandlers.h>
#include <Engine/StringManager.h>

#include <curl/curl.h>
#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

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
	CBaseServer::RequestStopFromSignal();
}

// The command-line values override the configuration, each only when given. A client table has
// 256 slots of which the last is the console's, and the remote console cannot share the HTTP
// server's port; values that break either are refused like their configuration keys.
static bool ApplyCommandLine(const tCommandLine& CommandLine, CBaseServer& Server)
{
	if (CommandLine.m_usPort)
		Server.m_usPort = *CommandLine.m_usPort;
	if (CommandLine.m_usHTTPPort)
		Server.m_usHTTPPort = *CommandLine.m_usHTTPPort;
	if (CommandLine.m_usRConPort)
		Server.m_usRConPort = *CommandLine.m_usRConPort;
	if (CommandLine.m_iMaxPlayers)
	{
		if (*CommandLine.m_iMaxPlayers < 1 || *CommandLine.m_iMaxPlayers > 255)
		{
			Context::LogError("-maxplayers must be between 1 and 255!");
			return false;
		}
		Server.m_uiMaxPlayers = static_cast<size_t>(*CommandLine.m_iMaxPlayers);
	}
	if (CommandLine.m_strBindIP)
		_strlcpy(Server.m_szBindIP, CommandLine.m_strBindIP->c_str(), sizeof(Server.m_szBindIP));
	if (Server.m_bRConEnabled && Server.m_usRConPort == Server.m_usHTTPPort)
	{
		Context::LogError("The rconport and httpport cannot match!");
		return false;
	}
	return true;
}

// After a failed start: the administrator gets to read the messages before the window closes.
static int FailStart(std::unique_ptr<CRovikServer>& pServer, std::unique_ptr<Context>& pContext)
{
	printf("Press any key to continue ...");
	WaitForKey();
	printf("\n");
	fflush(stdout);
	pServer.reset();
	pContext.reset();
	return 1;
}

static int Run(int argc, char** argv, std::unique_ptr<Context>& pContext)
{
	auto pServer = std::make_unique<CRovikServer>(pContext.get());
	g_pServer = pServer.get();
	CSignalHandlers::Install(QuitProc);

	tCommandLine CommandLine;
	CommandLine.Parse(argc, argv);

	if (!pServer->LoadConfig(CommandLine.m_strConfigPath.c_str()) || !ApplyCommandLine(CommandLine, *pServer) ||
	    !pServer->StartServer())
		return FailStart(pServer, pContext);

	pServer->RunCommandLineFile();
	if (CommandLine.m_bDumpDoc)
		pServer->RunConsoleCommand("/dumpdoc");
	if (!CommandLine.m_bNoInput)
		pServer->StartInputThread();

	pServer->MainLoop();

	pServer->ShutDown();
	pServer.reset();
	pContext.reset();
	return 0;
}

int main(int argc, char** argv)
{
	g_bAsserts = false;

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
