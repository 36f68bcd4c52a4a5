/*
 * Reads and writes the bodies of the game's packets as field records: each Read takes fields from
 * a stream in wire order with a binary reader, and each Write puts them into a packet in the same
 * order. A Read returns false as soon as a field runs short or a value is out of range. Some
 * records keep the stream itself, so the rest of the body can be relayed later. The pass-to-client
 * and relay templates are instantiated here for the forms and sizes in use.
 */
#include <Server/Game/GamePacketRecords.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Stream.h>

namespace Talvex3D
{

bool tEnterExitPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	if (!Reader.ReadUInt32(&m_uiPed) || !Reader.ReadUInt8(&m_ucAction))
		return false;
	// The vehicle id follows only for actions that name one; a short vehicle field still lets the
	// read succeed, and m_bVehicleRead tells the caller whether m_uiVehicle holds a value.
	m_bVehicleRead = NamesVehicle(m_ucAction) && Reader.ReadUInt32(&m_uiVehicle);
	return true;
}

void tEnterExitPacket::Write(Packet& packet) const
{
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(m_uiPed);
	Writer.WriteUInt8(m_ucAction);
	// Same rule as Read, so a written record reads back alike.
	if (NamesVehicle(m_ucAction))
		Writer.WriteUInt32(m_uiVehicle);
}

bool tPedWastedPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return Reader.ReadUInt32(&m_uiPed) && Reader.ReadUInt32(&m_uiKiller) && Reader.ReadUInt8(&m_ucFirst) &&
	       Reader.ReadUInt8(&m_ucSecond);
}

bool tLocalElementPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	// Kept before the fields are read, so even on failure m_pRecords points at the stream, whose
	// unread bytes are the records after the key.
	m_pRecords = pStream;
	return Reader.ReadUInt32(&m_uiReference) && Reader.ReadUInt64(&m_ullKey);
}

bool tVehicleSwitchPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return Reader.ReadUInt32(&m_uiVehicle) && Reader.ReadUInt8(&m_ucValue);
}

void tVehicleSwitchPacket::Write(Packet& packet) const
{
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(m_uiVehicle);
	Writer.WriteUInt8(m_ucValue);
}

bool tPedValuePacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	// Only forms 1 and 2 are accepted, checked once both form and ped are read.
	if (!Reader.ReadUInt8(&m_ucForm) || !Reader.ReadUInt32(&m_uiPed) || (m_ucForm != 1 && m_ucForm != 2))
		return false;
	// Form 2 carries the block bytes between ped and value; form 1 has none.
	if (m_ucForm == 2 && !Reader.Read(m_rgucBlocks, sizeof(m_rgucBlocks)))
		return false;
	// The value must lie in (0, 2]: 0.5 reads, while 0 or 2.5 fail the packet.
	return Reader.ReadSingle(&m_fValue) && m_fValue > 0.0f && m_fValue <= 2.0f;
}

void tPedValuePacket::Write(Packet& packet) const
{
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt8(m_ucForm);
	Writer.WriteUInt32(m_uiPed);
	if (m_ucForm == 2)
		Writer.Write(m_rgucBlocks, sizeof(m_rgucBlocks));
	Writer.WriteSingle(m_fValue);
}

bool tPickupCollectedPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return Reader.ReadUInt32(&m_uiPickup) && Reader.ReadUInt32(&m_uiPed);
}

template <bool bTagged> bool tPassToClientPacket<bTagged>::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	// Cleared first so the untagged form leaves a known tag.
	m_usTag = 0;
	if ((bTagged && !Reader.ReadUInt16(&m_usTag)) || !Reader.ReadUInt16(&m_usClient) ||
	    !Reader.ReadUInt16(&m_usCount) || m_usCount == 0)
		return false;
	// The remaining bytes stay in the stream for Write to copy.
	m_pData = pStream;
	return true;
}

template <bool bTagged> bool tPassToClientPacket<bTagged>::Write(Packet& packet) const
{
	CBinaryWriter Writer(&packet);
	if (bTagged)
		Writer.WriteUInt16(m_usTag);
	Writer.WriteUInt16(m_usClient);
	Writer.WriteUInt16(m_usCount);
	// The data as it came, through a buffer that serves every packet.
	static uint8_t s_rgucBuffer[4096];
	for (;;)
	{
		// Copies until the stream reads nothing; this drains m_pData, so a second Write would send
		// only the header. A short packet write fails the whole write.
		const size_t iRead = m_pData->Read(s_rgucBuffer, sizeof(s_rgucBuffer));
		if (iRead == 0)
			return true;
		if (packet.Write(s_rgucBuffer, iRead) != iRead)
			return false;
	}
}

template struct tPassToClientPacket<false>;
template struct tPassToClientPacket<true>;

bool tSessionModePacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	// The first byte is read and dropped.
	uint8_t ucUnused;
	return Reader.ReadUInt8(&ucUnused) && Reader.ReadInt8(&m_cEpisode) && Reader.ReadInt8(&m_cGameMode);
}

bool tQuickMatchRequestPacket::Read(Stream* pStream)
{
	return CBinaryReader(pStream).ReadInt8(&m_cEpisode);
}

bool tSessionDataPacket::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	if (!Reader.ReadUInt8(&m_ucFlags))
		return false;
	// Stays 0 when the flags carry no data; otherwise a length byte and that many data bytes
	// follow.
	m_ucLength = 0;
	return !HasData() || (Reader.ReadUInt8(&m_ucLength) && Reader.Read(m_rgucData, m_ucLength));
}

bool tSessionDataQueryPacket::Read(Stream* pStream)
{
	return CBinaryReader(pStream).ReadUInt16(&m_usClient);
}

bool tCameraInteriorPacket::Read(Stream* pStream)
{
	return CBinaryReader(pStream).ReadUInt8(&m_ucInterior);
}

template <size_t iSize> bool tRelayPacket<iSize>::Read(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	return Reader.ReadUInt32(&m_uiElement) && Reader.Read(m_Fields.data(), iSize);
}

template <size_t iSize> void tRelayPacket<iSize>::Write(Packet& packet) const
{
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(m_uiElement);
	// The zero-size relay carries only the element id.
	if constexpr (iSize > 0)
		Writer.Write(m_Fields.data(), iSize);
}

template struct tRelayPacket<0>;
template struct tRelayPacket<1>;
template struct tRelayPacket<4>;
template struct tRelayPacket<8>;
template struct tRelayPacket<9>;

} // namespace Talvex3D
