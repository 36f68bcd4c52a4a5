#include <Server/Core/BaseServer.h>
#include <Server/Core/ServerCommands.h>
#include <Server/Core/ServerResourceMgr.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>
#include <Server/Services/HttpFileService.h>
#include <Server/Services/RConServer.h>
#include <Server/Services/ServerListing.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/DumpDocumentation.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/Resource.h>
#include <Scripting/ResourceCommands.h>
#include <Scripting/ResourceMgr.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetGameResourceMgr.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/NetworkHandlers.h>

#ifdef TALVEX_HAS_LUA
#include <LuaScripting/LuaScripting.h>
#endif
#ifdef TALVEX_HAS_JAVASCRIPT
#include <JSScripting/JSScripting.h>
#endif
#ifdef TALVEX_HAS_SQUIRREL
#include <SquirrelScripting/SqScripting.h>
#endif

#include <Engine/ArgumentArray.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/FileSystem.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextReader.h>
#include <Engine/Thread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Talvex3D
{

CBaseServer* g_pServer = nullptr;

// Set by SIGINT. A signal handler may not take locks, so the main loop turns this flag into the
// stop event at its next stop check.
static std::atomic<bool> s_bInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

CBaseServer::CBaseServer(Context* pContext)
    : m_pContext(pContext), m_pResourceMgr(std::make_unique<CServerResourceMgr>(pContext, this)),
      m_pHTTPMgr(std::make_unique<CHTTPMgr>(pContext)), m_ConsoleLines(FinaliseInputEvent)
{
	// Server side: server scripts run, and client files are measured and copied for download.
	m_pResourceMgr->SetServerSide(true);
	// Scripts' network handlers, key binds and commands receive the client that sent the event.
	m_pNetworkHandlers = static_cast<CNetGameResourceMgr*>(m_pResourceMgr.get())->GetNetworkHandlers();
	m_pNetworkHandlers->SetPassSender(true);
	m_pNetworkHandlers->RegisterFunctions(&m_pResourceMgr->GetScripting()->m_Global);
	m_pResourceMgr->GetKeyBinds()->SetPassClient(true);
	m_pResourceMgr->GetCommandHandlers()->SetPassClient(true);
	CreateEvents();
	AddCommands();
	RegisterNatives();
	CreateScriptMachines();
	RegisterConfig();
	AddServices();
}

CBaseServer::~CBaseServer()
{
	// The network thread outlives the services (it stops with the transport, last of all).
	{
		std::lock_guard<std::mutex> Lock(m_QueryLink);
		m_pQueryHandler = nullptr;
	}
	DetachInputThread();
	m_ConsoleLines.Clear();
	// The services' connections close first, so that no request reaches a resource that is
	// stopping; then every resource stops while the rest of the server is still whole.
	StopServices();
	m_pResourceMgr->ClearAllResources();
	m_pHTTPMgr.reset();
	m_pElementManager.reset();
	if (g_pServer == this)
		g_pServer = nullptr;
}

EventHandlers::CEventHandlers* CBaseServer::GetEventHandlers() const
{
	return m_pResourceMgr->GetEventHandlers();
}

CCommandHandlers* CBaseServer::GetCommandHandlers() const
{
	return m_pResourceMgr->GetCommandHandlers();
}

CDefineHandlers* CBaseServer::GetDefineHandlers() const
{
	return m_pResourceMgr->GetDefineHandlers();
}

void CBaseServer::CreateScriptMachines()
{
	[[maybe_unused]] CScripting* pScripting = m_pResourceMgr->GetScripting();
#ifdef TALVEX_HAS_LUA
	RegisterLuaVM(pScripting);
#endif
#ifdef TALVEX_HAS_JAVASCRIPT
	if (!RegisterJSVM(pScripting))
		Context::LogError("The JavaScript machine could not be created: JavaScript resources will not start!");
#endif
#ifdef TALVEX_HAS_SQUIRREL
	RegisterSqVM(pScripting);
#endif
}

bool CBaseServer::DefineClasses()
{
	CScripting* pScripting = m_pResourceMgr->GetScripting();
	for (size_t i = 0; i < pScripting->GetVMCount(); i++)
	{
		if (!pScripting->GetVMAt(i)->DefineClasses())
		{
			Context::LogError("Unable to define all classes");
			return false;
		}
	}
	return true;
}

void CBaseServer::CreateEvents()
{
	struct tEventDefinition
	{
		const char* m_szName;
		const char* m_szDescription;
		int m_iArguments;
		bool m_bCancellable;
	};
	static const tEventDefinition s_rgEvents[EVENT_COUNT] = {
	    {"OnPlayerConnect", "Called when a player is attempting to connect", 1, true},
	    {"OnPlayerJoin", "Called when a player has connected and is joining", 1, false},
	    {"OnPlayerJoined", "Called when the player has joined the game", 1, false},
	    {"OnPlayerQuit", "Called when a player disconnects", 2, false},
	    {"OnPlayerChat", "Called when a player chats", 2, true},
	    {"OnPlayerCommand", "Called when a player types a command", 3, true},
	    {"OnProcess", "Called every process", 1, false},
	    {"OnServerStart", "Called when the server finished the start sequence", 0, false},
	};
	for (size_t i = 0; i < EVENT_COUNT; i++)
	{
		const tEventDefinition& Event = s_rgEvents[i];
		m_rgpEvents[i] = GetEventHandlers()->CreateEventType(Event.m_szName, Event.m_szDescription, Event.m_iArguments,
		                                                     Event.m_bCancellable);
	}
}

void CBaseServer::AddCommands()
{
	CResourceMgr* pResources = m_pResourceMgr.get();
	const std::pair<const char*, CCommandHandler*> Commands[] = {
	    {"say", new CSayCommandHandler(this)},
	    {"quit", new CExitCommandHandler(this)},
	    {"exit", new CExitCommandHandler(this)},
	    {"start", new CStartResourceCommandHandler(pResources)},
	    {"stop", new CStopResourceCommandHandler(pResources)},
	    {"stopall", new CStopAllResourcesCommandHandler(pResources)},
	    {"restart", new CRestartResourceCommandHandler(pResources)},
	    {"refresh", new CRefreshResourcesCommandHandler(pResources)},
	    {"dumpdoc", new CDumpDocumentationCommandHandler(pResources)},
	};
	CCommandHandlers* pCommands = GetCommandHandlers();
	for (const auto& [szName, pHandler] : Commands)
	{
		if (!pCommands->AddCommandHandler(pHandler, szName))
			delete pHandler;
	}
	pCommands->SetUnhandledCommandHandler(new CUnhandledCommandHandler2(this));
}

void CBaseServer::SetElementManager(std::unique_ptr<CNetObjectMgr> pElementManager)
{
	m_pElementManager = std::move(pElementManager);
}

CNetMachine* CBaseServer::NewMachine(CNetObjectMgr* pManager)
{
	return new CNetMachine(pManager);
}

void CBaseServer::ManageElements(CNetMachine* pClient)
{
	if (m_pElementManager == nullptr || !pClient->IsJoined())
		return;
	m_pElementManager->CreateObjectsAsNeeded(pClient, 0);
	m_pElementManager->DeleteFarAwayStuff(pClient);
}

void CBaseServer::OnPlayerJoin(CNetMachine* pClient)
{
	// Without a file check to wait for, the handshake completes the admission.
	GetNetSystem()->AdmitPeer(pClient->GetPeer());
}

void CBaseServer::OnPlayerJoined(CNetMachine*)
{
}

// The operator's own client: it stands for the console in commands and chat.
void CBaseServer::CreateConsoleClient()
{
	Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine(m_pElementManager.get()));
	pConsole->SetGameName(m_Settings.m_strGame.c_str());
	pConsole->SetGame(m_iGameId);
	pConsole->SetGameVersion(0);
	pConsole->SetIndex(CONSOLE_CLIENT_INDEX);
	pConsole->SetAdministrator(true);
	pConsole->SetConsole(true);
	pConsole->SetName("Console");
	m_Clients.SetConsoleClient(pConsole);
}

void CBaseServer::FinaliseInputEvent(void* pEvent)
{
	free(pEvent);
}

bool CBaseServer::StartServer()
{
	Context::Log("Server is starting...");
	m_FrameClock.Start();

	if (!InitAsServer(m_Settings.m_usPort, m_Settings.m_strBindIP.c_str()))
	{
		Context::LogError("Failed to start the server!");
		Context::LogError("%s", GetError());
		return false;
	}
	// Port 0 lets the system choose; from here on the port is the one really bound.
	// Port 0 asked the system for one: the setting names the port in use.
	m_Settings.Set("port", std::to_string(GetNetSystem()->GetPort()).c_str());
	Context::Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort,
	             static_cast<int>(m_Settings.m_uiMaxPlayers));

	if (!StartServices())
		return false;
	CreateConsoleClient();
	StartInitialResources();
	CArgumentArray NoArguments;
	m_rgpEvents[EVENT_SERVER_START]->Trigger(NoArguments);
	return true;
}

void CBaseServer::StartInitialResources()
{
	Context::Log("Starting resources...");
	int iLoaded = 0;
	int iFailed = 0;
	for (const std::string& strName : m_ResourcesToStart)
	{
		CResource* pResource = m_pResourceMgr->FindResourceByName(strName.c_str());
		const char* szFailure = pResource == nullptr ? m_pResourceMgr->GetLoadFailure(strName.c_str()) : nullptr;
		if (szFailure != nullptr)
		{
			Context::LogError("Error loading resource %s: it failed to load: %s", strName.c_str(), szFailure);
			iFailed++;
		}
		else if (pResource == nullptr)
		{
			Context::LogError("Error loading resource %s: resource not found!", strName.c_str());
			iFailed++;
		}
		else if (!pResource->Start())
		{
			Context::LogError("Error loading resource %s!", strName.c_str());
			iFailed++;
		}
		else
			iLoaded++;
	}
	Context::LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Resources loaded, %i failed", iLoaded,
	                    static_cast<int>(m_ResourcesToStart.size()), iFailed);
	m_ResourcesToStart.clear();
}

void CBaseServer::RunCommandLineFile()
{
	CFileSystem* pFileSystem = m_pContext != nullptr ? m_pContext->GetFileSystem() : nullptr;
	if (pFileSystem == nullptr)
		return;
	Strong<Stream> pStream = Strong<Stream>::Adopt(pFileSystem->Open("/commandline.txt", false));
	if (pStream == nullptr)
		return;

	CTextReader Reader(pStream);
	char szLine[MAX_CONSOLE_LINE + 1];
	size_t iLength = 0;
	int iLine = 1;
	bool bTooLong = false;
	// A line with bytes that are not UTF-8 is refused alone; the lines after it still run.
	bool bBadText = false;
	for (;;)
	{
		const size_t iBefore = Reader.Tell();
		char32_t cCharacter = 0;
		const bool bRead = Reader.ReadCharacter(cCharacter);
		// A bad sequence gives U+FFFD from one byte; the character itself takes three.
		if (cCharacter == 0xFFFD && Reader.Tell() == iBefore + 1)
		{
			bBadText = true;
			continue;
		}
		if (!bRead || cCharacter == 0)
			break;
		if (cCharacter == '\r')
			continue;
		if (cCharacter == '\n')
		{
			szLine[iLength] = '\0';
			if (bBadText)
				Context::LogWarn("commandline.txt: line %d is not UTF-8 text and was skipped", iLine);
			else if (bTooLong)
				Context::LogWarn("commandline.txt: a line longer than %d characters was skipped",
				                 static_cast<int>(MAX_CONSOLE_LINE));
			else
				RunConsoleCommand(szLine);
			iLength = 0;
			++iLine;
			bTooLong = false;
			bBadText = false;
			continue;
		}
		if (iLength == MAX_CONSOLE_LINE)
		{
			bTooLong = true;
			continue;
		}
		szLine[iLength++] = cCharacter > 255 ? '?' : static_cast<char>(cCharacter);
	}
}

bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
{
	std::lock_guard<std::mutex> Lock(m_QueryLink);
	return m_pQueryHandler != nullptr && m_pQueryHandler->ReceiveDatagram(pSocket);
}

bool CBaseServer::RunConsoleCommand(const char* szLine)
{
	// Without a client a command needs its leading "/"; other lines are chat.
	return GetCommandHandlers()->ConsoleCommand(szLine, nullptr, true);
}

// A service in the frame list that runs one of the server's own steps.
class CFrameStep : public CService
{
  public:
	CFrameStep(const char* szName, CBaseServer* pServer, void (CBaseServer::*pfnStep)())
	    : m_szName(szName), m_pServer(pServer), m_pfnStep(pfnStep)
	{
	}
	const char* GetName() const override
	{
		return m_szName;
	}
	void Pulse() override
	{
		(m_pServer->*m_pfnStep)();
	}

  private:
	const char* m_szName;
	CBaseServer* m_pServer;
	void (CBaseServer::*m_pfnStep)();
};

// The frame, in order. A new service adds itself here with one line at its place in the frame:
//     AddService(std::make_unique<CMyService>(this));
// (a service without per-frame work, such as the HTTP file server, goes where its start belongs).
void CBaseServer::AddServices()
{
	AddFrameStep("clock", &CBaseServer::UpdateFrameClock);
	// Latent script events, then the due timers.
	AddFrameStep("resources", &CBaseServer::ProcessResources);
	AddFrameStep("script HTTP requests", &CBaseServer::ProcessHTTPRequests);
	AddService(std::make_unique<CRConServer>(this));
	AddService(std::make_unique<CHttpFileService>(this));
	// A stop request ends the loop here, before the network is serviced.
	AddFrameStep("stop check", &CBaseServer::CheckStop);
	AddFrameStep("network", &CBaseServer::ServiceNetwork);
	AddFrameStep("join deadlines", &CBaseServer::DropLateJoiners);
	auto pAnnouncer = std::make_unique<CMasterlistAnnouncer>(this);
	m_pAnnouncer = pAnnouncer.get();
	AddService(std::move(pAnnouncer));
	AddFrameStep("streaming", &CBaseServer::ManageAllElements);
	AddFrameStep("sync", &CBaseServer::SendAllSync);
	AddFrameStep("game", &CBaseServer::ProcessGame);
	auto pQuery = std::make_unique<CBrimwoldGameProtocolHandler>(this);
	m_pQueryHandler = pQuery.get();
	AddService(std::move(pQuery));
}

void CBaseServer::ProcessHTTPRequests()
{
	m_pHTTPMgr->Process();
}

void CBaseServer::AddService(std::unique_ptr<CService> pService)
{
	m_Services.push_back(std::move(pService));
}

void CBaseServer::AddFrameStep(const char* szName, void (CBaseServer::*pfnStep)())
{
	AddService(std::make_unique<CFrameStep>(szName, this, pfnStep));
}

CService* CBaseServer::GetService(const char* szName) const
{
	for (const auto& pService : m_Services)
	{
		if (strcmp(pService->GetName(), szName) == 0)
			return pService.get();
	}
	return nullptr;
}

bool CBaseServer::StartServices()
{
	while (m_iStartedServices < m_Services.size())
	{
		// Counted before it starts: a service that fails halfway is stopped like the others.
		CService* pService = m_Services[m_iStartedServices++].get();
		if (!pService->Start())
			return false;
	}
	return true;
}

void CBaseServer::StopServices()
{
	while (m_iStartedServices > 0)
		m_Services[--m_iStartedServices]->Stop();
}

void CBaseServer::MainLoop()
{
	m_bStopMet = false;
	for (;;)
	{
		m_Mutex.Lock();
		bool bGoOn = RunFrame();
		m_Mutex.Unlock();
		if (!bGoOn)
			return;

		RunConsoleLines();
		usleep(5 * 1000);
	}
}

bool CBaseServer::RunFrame()
{
	for (const auto& pService : m_Services)
	{
		pService->Pulse();
		if (m_bStopMet)
			return false;
	}
	return true;
}

void CBaseServer::CheckStop()
{
	m_bStopMet = IsStopRequested();
}

void CBaseServer::ServiceNetwork()
{
	UpdateNetwork();
	m_Packets.ReportDrops(CLogBudget::Now());
}

void CBaseServer::ProcessGame()
{
	OnProcess(&m_FrameClock.GetInfo());
}

void CBaseServer::UpdateFrameClock()
{
	m_FrameClock.Update();
}

void CBaseServer::ManageAllElements()
{
	if (m_pElementManager == nullptr)
		return;
	// One snapshot of the elements serves every client's passes.
	m_pElementManager->BeginFrame();
	m_Clients.ForEachJoined([&](size_t, CNetMachine* pClient) { ManageElements(pClient); });
	m_pElementManager->EndFrame();
}

void CBaseServer::SendAllSync()
{
	if (m_pElementManager == nullptr)
		return;
	if (m_Settings.m_iSyncMethod == SYNC_INTERVAL)
	{
		m_Clients.ForEachJoined([&](size_t, CNetMachine* pClient) {
			m_pElementManager->SendSync(pClient, m_Settings.m_eSyncPriority, m_Settings.GetSyncFlags());
		});
	}
	m_pElementManager->FindSyncers();
}

void CBaseServer::ProcessResources()
{
	m_pResourceMgr->Process(m_FrameClock.GetInfo().m_dFrameTime);
}

void CBaseServer::OnProcess(const FrameTimeInfo* pFrame)
{
	// Every frame: without a handler there is nobody to build the arguments for.
	if (m_rgpEvents[EVENT_PROCESS]->GetHandlerCount() == 0)
		return;
	CArgumentArray Arguments(1);
	Arguments.AddNumber(pFrame->m_dFrameTime);
	m_rgpEvents[EVENT_PROCESS]->Trigger(Arguments);
}

void CBaseServer::RunConsoleLines()
{
	m_ConsoleLines.Flush();
	for (size_t i = 0; i < m_ConsoleLines.Count(); i++)
	{
		const char* szLine = static_cast<const char*>(m_ConsoleLines.GetEvent(i));
		size_t iLength = strlen(szLine);
		if (iLength == 0 || iLength > MAX_CONSOLE_LINE)
			continue;
		GetCommandHandlers()->ConsoleCommandOnly(szLine, m_Clients.GetConsoleClient(), true);
	}
	m_ConsoleLines.ReleasePumped();
}

void CBaseServer::QueueConsoleLine(const char* szLine)
{
	char* szCopy = strdup(szLine);
	if (szCopy != nullptr)
		m_ConsoleLines.Push(szCopy);
}

void CBaseServer::RequestStop()
{
	m_bShutdown = true;
	m_StopEvent.Signal();
}

void CBaseServer::RequestStopFromSignal()
{
	s_bInterrupted.store(true);
}

bool CBaseServer::IsStopSignalled()
{
	return s_bInterrupted.load() || m_StopEvent.IsSignalled();
}

bool CBaseServer::IsStopRequested()
{
	if (s_bInterrupted.exchange(false))
		m_StopEvent.Signal();
	return m_bShutdown || m_StopEvent.IsSignalled();
}

void CBaseServer::SetRule(const char* szName, const char* szValue)
{
	for (tRule& Rule : m_Rules)
	{
		if (Rule.m_strName == szName)
		{
			Rule.m_strValue = szValue;
			return;
		}
	}
	m_Rules.push_back({szName, szValue});
}

const char* CBaseServer::GetRule(const char* szName) const
{
	for (const tRule& Rule : m_Rules)
	{
		if (Rule.m_strName == szName)
			return Rule.m_strValue.c_str();
	}
	return nullptr;
}

bool CBaseServer::SetPasswordHash(char (&szHash)[PasswordHashLength + 1], const char* szPassword)
{
	if (szPassword == nullptr || szPassword[0] == '\0')
	{
		szHash[0] = '\0';
		return true;
	}
	// Hashed aside: a failure must not leave the server open, nor half a hash in force.
	char szNewHash[PasswordHashLength + 1];
	size_t iLength = 0;
	if (!HashPassword(szPassword, szNewHash, sizeof(szNewHash), &iLength))
		return false;
	memcpy(szHash, szNewHash, sizeof(szHash));
	return true;
}

bool CBaseServer::SetPassword(const char* szPassword)
{
	// Both or neither: the digest is what joining clients are checked against.
	CPasswordDigest Digest;
	if (!Digest.Set(szPassword) || !SetPasswordHash(m_szPassword, szPassword))
		return false;
	m_PasswordDigest = Digest;
	return true;
}

bool CBaseServer::CheckPassword(const char* szPassword) const
{
	// Every connect request carries a password: a flood of them must not cost the frame a bcrypt
	// check each.
	return HasPassword() && m_PasswordDigest.Matches(szPassword);
}

bool CBaseServer::CheckRConPassword(const char* szPassword) const
{
	return HasRConPassword() && szPassword != nullptr && VerifyPassword(szPassword, m_szRConPassword);
}

} // namespace Talvex3D
