#pragma once

#include <Network/ENetSystem.h>
#include <Network/NetEvents.h>

#include <vector>

namespace Talvex3D
{

class CIPAddress;

// Owns the transport and turns its raw events into the calls the server overrides: a peer
// connected (and may be refused), a packet arrived (header checked, split into id and payload),
// a peer left.
class CNetCompatibilityShim : public CNetEvents
{
  public:
	// Disconnect reason sent to a peer whose connection OnPlayerConnect refused.
	static constexpr unsigned int CONNECT_REFUSED_REASON = 0;

	// Clock times the transport's admission deadline.
	explicit CNetCompatibilityShim(const CClock& Clock = CClock::System());
	~CNetCompatibilityShim() override;

	void DisconnectEvent(void* pPeer, unsigned int uiReason) override;
	void LocalDisconnectEvent(unsigned int uiReason) override;
	void ConnectEvent(void* pPeer) override;
	void PacketEvent(void* pPeer, size_t length, const void* pData) override;

	bool ReceiveDatagram(CNetSocket* pSocket) override;
	void ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream) override;
	bool OnPlayerConnect(void* pPeer) override;
	void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override;
	void OnFinishConnecting() override;

	bool InitAsServer(unsigned short usPort, const char* szListenIp);
	// Delivers the events the network thread queued since the last call (main thread, once a frame).
	void UpdateNetwork();
	bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel);
	bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel);
	bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel);
	bool GetPeerIP(void* pPeer, CIPAddress& address);

	CENetSystem* GetNetSystem() const
	{
		return m_pNetSystem;
	}

  private:
	CENetSystem* m_pNetSystem;
	// Peers refused at connect whose disconnect has not arrived yet: packets they sent in the
	// same batch as their connect are dropped.
	std::vector<void*> m_RefusedPeers;
};

} // namespace Talvex3D
