/*
 * Decodes the engine's client packet payloads through CBinaryReader. Chat and command texts share
 * one bounded, length-prefixed reader. Sync and delete packets keep the stream and read their
 * entries on demand.
 */
#include <Server/Base/BasePacketRecords.h>

#include <Engine/BinaryReader.h>
#include <Engine/Stream.h>

namespace Talvex3D
{

namespace
{

// A u32 length from uiMinimum to MAX_PACKET_TEXT_LENGTH and that many bytes, NUL-terminated in a
// buffer of MAX_PACKET_TEXT_LENGTH + 1.
bool ReadText(CBinaryReader& Reader, char* szBuffer, uint32_t uiMinimum, uint32_t& uiLength)
{
	// The length is checked before any byte is read, so the write below stays inside the buffer.
	// Example: a length of 4096 puts the terminator at index 4096, the buffer's last byte.
	if (!Reader.ReadUInt32(&uiLength) || uiLength < uiMinimum || uiLength > MAX_PACKET_TEXT_LENGTH)
		return false;
	if (!Reader.Read(szBuffer, uiLength))
		return false;
	szBuffer[uiLength] = '\0';
	return true;
}

} // namespace

bool tSyncPacket::Read(Stream* pStream)
{
	m_pStream = pStream;
	if (!CBinaryReader(pStream).ReadUInt16(&m_usCount))
		return false;
	m_iFirst = pStream->Tell();
	return true;
}

bool tSyncPacket::ReadRecord(size_t iOffset, tRecord& Record) const
{
	if (iOffset != m_pStream->Tell() && !m_pStream->Seek(long(iOffset), 0))
		return false;
	CBinaryReader Reader(m_pStream);
	uint16_t usSize;
	if (!Reader.ReadUInt16(&usSize) || !Reader.ReadUInt32(&Record.m_uiType) ||
	    !Reader.ReadUInt32(&Record.m_uiElement) || usSize < 8)
		return false;
	Record.m_iStart = m_pStream->Tell();
	// usSize also counts the type and element fields, and the check above keeps this subtraction
	// from wrapping. Example: usSize 20 gives 12 data bytes.
	Record.m_iSize = size_t(usSize) - 8;
	// The size is compared with the bytes left after m_iStart, so data that would run past the
	// packet's end fails.
	return Record.m_iSize <= m_pStream->GetLength() - Record.m_iStart;
}

bool tChatPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return ReadText(Reader, m_szText, 1, m_uiLength) && m_szText[0] != '\0';
}

bool tCommandPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return ReadText(Reader, m_szCommand, 1, m_uiCommandLength) &&
	       ReadText(Reader, m_szParameters, 0, m_uiParametersLength);
}

bool tDeleteElementsPacket::Read(Stream* pStream)
{
	m_pStream = pStream;
	return CBinaryReader(pStream).ReadUInt16(&m_usCount);
}

bool tDeleteElementsPacket::ReadElement(uint32_t& uiElement) const
{
	// Reads at the stream's current position, so ids come out in order only while nothing else
	// reads the stream between calls.
	return CBinaryReader(m_pStream).ReadUInt32(&uiElement);
}

bool tQuitPacket::Read(Stream* pStream)
{
	m_bReasonRead = CBinaryReader(pStream).ReadUInt32(&m_uiReason);
	return true;
}

bool tKeyBindPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint8_t ucDown;
	if (!Reader.ReadUInt8(&ucDown) || !Reader.ReadUInt32(&m_uiScanCode) || !Reader.ReadUInt32(&m_uiKeyCode) ||
	    !Reader.ReadUInt16(&m_usModifiers) || !Reader.ReadUInt32(&m_uiRepeat))
		return false;
	// Only the lowest bit counts: 0x03 and 0x01 are both down, and 0x02 is up.
	m_bDown = (ucDown & 1) != 0;
	return true;
}

bool tRequestSyncerPacket::Read(Stream* pStream)
{
	return CBinaryReader(pStream).ReadUInt32(&m_uiElement);
}

bool tClientStatePacket::Read(Stream* pStream)
{
	uint8_t ucValue;
	m_bStreaming = CBinaryReader(pStream).ReadUInt8(&ucValue) && ucValue != 0;
	return true;
}

} // namespace Talvex3D
