#pragma once

#include <Server/Admission/Admission.h>
#include <Server/Admission/BanList.h>
#include <Server/Core/ClientRegistry.h>
#include <Server/Core/PacketDispatcher.h>
#include <Server/Core/ServerChat.h>
#include <Server/Core/ServerConsole.h>
#include <Server/Core/ServerFrame.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerScripts.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Core/Service.h>

#include <Multiplayer/NetMachine.h>

#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/Clock.h>
#include <Engine/Config.h>
#include <Engine/VarSystem.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Talvex3D
{

class CBrimwoldGameProtocolHandler;
class CNetObjectMgr;
class Context;
class CServerConfiguration;

// The handshake and the engine's packets 1-35 (BaseServerPackets.cpp).
std::span<const tPacketRow> BasePacketRows();

// The server application: owns the parts of the running server and drives them from one loop
// on the main thread. CRovikServer derives from it and adds the served game. The parts, each
// with one job: the client registry (who is on), the identity (name, game mode, rules,
// passwords), the console, the frame (services and steps in order, the clock, the stop
// request), admission (who gets in, how a client leaves), chat, the scripts' side (resources,
// their HTTP requests, the server's events), and packet dispatch here, over the transport that
// the server is.
//
// Life: construct -> ParseConfig (of CServerConfiguration::ReadFile) -> StartServer -> MainLoop until a stop is
// requested -> destroy. Everything runs on the main thread; only the console input thread and
// SIGINT reach in, through the console line queue and the stop request.
class CBaseServer : public CNetCompatibilityShim, public CAdmissionHooks
{
  public:
	using tRule = CServerIdentity::tRule;

	static constexpr size_t MAX_CONSOLE_LINE = CServerConsole::MAX_CONSOLE_LINE;
	static constexpr int32_t CONSOLE_CLIENT_INDEX = CClientRegistry::CONSOLE_CLIENT_INDEX;
	static constexpr size_t MAX_PLAYERS_LIMIT = CClientRegistry::MAX_PLAYERS_LIMIT;

	// Reason codes of a disconnect (admission's).
	using enum CAdmission::eDisconnectReason;

	enum eSyncMethod : int32_t
	{
		SYNC_NONE = 0,
		SYNC_INTERVAL = 1,
		SYNC_REPLAY = 2,
	};

	// Clock: what every deadline and window of the server reads (tests hand a manual one).
	explicit CBaseServer(Context* pContext, CClock& Clock = CClock::System());
	~CBaseServer() override;

	CBaseServer(const CBaseServer&) = delete;
	CBaseServer& operator=(const CBaseServer&) = delete;

	// The configuration file's general keys, the resources to start, cvars, rules, the served game
	// and the stream distances. False stops the start.
	virtual bool ParseConfig(const CServerConfiguration& Config);

	// Opens the game port, starts the services, makes the console client and starts the
	// resources the configuration lists. False, with the reason logged, when something the
	// server cannot run without fails.
	bool StartServer();
	// Runs frames until a stop is requested; between frames, the console's queued lines.
	void MainLoop();
	// Closes the console; the server is then destroyed.
	void ShutDown();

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
	CNetMachine* NewMachine(CNetObjectMgr* pManager) override;
	// Streams elements in and out for a joined client (once a frame).
	virtual void ManageElements(CNetMachine* pClient);
	// A client was admitted and is joining / has joined; the game server sends its own state.
	// The base completes the admission at once; a server that checks more admits the peer
	// (CENetSystem::AdmitPeer) when its checks pass.
	void OnPlayerJoin(CNetMachine* pClient) override;
	virtual void OnPlayerJoined(CNetMachine* pClient);

	// The parts.
	CClock& GetClock()
	{
		return m_Clock;
	}
	CClientRegistry& GetClients()
	{
		return m_Clients;
	}
	CServerIdentity& GetIdentity()
	{
		return m_Identity;
	}
	const CServerIdentity& GetIdentity() const
	{
		return m_Identity;
	}
	CServerConsole& GetConsole()
	{
		return m_Console;
	}
	CServerFrame& GetFrame()
	{
		return m_Frame;
	}
	CAdmission& GetAdmission()
	{
		return m_Admission;
	}
	CServerChat& GetChat()
	{
		return m_Chat;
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
	// The resource manager (script machines, resources and their registries), the scripts' HTTP
	// requests and the server's events.
	CServerScripts& GetScripts()
	{
		return m_Scripts;
	}

	Context* GetContext() const
	{
		return m_pContext;
	}
	// The runtime keys (RuntimeKeys.h).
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

	// Derived from the settings and the start (read by admission).
	std::vector<int32_t> m_AcceptedGameIds;
	// The resources that StartServer starts, in order; emptied then.
	std::vector<std::string> m_ResourcesToStart;

  protected:
	// The game's keys of the configuration, read after the server's and before the rules that
	// join those; false stops the start. The base has none.
	virtual bool ReadGameSettings(const CServerConfiguration& Config);
	// Per-frame work of the game; the base fires "OnProcess".
	virtual void OnProcess(const FrameTimeInfo* pFrame);

	// Takes ownership of the element manager (the game server's constructor makes it).
	void SetElementManager(std::unique_ptr<CNetObjectMgr> pElementManager);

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
	// The services and the frame steps, in frame order.
	void AddServices();

	Context* m_pContext;
	CClock& m_Clock;
	CServerSettings m_Settings;
	CServerIdentity m_Identity{m_Settings};
	CClientRegistry m_Clients;
	CServerScripts m_Scripts{m_pContext, *this, m_Clock};
	// The services go before the resource manager and the script HTTP client they may use.
	CServerFrame m_Frame;
	CServerConsole m_Console;
	CAdmission m_Admission;
	CServerChat m_Chat{*this, m_Scripts};
	std::unique_ptr<CNetObjectMgr> m_pElementManager;
	// Tells the peers of a new name or game mode.
	std::unique_ptr<CIdentityListener> m_pPeerNotice;
	// One of the services; the network thread reaches it for queries, under m_QueryLink.
	std::mutex m_QueryLink;
	CBrimwoldGameProtocolHandler* m_pQueryHandler = nullptr;

	CVarSystem m_CVars;
	CBanList m_BanList{m_Clock};
	CConfig m_Config;
	CPacketDispatcher m_Packets{BasePacketRows()};
};

} // namespace Talvex3D
