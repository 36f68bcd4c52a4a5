#pragma once

// The payloads of the engine's client packets (ids 1-35), each a record that reads itself. A
// record's MIN_SIZE is the fewest bytes its packet can have; Read is false when the payload does
// not read as the layout says. Parts that another reader takes (a network event, the records of
// a sync packet) stay in the packet's stream, which the record names and does not copy.
#include <Server/Admission/ConnectRequest.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class Stream;

// Packet 3: nothing.
struct tReadyPacket
{
	static constexpr size_t MIN_SIZE = 0;
	bool Read(Stream*)
	{
		return true;
	}
};

// Packet 4: u16 count, then that many records: u16 size (8 and the data), u32 element type,
// u32 element id, the data. The records are read one at a time, as they are applied.
struct tSyncPacket
{
	static constexpr size_t MIN_SIZE = 2;

	struct tRecord
	{
		uint32_t m_uiType;
		uint32_t m_uiElement;
		// Where the data lies in the stream, and how many bytes it has.
		size_t m_iStart;
		size_t m_iSize;
		// Where the next record begins.
		size_t End() const
		{
			return m_iStart + m_iSize;
		}
	};

	uint16_t m_usCount;
	Stream* m_pStream;
	// Where the first record begins.
	size_t m_iFirst;

	bool Read(Stream* pStream);
	// The record at iOffset (m_iFirst or the End of the one before); false when its header does
	// not read, its size is below 8, or its data would go past the packet.
	bool ReadRecord(size_t iOffset, tRecord& Record) const;
};

// Chat and command texts are 1 to 4096 bytes (parameters may be empty).
constexpr uint32_t MAX_PACKET_TEXT_LENGTH = 4096;

// Packet 6: u32 length and 1 to 4096 bytes of text, whose first byte is not zero.
struct tChatPacket
{
	static constexpr size_t MIN_SIZE = 5;
	uint32_t m_uiLength;
	// NUL-terminated.
	char m_szText[MAX_PACKET_TEXT_LENGTH + 1];

	bool Read(Stream* pStream);
};

// Packet 7: u32 length and 1 to 4096 bytes of command, u32 length and 0 to 4096 bytes of
// parameters.
struct tCommandPacket
{
	static constexpr size_t MIN_SIZE = 9;
	uint32_t m_uiCommandLength;
	uint32_t m_uiParametersLength;
	// Both NUL-terminated.
	char m_szCommand[MAX_PACKET_TEXT_LENGTH + 1];
	char m_szParameters[MAX_PACKET_TEXT_LENGTH + 1];

	bool Read(Stream* pStream);
};

// Packet 11: the event's name and arguments, which the network handlers read and report on.
struct tNetworkEventPacket
{
	// The name's count.
	static constexpr size_t MIN_SIZE = 1;
	Stream* m_pStream;

	bool Read(Stream* pStream)
	{
		m_pStream = pStream;
		return true;
	}
};

// Packet 13: u16 count, then that many u32 element ids, read one at a time as they are applied.
struct tDeleteElementsPacket
{
	static constexpr size_t MIN_SIZE = 2;
	uint16_t m_usCount;
	Stream* m_pStream;

	bool Read(Stream* pStream);
	// The next id; false when the packet ends first.
	bool ReadElement(uint32_t& uiElement) const;
};

// Packet 17: an optional u32 reason.
struct tQuitPacket
{
	static constexpr size_t MIN_SIZE = 0;
	// False when the packet holds no whole reason.
	bool m_bReasonRead;
	uint32_t m_uiReason;

	bool Read(Stream* pStream);
};

// Packet 29: u8 down (its lowest bit), u32 scan code, u32 key code, u16 modifiers, u32 repeat
// count.
struct tKeyBindPacket
{
	static constexpr size_t MIN_SIZE = 15;
	bool m_bDown;
	uint32_t m_uiScanCode;
	uint32_t m_uiKeyCode;
	uint16_t m_usModifiers;
	uint32_t m_uiRepeat;

	bool Read(Stream* pStream);
};

// Packet 33: u32 element id.
struct tRequestSyncerPacket
{
	static constexpr size_t MIN_SIZE = 4;
	uint32_t m_uiElement;

	bool Read(Stream* pStream);
};

// Packet 35: u8 streaming, a missing byte read as zero.
struct tClientStatePacket
{
	static constexpr size_t MIN_SIZE = 0;
	bool m_bStreaming;

	bool Read(Stream* pStream);
};

} // namespace Talvex3D
