#pragma once

#include <Network/NetCompatibilityShim.h>

#include <Engine/Clock.h>
#include <Engine/LogBudget.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CBanList;
class CClientRegistry;
class CDownloadProgress;
class CMasterlistAnnouncer;
class CNetMachine;
class CNetObjectMgr;
class CServerIdentity;
class CServerScripts;
class CServerSettings;
class CVarSystem;
struct tConnectRequest;

// What the server that admits adds to an admission: the kind of client object its game makes,
// and the game's part of a client's join (the game server overrides the base server's).
class CAdmissionHooks
{
  public:
	virtual CNetMachine* NewMachine(CNetObjectMgr* pManager) = 0;
	virtual void OnPlayerJoin(CNetMachine* pClient) = 0;

  protected:
	~CAdmissionHooks() = default;
};

// Who gets in and how a client leaves. A connecting peer's handshake is checked field by field
// (ban, protocol, version, password, nickname, game, free slot) and either refused with a reason
// code and a log line or given a client slot, the cvars and the accepted packet; an admitted
// client that has not joined in time is refused; a peer's disconnect frees what its admission
// took. Joining clients hold slots that others wait for: one address may hold only a few, and
// one that shows no progress (no client files fetched from its address) is refused long before
// `jointimeout`. What a peer causes while it is being admitted is logged no faster than its
// address's budget. It is handed the transport, the parts it reads and changes, the games it
// accepts and the game's hooks.
class CAdmission
{
  public:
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

	CAdmission(CNetCompatibilityShim& Transport, CAdmissionHooks& Hooks, const CServerSettings& Settings,
	           const CServerIdentity& Identity, CClientRegistry& Clients, CBanList& Bans, const CVarSystem& CVars,
	           const CServerScripts& Scripts, const std::vector<int32_t>& AcceptedGameIds, const CClock& Clock)
	    : m_Transport(Transport), m_Hooks(Hooks), m_Settings(Settings), m_Identity(Identity), m_Clients(Clients),
	      m_Bans(Bans), m_CVars(CVars), m_Scripts(Scripts), m_AcceptedGameIds(AcceptedGameIds), m_Clock(Clock)
	{
	}

	// Admitted clients not joined yet that one address may hold (players behind one router join
	// one after another).
	static constexpr size_t MAX_JOINING_PER_ADDRESS = 3;
	// A joining client that has fetched no client file for this long (or a quarter of
	// `jointimeout` when that is shorter) is refused. Applies only where the clients fetch their
	// files from this server's file server.
	static constexpr uint64_t MAX_IDLE_JOINING_MS = 15000;

	// Told of every client admitted and every client that leaves.
	void SetAnnouncer(CMasterlistAnnouncer* pAnnouncer)
	{
		m_pAnnouncer = pAnnouncer;
	}
	// The game's elements, which clients are made for and leave (null until the game server has
	// made them).
	void SetElementManager(CNetObjectMgr* pElements)
	{
		m_pElements = pElements;
	}
	// The file server's record of downloads, the joining clients' sign of progress.
	void SetDownloads(const CDownloadProgress* pDownloads)
	{
		m_pDownloads = pDownloads;
	}

	// A peer is attempting to connect: logged, then "OnPlayerConnect" may refuse it.
	bool OnConnect(void* pPeer);
	// The handshake (packet 1) of a peer.
	void HandleConnect(const tPeerInfo& peer, const tConnectRequest& request);
	// A frame step: refuses the admitted clients that have not sent ready in time, or have shown
	// no progress for too long.
	void DropLateJoiners();
	// A peer left: "OnPlayerQuit", then its client's slot, elements and record go.
	void OnDisconnect(void* pPeer, unsigned int uiReason);
	// Whether a line that a peer's address caused may be logged (the address's CLogBudget).
	bool MayLogFor(void* pPeer);

  private:
	// Logs the line (one %s: the address or the nickname) and disconnects the peer.
	void Refuse(void* pPeer, unsigned int uiReason, const char* szFormat, const char* szSubject);
	void SendConsoleVariables(CNetMachine* pClient);
	void SendAccepted(CNetMachine* pClient);

	static constexpr size_t MAX_ADDRESS_LOG_BUDGETS = 4096;

	CNetCompatibilityShim& m_Transport;
	CAdmissionHooks& m_Hooks;
	const CServerSettings& m_Settings;
	const CServerIdentity& m_Identity;
	CClientRegistry& m_Clients;
	CBanList& m_Bans;
	const CVarSystem& m_CVars;
	const CServerScripts& m_Scripts;
	const std::vector<int32_t>& m_AcceptedGameIds;
	const CClock& m_Clock;
	CNetObjectMgr* m_pElements = nullptr;
	CMasterlistAnnouncer* m_pAnnouncer = nullptr;
	const CDownloadProgress* m_pDownloads = nullptr;
	std::unordered_map<uint32_t, CLogBudget> m_AddressLogBudgets;
};

} // namespace Talvex3D
