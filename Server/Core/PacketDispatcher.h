#pragma once

#include <Network/NetEvents.h>

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>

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
	// Positioned on the payload, which the row's record reads; lives for the call.
	Stream* m_pStream;
};

// One row of a layer's packet table: the id, the stage the sender must be in, the fewest payload
// bytes the packet can have, and its handler, called with the server that received it. Rows are
// made with RecordRow.
struct tPacketRow
{
	using Handler = ePacketResult (*)(CBaseServer& Server, const tClientPacket& In);

	unsigned int m_uiId;
	eClientStage m_eStage;
	uint16_t m_usMinimumSize;
	Handler m_pfnHandler;
};

// A handler's parameters after its record are the parts of the server it works with (references
// or pointers); PartOf gives each from the server. Each layer declares PartOf for its parts,
// found by argument-dependent lookup on std::type_identity<Part>. The server itself, or the
// server derived from it that a handler needs, is a part too.
template <class TServer>
requires std::derived_from<TServer, CBaseServer> TServer& PartOf(CBaseServer& Server, std::type_identity<TServer&>)
{
	return static_cast<TServer&>(Server);
}

template <class F> struct tRecordHandler;
// ePacketResult Handler(const tClientPacket& In, const TRecord& Record, TParts... Parts)
template <class TRecord, class... TParts>
struct tRecordHandler<ePacketResult (*)(const tClientPacket&, const TRecord&, TParts...)>
{
	using Record = TRecord;

	template <auto pfnHandler, auto pfnWhen> static ePacketResult Call(CBaseServer& Server, const tClientPacket& In)
	{
		if constexpr (!std::is_null_pointer_v<decltype(pfnWhen)>)
		{
			if (!tRecordCondition<decltype(pfnWhen)>::template Holds<pfnWhen>(Server))
				return PACKET_DONE;
		}
		// Records hold no more than their fields: filled by Read, never cleared first.
		TRecord Record;
		if (!Record.Read(In.m_pStream))
			return PACKET_MALFORMED;
		return pfnHandler(In, Record, PartOf(Server, std::type_identity<TParts>{})...);
	}

  private:
	template <class G> struct tRecordCondition;
	template <class... TWhenParts> struct tRecordCondition<bool (*)(TWhenParts...)>
	{
		template <auto pfn> static bool Holds(CBaseServer& Server)
		{
			return pfn(PartOf(Server, std::type_identity<TWhenParts>{})...);
		}
	};
};

// The row of a packet whose payload reads as TRecord, which its handler takes: the record reads
// itself from the payload (a static MIN_SIZE and bool Read(Stream*)) and gives the row its fewest
// bytes; a payload that does not read is malformed. pfnWhen, a function of parts of the server,
// keeps the packet's feature off while it is false: the packet is then ignored before it is read.
template <class TRecord, auto pfnHandler, auto pfnWhen = nullptr>
constexpr tPacketRow RecordRow(unsigned int uiId, eClientStage eStage)
{
	using tHandler = tRecordHandler<decltype(pfnHandler)>;
	static_assert(std::is_same_v<TRecord, typename tHandler::Record>, "the handler takes the row's record");
	static_assert(TRecord::MIN_SIZE <= UINT16_MAX);
	return {uiId, eStage, uint16_t(TRecord::MIN_SIZE), &tHandler::template Call<pfnHandler, pfnWhen>};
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
