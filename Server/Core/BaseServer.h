#pragma once

#include <Server/Admission/BanList.h>
#include <Server/Admission/ClientRegistry.h>
#include <Server/Core/FrameClock.h>
#include <Server/Core/PacketDispatcher.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Core/Service.h>
#include <Server/Game/VehicleColours.h>

#include <Multiplayer/NetMachine.h>

#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/Config.h>
#include <Engine/Lockable.h>
#include <Engine/LogBudget.h>
#include <Engine/PasswordHash.h>
#include <Engine/PumpedEventLoop.h>
#include <Engine/Signalable.h>
#include <Engine/VarSystem.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CBaseObject;
class CBrimwoldGameProtocolHandler;
class CMasterlistAnnouncer;
class CCommandHandlers;
class CDefineHandlers;
class CHTTPMgr;
class CNetObjectMgr;
class CNetworkHandlers;
class CResourceMgr;
class Context;
class CServerConfiguration;
class Thread;

namespace EventHandlers
{
class CEventHandlers;
class CEventType;
} // namespace EventHandlers

// The server application: owns every service of the running server and drives them from one
// loop on the main thread. CRovikServer derives from it and adds the served game.
//
// Life: construct -> LoadConfig (ParseConfig) -> StartServer -> MainLoop until a stop is
// requested -> destroy. Everything runs on the main thread; only the console input thread and
// SIGINT reach in, through the console line queue and the stop request.
class CBaseServer : public CNetCompatibilityShim
{
  public:
	struct tRule
	{
		std::string m_strName;
		std::string m_strValue;
	};

	static constexpr size_t MAX_CONSOLE_LINE = 255;
	static constexpr int32_t CONSOLE_CLIENT_INDEX = CClientRegistry::CONSOLE_CLIENT_INDEX;
	static constexpr size_t MAX_PLAYERS_LIMIT = CClientRegistry::MAX_PLAYERS_LIMIT;

	// Reason codes of a disconnect, sent to the peer and passed to "OnPlayerQuit".
	enum eDisconnectReason : unsigned int
	{
		DISCONNECT_SERVER_FULL = 1,
		DISCONNECT_UNSUPPORTED_CLIENT = 2, // protocol or version, or a failed client file check
		DISCONNECT_WRONG_GAME = 3,
		DISCONNECT_WRONG_PASSWORD = 4,
		DISCONNECT_JOIN_TIMEOUT = 5, // not joined within `jointimeout`, as the transport's own deadline
		DISCONNECT_QUIT = 6,         // a quit packet without a readable reason
		DISCONNECT_BANNED = 7,
		DISCONNECT_NO_ADDRESS = 8,
		DISCONNECT_INVALID_NICKNAME = 9,
		DISCONNECT_NICKNAME_IN_USE = 12,
	};

	enum eSyncMethod : int32_t
	{
		SYNC_NONE = 0,
		SYNC_INTERVAL = 1,
		SYNC_REPLAY = 2,
	};

	explicit CBaseServer(Context* pContext);
	~CBaseServer() override;

	CBaseServer(const CBaseServer&) = delete;
	CBaseServer& operator=(const CBaseServer&) = delete;

	// Reads the configuration file (a plain file relative to the working directory, not the
	// virtual file system) and runs ParseConfig on it. False, with the reason logged, when the
	// file does not open or parse or the configuration is refused.
	bool LoadConfig(const char* szPath);
	// The general keys, the resources to start, cvars, rules, the served game and the stream
	// distances. False stops the start.
	virtual bool ParseConfig(const CServerConfiguration& Config);
	// The runtime keys of the engine's configuration registry.
	virtual void RegisterConfig();

	// Opens the game port and starts what the configuration enabled. False, with the reason
	// logged, when something the server cannot run without fails.
	bool StartServer();
	// Starts the resources listed by the configuration, in order, and empties the list.
	void StartInitialResources();
	// Runs each newline-ended line of "/commandline.txt" (virtual file system) as a console line.
	void RunCommandLineFile();
	// Runs one console line without a client, as "/commandline.txt" lines run.
	bool RunConsoleCommand(const char* szLine);
	// Starts the console input thread unless one runs; false when it cannot start.
	bool StartInputThread();
	// Runs frames until a stop is requested; returns with the server mutex released.
	void MainLoop();
	// The service of that name, or null (for a service that needs another one).
	CService* GetService(const char* szName) const;
	// Detaches the input thread and drops the queued console lines; the server is then destroyed.
	void ShutDown();

	// Asks the main loop to return at its next stop check ("quit", "exit", scripts).
	void RequestStop();
	// Async-signal-safe: may be called from a signal handler (SIGINT).
	static void RequestStopFromSignal();
	bool IsStopRequested();
	// The same test without touching main-thread state: any thread.
	bool IsStopSignalled();

	// Shared with the console input thread (defined with it).
	struct tInputLink;

	// Sets a rule (names are case-sensitive): replaces the value of an existing one, else
	// appends a new one. The list keeps insertion order.
	void SetRule(const char* szName, const char* szValue);
	// The value of the rule of that exact name, or null.
	const char* GetRule(const char* szName) const;
	const std::vector<tRule>& GetRules() const
	{
		return m_Rules;
	}

	// Network thread: a legacy query datagram, answered from the query reply cache.
	bool ReceiveDatagram(CNetSocket* pSocket) override;

	// Transport events: a peer connects, a client packet arrives, a peer leaves. Every client
	// packet goes through the packet dispatcher's rows: the base adds the handshake and the
	// engine's packets 1-35, a game server adds its own rows (AddPacketRows).
	bool OnPlayerConnect(void* pPeer) override;
	void ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream) final;
	void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override;
	// The client packets' rows and what they dropped.
	const CPacketDispatcher& GetPacketDispatcher() const
	{
		return m_Packets;
	}

	// A new client object bound to the element manager; the game server makes its own kind.
	virtual CNetMachine* NewMachine(CNetObjectMgr* pManager);
	// Streams elements in and out for a joined client (once a frame).
	virtual void ManageElements(CNetMachine* pClient);
	// A client was admitted and is joining / has joined; the game server sends its own state.
	// The base completes the admission at once; a server that checks more admits the peer
	// (CENetSystem::AdmitPeer) when its checks pass.
	virtual void OnPlayerJoin(CNetMachine* pClient);
	virtual void OnPlayerJoined(CNetMachine* pClient);

	// Packet 18 with the game mode, to the client or (null) to every peer.
	void SendGameMode(CNetMachine* pClient);
	// Changes the server name (cut to 63 bytes) and tells every peer (packet 31).
	void SetServerName(const char* szName);
	// Changes the game mode text (cut to 63 bytes) and tells every peer (packet 18).
	void SetGameModeText(const char* szGameMode);
	// Chat (packet 6: u32 byte length, u32 colour, the UTF-8 bytes; channel 3): to one client,
	// or to every peer when the client is null.
	void SendChat(CNetMachine* pClient, const char* szText, size_t iLength, uint32_t uiColour);
	// To every joined client but one.
	void SendChatExcept(CNetMachine* pExcept, const char* szText, size_t iLength, uint32_t uiColour);
	// A client's chat line: "OnPlayerChat" (cancellable), then "<name>: <text>" logged and sent
	// to every peer in colour 1.
	void UserChat(CNetMachine* pClient, const char* szText, size_t iLength);

	// The clients: 256 slots, slot 255 holding the console client.
	CClientRegistry& GetClients()
	{
		return m_Clients;
	}
	CNetMachines& GetNetMachines()
	{
		return m_Clients.GetNetMachines();
	}
	// The maximum number of players, never more than the client table holds.
	size_t GetMaxPlayers() const
	{
		return m_Settings.m_uiMaxPlayers < MAX_PLAYERS_LIMIT ? m_Settings.m_uiMaxPlayers : MAX_PLAYERS_LIMIT;
	}
	// The replicated elements; null until the game server has made its manager.
	CNetObjectMgr* GetElementManager() const
	{
		return m_pElementManager.get();
	}
	// The scripts' HTTP requests; null once the server is going.
	CHTTPMgr* GetHTTPMgr() const
	{
		return m_pHTTPMgr.get();
	}

	// A console line as the input thread queues it: an allocated copy, freed by the queue.
	void QueueConsoleLine(const char* szLine);

	// The resource manager, which owns the script system and the registries that scripts and
	// the console talk to.
	CResourceMgr* GetResourceMgr() const
	{
		return m_pResourceMgr.get();
	}
	EventHandlers::CEventHandlers* GetEventHandlers() const;
	CCommandHandlers* GetCommandHandlers() const;
	CNetworkHandlers* GetNetworkHandlers() const
	{
		return m_pNetworkHandlers;
	}
	// The integer constants that every script language sees.
	CDefineHandlers* GetDefineHandlers() const;

	// The server's events, in the order they are created.
	enum eServerEvent
	{
		EVENT_PLAYER_CONNECT,
		EVENT_PLAYER_JOIN,
		EVENT_PLAYER_JOINED,
		EVENT_PLAYER_QUIT,
		EVENT_PLAYER_CHAT,
		EVENT_PLAYER_COMMAND,
		EVENT_PROCESS,
		EVENT_SERVER_START,
		EVENT_COUNT
	};
	EventHandlers::CEventType* GetEvent(eServerEvent eEvent) const
	{
		return m_rgpEvents[eEvent];
	}

	CLockable& GetMutex()
	{
		return m_Mutex;
	}
	Context* GetContext() const
	{
		return m_pContext;
	}
	CConfig& GetConfig()
	{
		return m_Config;
	}
	CVarSystem& GetCVars()
	{
		return m_CVars;
	}
	CBanList& GetBanList()
	{
		return m_BanList;
	}
	CVehicleColours& GetVehicleColours()
	{
		return m_VehicleColours;
	}
	const FrameTimeInfo& GetFrameTimeInfo() const
	{
		return m_FrameClock.GetInfo();
	}

	// Whether a server password is set, and a check of a password against it.
	bool HasPassword() const
	{
		return m_szPassword[0] != '\0';
	}
	bool CheckPassword(const char* szPassword) const;
	// The empty text removes the password. False when the new one could not be hashed: the old
	// one stays in force.
	bool SetPassword(const char* szPassword);
	bool HasRConPassword() const
	{
		return m_szRConPassword[0] != '\0';
	}
	bool CheckRConPassword(const char* szPassword) const;
	// The hash text of the remote-console password (empty: none).
	const char* GetRConPasswordHash() const
	{
		return m_szRConPassword;
	}

	// The settings of server.xml, the command line and the runtime keys (ServerSettings.h).
	const CServerSettings& GetSettings() const
	{
		return m_Settings;
	}
	// Settings change only through the table of CServerSettings, which keeps every key within its
	// limits and the keys together within their rules.
	bool SetSetting(const char* szKey, const char* szText, const char* szOrigin = nullptr)
	{
		return m_Settings.Set(szKey, szText, szOrigin);
	}
	bool SetSettings(const CServerSettings::tAssignment* pAssignments, size_t iCount)
	{
		return m_Settings.SetTogether(pAssignments, iCount);
	}

	// State derived from the settings and the start (read by admission, the script API and the
	// protocols).
	uint32_t m_uiProtocolNumber = 0;
	bool m_bShutdown = false;
	int32_t m_iGameId = -1;
	std::vector<int32_t> m_AcceptedGameIds;
	std::vector<std::string> m_ResourcesToStart;

  protected:
	// Appends a service to the frame list (AddServices holds the list in frame order).
	void AddService(std::unique_ptr<CService> pService);

	// Per-frame work of the game; the base has none yet beyond the frame itself.
	virtual void OnProcess(const FrameTimeInfo* pFrame);

	// One frame's steps; the caller holds the server mutex. False when the frame met a stop
	// request. (MainLoop runs it; a benchmark times it.)
	bool RunFrame();

	// Takes ownership of the element manager (the game server's constructor makes it).
	void SetElementManager(std::unique_ptr<CNetObjectMgr> pElementManager);

	// Sets (or, for an empty or null text, clears) a password hash field; false, leaving the field
	// as it was, when the password could not be hashed.
	static bool SetPasswordHash(char (&szHash)[PasswordHashLength + 1], const char* szPassword);

	// Whether a line that a peer's address caused while it was being admitted may be logged
	// (the address's CLogBudget).
	bool MayLogFor(void* pPeer);

	// A layer's packet rows, next to the ones before (false when an id already has one).
	bool AddPacketRows(std::span<const tPacketRow> Rows)
	{
		return m_Packets.Add(Rows);
	}
	// Before any row: whether a packet goes on to dispatch at all (the base takes every one).
	virtual bool AllowPacket(void* pPeer, unsigned int uiId);
	// The stage of a sender for the rows: without a client connecting, else admitted; a game
	// server that checks more says where its client is.
	virtual eClientStage GetClientStage(CNetMachine* pClient) const;

  private:
	// Admission.
	void HandleConnect(const tPeerInfo& peer, Stream* pStream);
	// Logs the line (one %s: the address or the nickname) and disconnects the peer.
	void Refuse(void* pPeer, unsigned int uiReason, const char* szFormat, const char* szSubject);
	// A frame step: refuses the admitted clients that have not sent ready in time.
	void DropLateJoiners();
	void SendConsoleVariables(CNetMachine* pClient);
	void SendAccepted(CNetMachine* pClient);

	// The handshake and the packets of an admitted client: the rows and their handlers.
	static std::span<const tPacketRow> BasePacketRows();
	ePacketResult HandleConnectPacket(const tClientPacket& In);
	ePacketResult HandleReady(const tClientPacket& In);
	void SendStartedResources(CNetMachine* pClient);
	void SendClientList(CNetMachine* pNewClient);
	ePacketResult HandleSync(const tClientPacket& In);
	ePacketResult HandleChat(const tClientPacket& In);
	ePacketResult HandleCommand(const tClientPacket& In);
	ePacketResult HandleNetworkEvent(const tClientPacket& In);
	ePacketResult HandleDeletedElements(const tClientPacket& In);
	ePacketResult HandleQuit(const tClientPacket& In);
	ePacketResult HandleKeyBind(const tClientPacket& In);
	ePacketResult HandleRequestSyncer(const tClientPacket& In);
	ePacketResult HandleClientState(const tClientPacket& In);

	void CreateEvents();
	void AddCommands();
	// The server's script API: messages, HTTP requests, network events and namespace "server".
	void RegisterNatives();
	void CreateScriptMachines();
	bool DefineClasses();
	void CreateConsoleClient();

	// The services and the frame steps, in frame order.
	void AddServices();
	void AddFrameStep(const char* szName, void (CBaseServer::*pfnStep)());
	bool StartServices();
	void StopServices();

	// The frame steps of the server itself.
	void UpdateFrameClock();
	void ProcessResources();
	void ProcessHTTPRequests();
	void CheckStop();
	void ServiceNetwork();
	void ManageAllElements();
	void SendAllSync();
	void ProcessGame();
	void RunConsoleLines();
	void DetachInputThread();

	void ParseModules(const CServerConfiguration& Config);
	void ParseResources(const CServerConfiguration& Config);
	void ParseCVars(const CServerConfiguration& Config);
	void ParseRules(const CServerConfiguration& Config);

	static void FinaliseInputEvent(void* pEvent);

	CLockable m_Mutex;
	Context* m_pContext;
	Signalable m_StopEvent;
	std::unique_ptr<CResourceMgr> m_pResourceMgr;
	// Its requests hold script functions: it goes before the resource manager.
	std::unique_ptr<CHTTPMgr> m_pHTTPMgr;
	// The resource manager's table of scripts' network handlers.
	CNetworkHandlers* m_pNetworkHandlers = nullptr;
	EventHandlers::CEventType* m_rgpEvents[EVENT_COUNT] = {};
	std::unique_ptr<CNetObjectMgr> m_pElementManager;
	CFrameClock m_FrameClock;
	CServerSettings m_Settings;
	std::vector<std::unique_ptr<CService>> m_Services;
	// One of the services; the network thread reaches it for queries, under m_QueryLink.
	std::mutex m_QueryLink;
	CBrimwoldGameProtocolHandler* m_pQueryHandler = nullptr;
	// One of the services; told of every client that joins or leaves.
	CMasterlistAnnouncer* m_pAnnouncer = nullptr;
	size_t m_iStartedServices = 0;
	bool m_bStopMet = false;
	char m_szPassword[PasswordHashLength + 1] = {};
	CPasswordDigest m_PasswordDigest;
	char m_szRConPassword[PasswordHashLength + 1] = {};

	std::shared_ptr<tInputLink> m_pInputLink;
	std::unique_ptr<Thread> m_pInputThread;
	CPumpedEventLoop m_ConsoleLines;

	CVarSystem m_CVars;
	std::vector<tRule> m_Rules;
	CBanList m_BanList;
	static constexpr size_t MAX_ADDRESS_LOG_BUDGETS = 4096;
	std::unordered_map<uint32_t, CLogBudget> m_AddressLogBudgets;
	CVehicleColours m_VehicleColours;
	CClientRegistry m_Clients;
	CConfig m_Config;
	CPacketDispatcher m_Packets{BasePacketRows()};
};

// The one server of the process, set by main.
extern CBaseServer* g_pServer;

} // namespace Talvex3D
