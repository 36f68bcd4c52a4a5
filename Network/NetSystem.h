#pragma once

#include <Network/Packet.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CIPAddress;

// A raw datagram that arrived on the game port and is not transport traffic.
class CNetSocket
{
  public:
	virtual ~CNetSocket() = default;

	// The datagram's bytes; valid only while the receiver runs.
	virtual const void* GetData(size_t& size) = 0;
	// Sends the packet's bytes as one datagram back to the datagram's sender.
	virtual bool Send(Packet* pPacket) = 0;
	// The sender's IPv4 address (network byte order) and port (host order).
	virtual void GetSender(uint32_t& uiAddress, uint16_t& usPort) = 0;
};

// A transport. Peer handles are opaque; broadcast sends (PACKET_FLAG_BROADCAST) ignore the peer.
class CNetSystem
{
  public:
	virtual ~CNetSystem() = default;

	virtual bool Connect(const char* szHost, unsigned short usPort) = 0;
	virtual void Disconnect(void* pPeer, unsigned int uiReason) = 0;
	virtual void Update() = 0;
	virtual bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	                        uint8_t ucChannel) = 0;
	virtual bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) = 0;
	virtual bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	                                uint8_t ucChannel) = 0;
	virtual bool GetIPAddress(void* pPeer, CIPAddress& address) = 0;
	virtual unsigned int GetLastPing(void* pPeer) = 0;
};

} // namespace Talvex3D
