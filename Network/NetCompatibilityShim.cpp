/*
 * Owns a CENetSystem built with this object as its event sink, forwards the server's sends and
 * address queries to it, and turns its connect, packet and disconnect events into the overridable
 * hooks. A connect that OnPlayerConnect refuses is recorded in m_RefusedPeers and kicked, and that
 * peer's packets are dropped until its disconnect or a new connect in the slot clears the record.
 * A packet reaches ProcessPacket only when it holds at least a header and begins with
 * PACKET_MAGIC. The hooks defined here do nothing.
 */
#include <Network/NetCompatibilityShim.h>

#include <Network/IPAddress.h>
#include <Network/Packet.h>

#include <Engine/MemoryStream.h>

#include <algorithm>
#include <cstdint>

namespace Talvex3D
{

namespace
{

uint32_t ReadLE32(const uint8_t* pBytes)
{
	return uint32_t(pBytes[0]) | uint32_t(pBytes[1]) << 8 | uint32_t(pBytes[2]) << 16 | uint32_t(pBytes[3]) << 24;
}

// Removes one match by moving the last element into its place, so order is not kept; returns false
// when the peer is absent.
bool Forget(std::vector<void*>& peers, void* pPeer)
{
	auto it = std::find(peers.begin(), peers.end(), pPeer);
	if (it == peers.end())
		return false;
	*it = peers.back();
	peers.pop_back();
	return true;
}

} // namespace

CNetCompatibilityShim::CNetCompatibilityShim(const CClock& Clock) : m_pNetSystem(new CENetSystem(this, Clock))
{
}

CNetCompatibilityShim::~CNetCompatibilityShim()
{
	delete m_pNetSystem;
}

void CNetCompatibilityShim::DisconnectEvent(void* pPeer, unsigned int uiReason)
{
	// Clearing the refusal here keeps a later connection in the same slot from being treated as
	// refused.
	Forget(m_RefusedPeers, pPeer);
	OnPlayerDisconnect(pPeer, uiReason);
}

void CNetCompatibilityShim::LocalDisconnectEvent(unsigned int uiReason)
{
	OnPlayerDisconnect(nullptr, uiReason);
}

void CNetCompatibilityShim::ConnectEvent(void* pPeer)
{
	// A connect means a new connection, even in the slot of a refused one.
	Forget(m_RefusedPeers, pPeer);
	if (m_pNetSystem->IsClientMode())
		OnFinishConnecting();
	if (!OnPlayerConnect(pPeer))
	{
		m_RefusedPeers.push_back(pPeer);
		// The peer is listed before the kick is queued, so packets already delivered behind its
		// connect in the same Update are dropped.
		m_pNetSystem->Disconnect(pPeer, CONNECT_REFUSED_REASON);
	}
}

void CNetCompatibilityShim::PacketEvent(void* pPeer, size_t length, const void* pData)
{
	if (length < PACKET_HEADER_SIZE || pData == nullptr)
		return;
	const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
	// The header holds two little-endian 32-bit words: the magic at offset 0, then the packet id
	// at offset 4.
	if (ReadLE32(pBytes) != PACKET_MAGIC)
		return;
	if (!m_RefusedPeers.empty() &&
	    std::find(m_RefusedPeers.begin(), m_RefusedPeers.end(), pPeer) != m_RefusedPeers.end())
		return;

	// Read-only window over the received bytes, positioned on the payload.
	CMemoryStream stream(const_cast<void*>(pData), length, true, false);
	stream.Seek(PACKET_HEADER_SIZE, 0);
	ProcessPacket(tPeerInfo{pPeer, nullptr}, ReadLE32(pBytes + 4), &stream);
}

bool CNetCompatibilityShim::ReceiveDatagram(CNetSocket*)
{
	// Returning false consumes none of the raw datagrams.
	return false;
}

void CNetCompatibilityShim::ProcessPacket(const tPeerInfo&, unsigned int, Stream*)
{
}

bool CNetCompatibilityShim::OnPlayerConnect(void*)
{
	return true;
}

void CNetCompatibilityShim::OnPlayerDisconnect(void*, unsigned int)
{
}

void CNetCompatibilityShim::OnFinishConnecting()
{
}

bool CNetCompatibilityShim::InitAsServer(unsigned short usPort, const char* szListenIp)
{
	return m_pNetSystem->InitAsServer(usPort, szListenIp);
}

void CNetCompatibilityShim::UpdateNetwork()
{
	m_pNetSystem->Update();
}

bool CNetCompatibilityShim::SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
                                       uint8_t ucChannel)
{
	return m_pNetSystem->SendPacket(pPeer, pPacket, priority, flags, ucChannel);
}

bool CNetCompatibilityShim::SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
                                           uint8_t ucChannel)
{
	return m_pNetSystem->SendHostPacket(pPacket, priority, flags, ucChannel);
}

bool CNetCompatibilityShim::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
                                               uint8_t ucChannel)
{
	return m_pNetSystem->SendEveryonePacket(pPacket, priority, flags, ucChannel);
}

bool CNetCompatibilityShim::GetPeerIP(void* pPeer, CIPAddress& address)
{
	return m_pNetSystem->GetIPAddress(pPeer, address);
}

} // namespace Talvex3D
