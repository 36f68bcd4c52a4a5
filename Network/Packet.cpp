/*
 * Starts each packet with its eight-byte header, the magic and then the id, low byte first; the
 * default constructor leaves the header out.
 */
#include <Network/Packet.h>

namespace Talvex3D
{

Packet::Packet(unsigned int uiId)
{
	// The order holds on any host: id 101 becomes bytes 65 00 00 00.
	const uint8_t header[PACKET_HEADER_SIZE] = {
	    uint8_t(PACKET_MAGIC), uint8_t(PACKET_MAGIC >> 8), uint8_t(PACKET_MAGIC >> 16), uint8_t(PACKET_MAGIC >> 24),
	    uint8_t(uiId),         uint8_t(uiId >> 8),         uint8_t(uiId >> 16),         uint8_t(uiId >> 24),
	};
	Write(header, sizeof(header));
}

Packet::Packet() = default;

} // namespace Talvex3D
