#pragma once

// The payloads of the game's client packets (ids 101-180), each a record that reads itself and,
// where the server sends the packet on, writes itself. A record's MIN_SIZE is the fewest bytes
// its packet can have; Read is false when the payload does not read as the layout says. Parts
// that another reader takes (the client files' digests, the records of a client-made element,
// data passed on) stay in the packet's stream, which the record names and does not copy.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class Packet;
class Stream;

// Packet 149: the digests of the client's game files, which the file list reads and judges.
struct tClientFilesPacket
{
	static constexpr size_t MIN_SIZE = 0;
	Stream* m_pStream;

	bool Read(Stream* pStream)
	{
		m_pStream = pStream;
		return true;
	}
};

// Packet 106: u32 ped, u8 action (1 exit, 2 enter, 3 enter as a passenger), and for 2 and 3 the
// u32 vehicle.
struct tEnterExitPacket
{
	static constexpr size_t MIN_SIZE = 5;
	uint32_t m_uiPed;
	uint8_t m_ucAction;
	// Whether the action names a vehicle and its id was read: an enter without it is malformed,
	// once the ped turns out to be the sender's.
	bool m_bVehicleRead;
	uint32_t m_uiVehicle;

	static bool NamesVehicle(uint8_t ucAction)
	{
		return ucAction == 2 || ucAction == 3;
	}
	bool Read(Stream* pStream);
	void Write(Packet& packet) const;
};

// Packet 107: u32 ped, u32 killer, u8, u8.
struct tPedWastedPacket
{
	static constexpr size_t MIN_SIZE = 10;
	uint32_t m_uiPed;
	uint32_t m_uiKiller;
	uint8_t m_ucFirst;
	uint8_t m_ucSecond;

	bool Read(Stream* pStream);
};

// Packets 111 (a vehicle) and 116 (a ped) that a client made: u32 reference, u64 key, then the
// element's create and sync records, which the new element reads.
struct tLocalElementPacket
{
	static constexpr size_t MIN_SIZE = 12;
	uint32_t m_uiReference;
	uint64_t m_ullKey;
	// Positioned on the create record.
	Stream* m_pRecords;

	bool Read(Stream* pStream);
};

// Packets 120 (engine) and 121 (the vehicle's toggle): u32 vehicle, u8 value.
struct tVehicleSwitchPacket
{
	static constexpr size_t MIN_SIZE = 5;
	uint32_t m_uiVehicle;
	uint8_t m_ucValue;

	bool Read(Stream* pStream);
	void Write(Packet& packet) const;
};

// Packet 147: u8 form, u32 ped, for form 2 two 12-byte blocks, then the f32 value, which lies
// in (0, 2]. Other forms are malformed.
struct tPedValuePacket
{
	static constexpr size_t MIN_SIZE = 9;
	uint8_t m_ucForm;
	uint32_t m_uiPed;
	// Only for form 2.
	uint8_t m_rgucBlocks[24];
	float m_fValue;

	bool Read(Stream* pStream);
	void Write(Packet& packet) const;
};

// Packet 132: u32 pickup, u32 ped.
struct tPickupCollectedPacket
{
	static constexpr size_t MIN_SIZE = 8;
	uint32_t m_uiPickup;
	uint32_t m_uiPed;

	bool Read(Stream* pStream);
};

// Packets 133 and 143 (which starts with a u16 tag): u16 client, u16 count (not zero), then the
// data, passed on as it came. From the sender the client is the one addressed; passed on it is
// the sender.
template <bool bTagged> struct tPassToClientPacket
{
	static constexpr size_t MIN_SIZE = bTagged ? 6 : 4;
	uint16_t m_usTag;
	uint16_t m_usClient;
	uint16_t m_usCount;
	// Positioned on the data.
	Stream* m_pData;

	bool Read(Stream* pStream);
	// False when the data could not be copied whole.
	bool Write(Packet& packet) const;
};

// Packet 138: u8 (unused), i8 episode, i8 game mode.
struct tSessionModePacket
{
	static constexpr size_t MIN_SIZE = 3;
	int8_t m_cEpisode;
	int8_t m_cGameMode;

	bool Read(Stream* pStream);
};

// Packet 139: i8 episode.
struct tQuickMatchRequestPacket
{
	static constexpr size_t MIN_SIZE = 1;
	int8_t m_cEpisode;

	bool Read(Stream* pStream);
};

// Packet 140: u8 flags; with bit 0 set, u8 length and that many bytes of session data.
struct tSessionDataPacket
{
	static constexpr size_t MIN_SIZE = 1;
	uint8_t m_ucFlags;
	uint8_t m_ucLength;
	// The first m_ucLength bytes, when bit 0 of the flags is set.
	uint8_t m_rgucData[255];

	bool HasData() const
	{
		return (m_ucFlags & 1) != 0;
	}
	bool Read(Stream* pStream);
};

// Packet 141: u16 client index.
struct tSessionDataQueryPacket
{
	static constexpr size_t MIN_SIZE = 2;
	uint16_t m_usClient;

	bool Read(Stream* pStream);
};

// Packet 151: u8 interior.
struct tCameraInteriorPacket
{
	static constexpr size_t MIN_SIZE = 1;
	uint8_t m_ucInterior;

	bool Read(Stream* pStream);
};

// Packets about one ped (or player) that go on to the other clients as they came: u32 element,
// then iSize bytes.
template <size_t iSize> struct tRelayPacket
{
	static constexpr size_t MIN_SIZE = 4 + iSize;
	uint32_t m_uiElement;
	std::array<uint8_t, iSize> m_Fields;

	bool Read(Stream* pStream);
	void Write(Packet& packet) const;
};

// Made once, in GamePacketRecords.cpp, for the packets that have them.
extern template struct tPassToClientPacket<false>;
extern template struct tPassToClientPacket<true>;
extern template struct tRelayPacket<0>;
extern template struct tRelayPacket<1>;
extern template struct tRelayPacket<4>;
extern template struct tRelayPacket<8>;
extern template struct tRelayPacket<9>;

} // namespace Talvex3D
