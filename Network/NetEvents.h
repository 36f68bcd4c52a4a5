#pragma once

#include <cstddef>

namespace Talvex3D
{

class CNetSocket;
class Stream;

// The sender of a packet: the transport's peer, and a websocket connection (null on UDP).
struct tPeerInfo
{
	void* m_pPeer;
	void* m_pConnection;
};

// How a transport reports to its owner. Everything but ReceiveDatagram runs on the main thread.
class CNetEvents
{
  public:
	virtual ~CNetEvents() = default;

	virtual void DisconnectEvent(void* pPeer, unsigned int uiReason) = 0;
	virtual void LocalDisconnectEvent(unsigned int uiReason) = 0;
	virtual void ConnectEvent(void* pPeer) = 0;
	virtual void PacketEvent(void* pPeer, size_t length, const void* pData) = 0;
	// Network thread: a raw datagram starting FF FF. True consumes it; it must not call the transport.
	virtual bool ReceiveDatagram(CNetSocket* pSocket) = 0;
	// The stream reads the payload (positioned after the header) and lives only for the call.
	virtual void ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream) = 0;
	virtual bool OnPlayerConnect(void* pPeer) = 0;
	virtual void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) = 0;
	virtual void OnFinishConnecting() = 0;
};

} // namespace Talvex3D
