#pragma once

#include <Engine/UnlimitedStream.h>

#include <cstdint>

namespace Talvex3D
{

// First four bytes of every packet, bytes 02 34 52 54 on the wire.
constexpr uint32_t PACKET_MAGIC = 0x54523402;
constexpr size_t PACKET_HEADER_SIZE = 8;

// Carried to the transport; ENet has no priorities, so it is not acted on.
enum ePacketPriority : uint32_t
{
	PACKET_PRIORITY_IMMEDIATE = 0,
	PACKET_PRIORITY_HIGH = 1,
	PACKET_PRIORITY_MEDIUM = 2,
	PACKET_PRIORITY_LOW = 3,
};

enum ePacketFlags : uint32_t
{
	PACKET_FLAG_NONE = 0,
	PACKET_FLAG_RELIABLE = 1,
	PACKET_FLAG_UNSEQUENCED = 2,
	// Consumed by the transport: send to every connected peer.
	PACKET_FLAG_BROADCAST = 4,
};

constexpr ePacketFlags operator|(ePacketFlags a, ePacketFlags b)
{
	return ePacketFlags(uint32_t(a) | uint32_t(b));
}

// Each kind of traffic keeps to its own ENet channel.
enum eNetChannel : uint8_t
{
	CHANNEL_DEFAULT = 0,  // handshake replies, packets to one client, relayed game packets
	CHANNEL_SYNC = 1,     // element sync
	CHANNEL_ELEMENTS = 2, // element create and delete
	CHANNEL_CHAT = 3,
	CHANNEL_PASSTHROUGH = 4, // game data passed on to one addressed client, unreliable
	CHANNEL_NETWORK_EVENTS = 5,
	CHANNEL_OBJECT = 6,      // anything about one element, to the clients that have it
	CHANNEL_SERVER_INFO = 7, // game mode, server name, console variables
	CHANNEL_CLIENTS = 8,     // client list and client changes sent to everyone
	CHANNEL_RESOURCES = 9,   // resource start and stop
	CHANNEL_COUNT = 255,
};

// Ids of the engine's replication and connection protocol; the game's own ids start at 101.
enum ePacketId : uint32_t
{
	PACKET_CONNECT = 1,
	PACKET_CONNECTED = 2,
	PACKET_READY = 3,
	PACKET_SYNC = 4,
	PACKET_PLAYER_ELEMENT = 5,
	PACKET_CHAT = 6,
	PACKET_COMMAND = 7,
	PACKET_RESOURCES_STARTED = 9,
	PACKET_RESOURCE_STOPPED = 10,
	PACKET_NETWORK_EVENT = 11,
	PACKET_CREATE_ELEMENTS = 12,
	PACKET_DELETE_ELEMENTS = 13,
	PACKET_SYNCER_CHANGED = 14,
	PACKET_JOIN_COMPLETE = 15,
	PACKET_PARENT_CHANGED = 16,
	PACKET_QUIT = 17,
	PACKET_GAME_MODE = 18,
	PACKET_NAME_CHANGED = 19,
	PACKET_CLIENT_LIST = 20,
	PACKET_CLIENT_JOINED = 21,
	PACKET_CLIENT_LEFT = 22,
	PACKET_ELEMENT_DATA = 23,
	PACKET_ELEMENT_DATA_CLEARED = 24,
	PACKET_CLIENT_DATA = 26,
	PACKET_CLIENT_DATA_CLEARED = 27,
	PACKET_PLAYER_ELEMENT_CHANGED = 28,
	PACKET_KEY_BIND = 29,
	PACKET_DIMENSION_CHANGED = 30,
	PACKET_SERVER_NAME = 31,
	PACKET_CONSOLE_VARIABLES = 32,
	PACKET_REQUEST_SYNCER = 33,
	PACKET_CLIENT_STATE = 35,
	PACKET_CLIENT_FLAGS = 36,
};

// One message to or from a game client: the header, then the payload written with the Stream
// operations. Small packets stay in the stream's inline buffer.
class Packet : public CUnlimitedStream
{
  public:
	// Writes the header (magic and id) at once.
	explicit Packet(unsigned int uiId);
	// No header: nested records and websocket payloads.
	Packet();
};

} // namespace Talvex3D
