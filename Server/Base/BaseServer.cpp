#include <Server/Base/BaseServer.h>
#include <Server/Base/ServerNatives.h>
#include <Server/Core/PeerNotice.h>
#include <Server/Core/RuntimeKeys.h>
#include <Server/Core/ServerCommands.h>
#include <Server/Core/ServerResourceMgr.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>
#include <Server/Services/HttpFileService.h>
#include <Server/Services/RConServer.h>
#include <Server/Services/ServerListing.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/DumpDocumentation.h>
#include <Scripting/EventType.h>
#include <Scripting/ResourceCommands.h>
#include <Scripting/ResourceMgr.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/TalvexReference.h>

#include <unistd.h>

namespace Talvex3D
{

namespace
{

void AddCommands(CBaseServer& Server)
{
	CResourceMgr* pResources = Server.GetScripts().GetResourceMgr();
	const std::pair<const char*, CCommandHandler*> Commands[] = {
	    {"say", new CSayCommandHandler(&Server.GetChat())},
	    {"quit", new CExitCommandHandler(&Server.GetFrame().GetStop())},
	    {"exit", new CExitCommandHandler(&Server.GetFrame().GetStop())},
	    {"start", new CStartResourceCommandHandler(pResources)},
	    {"stop", new CStopResourceCommandHandler(pResources)},
	    {"stopall", new CStopAllResourcesCommandHandler(pResources)},
	    {"restart", new CRestartResourceCommandHandler(pResources)},
	    {"refresh", new CRefreshResourcesCommandHandler(pResources)},
	    {"dumpdoc", new CDumpDocumentationCommandHandler(pResources)},
	};
	CCommandHandlers* pCommands = pResources->GetCommandHandlers();
	for (const auto& [szName, pHandler] : Commands)
	{
		if (!pCommands->AddCommandHandler(pHandler, szName))
			delete pHandler;
	}
	pCommands->SetUnhandledCommandHandler(new CUnhandledCommandHandler2());
}

// The frame step "streaming": each joined client's elements streamed in and out, over one
// snapshot of the elements.
void StreamElements(CBaseServer& Server)
{
	CNetObjectMgr* pElements = Server.GetElementManager();
	if (pElements == nullptr)
		return;
	pElements->BeginFrame();
	Server.GetClients().ForEachJoined([&](size_t, CNetMachine* pClient) { Server.ManageElements(pClient); });
	pElements->EndFrame();
}

// The frame step "sync": with the interval method every joined client gets the element sync;
// then the elements that need a syncer get one.
void SendAllSync(CNetObjectMgr* pElements, const CClientRegistry& Clients, const CServerSettings& Settings)
{
	if (pElements == nullptr)
		return;
	if (Settings.m_iSyncMethod == CBaseServer::SYNC_INTERVAL)
	{
		Clients.ForEachJoined([&](size_t, CNetMachine* pClient) {
			pElements->SendSync(pClient, Settings.m_eSyncPriority, Settings.GetSyncFlags());
		});
	}
	pElements->FindSyncers();
}

} // namespace

CBaseServer::CBaseServer(Context* pContext, CClock& Clock)
    : CNetCompatibilityShim(Clock), m_pContext(pContext), m_Clock(Clock),
      m_Console(m_Scripts.GetResourceMgr()->GetCommandHandlers(), m_Clients, m_Frame.GetStop()),
      m_Admission(*this, *this, m_Settings, m_Identity, m_Clients, m_BanList, m_CVars, m_Scripts, m_AcceptedGameIds,
                  m_Clock)
{
	AddCommands(*this);
	RegisterServerNatives(*this);
	m_Scripts.CreateMachines();
	RegisterRuntimeKeys(m_Config, m_Settings, m_Identity);
	m_pPeerNotice = std::make_unique<CPeerNotice>(*this, m_Settings);
	m_Identity.AddListener(m_pPeerNotice.get());
	AddServices();
}

CBaseServer::~CBaseServer()
{
	// The network thread outlives the services (it stops with the transport, last of all).
	{
		std::lock_guard<std::mutex> Lock(m_QueryLink);
		m_pQueryHandler = nullptr;
	}
	m_Console.Close();
	// The services' connections close first, so that no request reaches a resource that is
	// stopping; then every resource stops while the rest of the server is still whole.
	m_Frame.Stop();
	m_Scripts.Stop();
	SetElementManager(nullptr);
}

void CBaseServer::SetElementManager(std::unique_ptr<CNetObjectMgr> pElementManager)
{
	// The parts learn of a manager before it serves and of its end before it goes.
	m_Scripts.SetElementManager(pElementManager.get());
	m_Admission.SetElementManager(pElementManager.get());
	m_Chat.SetElementManager(pElementManager.get());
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

bool CBaseServer::StartServer()
{
	Context::Log("Server is starting...");
	m_Frame.GetClock().Start();

	if (!InitAsServer(m_Settings.m_usPort, m_Settings.m_strBindIP.c_str()))
	{
		Context::LogError("Failed to start the server!");
		Context::LogError("%s", GetError());
		return false;
	}
	// Port 0 asked the system for one: the setting names the port in use.
	m_Settings.Set("port", std::to_string(GetNetSystem()->GetPort()).c_str());
	Context::Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort,
	             static_cast<int>(m_Settings.m_uiMaxPlayers));

	if (!m_Frame.Start())
		return false;
	// The operator's own client: it stands for the console in commands and chat.
	Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine(m_pElementManager.get()));
	pConsole->SetGameName(m_Settings.m_strGame.c_str());
	pConsole->SetGame(m_Identity.m_iGameId);
	pConsole->SetGameVersion(0);
	pConsole->SetIndex(CONSOLE_CLIENT_INDEX);
	pConsole->SetAdministrator(true);
	pConsole->SetConsole(true);
	pConsole->SetName("Console");
	m_Clients.SetConsoleClient(pConsole);
	m_Scripts.StartResources(m_ResourcesToStart);
	CArgumentArray NoArguments;
	m_Scripts.GetEvent(CServerScripts::EVENT_SERVER_START)->Trigger(NoArguments);
	return true;
}

bool CBaseServer::OnPlayerConnect(void* pPeer)
{
	return m_Admission.OnConnect(pPeer);
}

void CBaseServer::OnPlayerDisconnect(void* pPeer, unsigned int uiReason)
{
	m_Admission.OnDisconnect(pPeer, uiReason);
}

bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
{
	std::lock_guard<std::mutex> Lock(m_QueryLink);
	return m_pQueryHandler != nullptr && m_pQueryHandler->ReceiveDatagram(pSocket);
}

// The frame, in order. A new service adds itself here with one line at its place in the frame:
//     m_Frame.Add(std::make_unique<CMyService>(the parts it uses));
// (a service without per-frame work, such as the HTTP file server, goes where its start belongs).
void CBaseServer::AddServices()
{
	m_Frame.AddStep("clock", [this] { m_Frame.GetClock().Update(); });
	// Latent script events, then the due timers.
	m_Frame.AddStep("resources", [this] { m_Scripts.GetResourceMgr()->Process(m_Frame.GetTimeInfo().m_dFrameTime); });
	m_Frame.AddStep("script HTTP requests", [this] { m_Scripts.GetHTTPMgr()->Process(); });
	m_Frame.Add(std::make_unique<CRConServer>(m_Settings, m_Identity, m_Console, m_Clock));
	auto pFiles = std::make_unique<CHttpFileService>(m_Settings, m_Clock);
	m_Admission.SetDownloads(&pFiles->GetDownloads());
	m_Frame.Add(std::move(pFiles));
	// A stop request ends the loop here, before the network is serviced.
	m_Frame.AddStep("stop check", [this] {
		if (m_Frame.GetStop().IsRequested())
			m_Frame.End();
	});
	m_Frame.AddStep("network", [this] {
		UpdateNetwork();
		m_Packets.ReportDrops(m_Clock.GetSeconds());
	});
	m_Frame.AddStep("join deadlines", [this] { m_Admission.DropLateJoiners(); });
	auto pAnnouncer = std::make_unique<CMasterlistAnnouncer>(m_Settings, m_Identity, m_Clients, m_Clock);
	m_Admission.SetAnnouncer(pAnnouncer.get());
	m_Identity.AddListener(pAnnouncer.get());
	m_Frame.Add(std::move(pAnnouncer));
	m_Frame.AddStep("streaming", [this] { StreamElements(*this); });
	m_Frame.AddStep("sync", [this] { SendAllSync(m_pElementManager.get(), m_Clients, m_Settings); });
	m_Frame.AddStep("game", [this] { OnProcess(&m_Frame.GetTimeInfo()); });
	auto pQuery = std::make_unique<CBrimwoldGameProtocolHandler>(m_Settings, m_Identity, m_Clients, m_Clock);
	m_pQueryHandler = pQuery.get();
	m_Frame.Add(std::move(pQuery));
}

void CBaseServer::MainLoop()
{
	while (m_Frame.Run())
	{
		// Without the frame mutex: a command may take its time.
		m_Console.RunQueuedLines();
		usleep(5 * 1000);
	}
}

void CBaseServer::ShutDown()
{
	m_Console.Close();
	Context::Log("Server shutting down...");
}

void CBaseServer::OnProcess(const FrameTimeInfo* pFrame)
{
	// Every frame: without a handler there is nobody to build the arguments for.
	if (m_Scripts.GetEvent(CServerScripts::EVENT_PROCESS)->GetHandlerCount() == 0)
		return;
	CArgumentArray Arguments(1);
	Arguments.AddNumber(pFrame->m_dFrameTime);
	m_Scripts.GetEvent(CServerScripts::EVENT_PROCESS)->Trigger(Arguments);
}

} // namespace Talvex3D
