#pragma once

#include <Network/NetEvents.h>

#include <cstdint>
#include <span>

namespace Talvex3D
{

class CBaseServer;
class CNetMachine;
class Stream;

// How far a sender has come. A packet row names the one stage in which its packet is taken.
enum eClientStage : uint8_t
{
	STAGE_CONNECTING, // a peer without a client: only its connect request
	STAGE_CHECKING,   // admitted, its game files not yet accepted: only their digests
	STAGE_ADMITTED,   // admitted and checked: every other packet
	STAGE_REFUSED,    // being sent away: nothing it sends counts
};

// What a handler made of its packet. Done covers a packet that a rule of the game ignores (an
// element the sender does not sync, a setting that is off); malformed is one that does not read
// as its layout says, which the dispatcher drops and counts.
enum ePacketResult : uint8_t
{
	PACKET_DONE,
	PACKET_MALFORMED,
};

// One client packet as its handler sees it.
struct tClientPacket
{
	const tPeerInfo& m_Peer;
	// Null only in STAGE_CONNECTING. Held by the dispatch: a handler may send it away.
	CNetMachine* m_pClient;
	unsigned int m_uiId;
	// Positioned on the payload; lives for the call.
	Stream* m_pStream;
};

// One row of a layer's packet table: the id, the stage the sender must be in, the fewest payload
// bytes the packet can have, and its handler.
struct tPacketRow
{
	using Handler = ePacketResult (CBaseServer::*)(const tClientPacket& In);

	unsigned int m_uiId;
	eClientStage m_eStage;
	uint16_t m_usMinimumSize;
	Handler m_pfnHandler;
};

// A row whose handler is a member of the server or of a server derived from it (the dispatcher
// calls it on that server).
template <class TServer>
constexpr tPacketRow PacketRow(unsigned int uiId, eClientStage eStage, uint16_t usMinimumSize,
                               ePacketResult (TServer::*pfnHandler)(const tClientPacket&))
{
	return {uiId, eStage, usMinimumSize, static_cast<tPacketRow::Handler>(pfnHandler)};
}

// The client packets the server takes: each layer adds the rows of its table, and every packet
// passes the same checks in one place. A packet that fails one (an id without a row, a sender in
// another stage, a payload shorter than the row's minimum, a handler that finds it malformed) is
// dropped without an answer and counted; the counts go to the log, a line at most once a minute.
class CPacketDispatcher
{
  public:
	enum eDrop : uint8_t
	{
		DROP_UNKNOWN_ID,
		DROP_WRONG_STAGE,
		DROP_TOO_SHORT,
		DROP_MALFORMED,
		DROP_COUNT
	};
	// Ids are below this; the rest have no row.
	static constexpr unsigned int MAX_PACKET_ID = 256;
	static constexpr double REPORT_INTERVAL = 60;

	// Starts with the first layer's rows.
	explicit CPacketDispatcher(std::span<const tPacketRow> Rows)
	{
		Add(Rows);
	}

	// One layer's rows; an id has one row across all layers (false, nothing added, otherwise).
	bool Add(std::span<const tPacketRow> Rows);
	// Applies the packet's row to a sender in that stage and runs its handler on the server.
	void Dispatch(CBaseServer& Server, const tClientPacket& Packet, eClientStage eStage);

	// Packets dropped for that reason since the start.
	uint64_t GetDrops(eDrop eReason) const
	{
		return m_rgullDrops[eReason];
	}
	// Logs the drops since the last line when there are any: the first at once, the next ones no
	// sooner than REPORT_INTERVAL seconds (steady clock) after the one before.
	void ReportDrops(double fNow);

  private:
	void Drop(eDrop eReason)
	{
		++m_rgullDrops[eReason];
		++m_ullUnreported;
	}

	tPacketRow m_rgRows[MAX_PACKET_ID] = {};
	uint64_t m_rgullDrops[DROP_COUNT] = {};
	uint64_t m_rgullReported[DROP_COUNT] = {};
	uint64_t m_ullUnreported = 0;
	// So that the first line is due at once.
	double m_fLastReport = -REPORT_INTERVAL;
};

} // namespace Talvex3D
