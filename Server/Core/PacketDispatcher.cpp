/*
 * Holds the packet table that layers fill by id and puts every client packet through the same
 * checks in a fixed order: known id, sender's stage, payload length, then the handler's own
 * reading. The first check that fails counts the drop under its reason, and ReportDrops turns the
 * counts into at most one log line per interval.
 */
#include <Server/Core/PacketDispatcher.h>

#include <Engine/Context.h>
#include <Engine/Stream.h>

#include <cinttypes>

namespace Talvex3D
{

bool CPacketDispatcher::Add(std::span<const tPacketRow> Rows)
{
	// Every row is checked before any is stored, so one bad or taken id leaves the table as it
	// was.
	for (const tPacketRow& Row : Rows)
	{
		if (Row.m_uiId >= MAX_PACKET_ID || Row.m_pfnHandler == nullptr || m_rgRows[Row.m_uiId].m_pfnHandler != nullptr)
			return false;
	}
	for (const tPacketRow& Row : Rows)
		m_rgRows[Row.m_uiId] = Row;
	return true;
}

void CPacketDispatcher::Dispatch(CBaseServer& Server, const tClientPacket& Packet, eClientStage eStage)
{
	const tPacketRow* pRow = Packet.m_uiId < MAX_PACKET_ID ? &m_rgRows[Packet.m_uiId] : nullptr;
	if (pRow == nullptr || pRow->m_pfnHandler == nullptr)
		return Drop(DROP_UNKNOWN_ID);
	if (pRow->m_eStage != eStage)
		return Drop(DROP_WRONG_STAGE);
	const size_t iLength = Packet.m_pStream->GetLength();
	const size_t iPosition = Packet.m_pStream->Tell();
	// The first test keeps the unsigned difference from wrapping. Example: length 10, position 4,
	// minimum 8 leaves 6 bytes, so the packet is too short.
	if (iPosition > iLength || iLength - iPosition < pRow->m_usMinimumSize)
		return Drop(DROP_TOO_SHORT);
	if (pRow->m_pfnHandler(Server, Packet) == PACKET_MALFORMED)
		Drop(DROP_MALFORMED);
}

void CPacketDispatcher::ReportDrops(double fNow)
{
	if (m_ullUnreported == 0 || fNow - m_fLastReport < REPORT_INTERVAL)
		return;
	uint64_t rgullNew[DROP_COUNT];
	for (size_t i = 0; i < DROP_COUNT; ++i)
	{
		// Each reason's new drops are its total less what the last line reported.
		rgullNew[i] = m_rgullDrops[i] - m_rgullReported[i];
		m_rgullReported[i] = m_rgullDrops[i];
	}
	Context::LogWarn("Client packets dropped: %" PRIu64 " (%" PRIu64 " unknown id, %" PRIu64 " wrong stage, %" PRIu64
	                 " too short, %" PRIu64 " malformed)",
	                 m_ullUnreported, rgullNew[DROP_UNKNOWN_ID], rgullNew[DROP_WRONG_STAGE], rgullNew[DROP_TOO_SHORT],
	                 rgullNew[DROP_MALFORMED]);
	m_ullUnreported = 0;
	m_fLastReport = fNow;
}

} // namespace Talvex3D
