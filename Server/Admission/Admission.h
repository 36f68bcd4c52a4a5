#pragma once

#include <Network/NetCompatibilityShim.h>

#include <Engine/LogBudget.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Talvex3D
{

class CBaseServer;
class CDownloadProgress;
class CMasterlistAnnouncer;
class CNetMachine;
class Stream;

// Who gets in and how a client leaves. A connecting peer's handshake is checked field by field
// (ban, protocol, version, password, nickname, game, free slot) and either refused with a reason
// code and a log line or given a client slot, the cvars and the accepted packet; an admitted
// client that has not joined in time is refused; a peer's disconnect frees what its admission
// took. Joining clients hold slots that others wait for: one address may hold only a few, and
// one that shows no progress (no client files fetched from its address) is refused long before
// `jointimeout`. What a peer causes while it is being admitted is logged no faster than its
// address's budget. The server is the transport and holds the game's hooks (the client kind, the join).
class CAdmission
{
  public:
	explicit CAdmission(CBaseServer& Server) : m_Server(Server)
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
	// The file server's record of downloads, the joining clients' sign of progress.
	void SetDownloads(const CDownloadProgress* pDownloads)
	{
		m_pDownloads = pDownloads;
	}

	// A peer is attempting to connect: logged, then "OnPlayerConnect" may refuse it.
	bool OnConnect(void* pPeer);
	// The handshake (packet 1) of a peer.
	void HandleConnect(const tPeerInfo& peer, Stream* pStream);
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

	CBaseServer& m_Server;
	CMasterlistAnnouncer* m_pAnnouncer = nullptr;
	const CDownloadProgress* m_pDownloads = nullptr;
	std::unordered_map<uint32_t, CLogBudget> m_AddressLogBudgets;
};

} // namespace Talvex3D
