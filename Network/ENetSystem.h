#pragma once

#include <Network/NetSystem.h>

#include <Engine/Clock.h>
#include <Engine/Thread.h>

#include <enet/enet.h>
#include <enet/time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Talvex3D
{

class CNetEvents;

// The UDP transport: one ENet host serviced by the "NetworkThread" at least every 5 ms (sooner
// when datagrams arrive or sends are queued). Connect, receive and disconnect events reach the
// sink on the main thread through Update(); sends are queued for the thread. Raw datagrams
// starting FF FF go to the sink's ReceiveDatagram on the thread.
//
// An internet-facing port is bounded: a few dozen peers per address, incoming packets of at
// most MAX_INCOMING_PACKET, and a listening host drops a peer that the server has not admitted
// (AdmitPeer) within ADMISSION_DEADLINE_MS or that sends more than MAX_UNADMITTED_DATA before
// it is. When the main thread falls behind, the queue of events for it stops growing at
// MAX_QUEUED_BYTES / MAX_QUEUED_EVENTS: the host is then left unserviced (ENet resends what it
// could not deliver) until Update takes the queue.
//
// The thread may give a peer's slot (its handle) to a newcomer before the main thread has taken
// the old peer's disconnect. A handle therefore stands for the connection the main thread last
// saw connect in that slot: sends, kicks and admission do nothing once that connection is gone,
// and its address stays the one it connected from.
//
// The main thread never waits for a service pass: kicks go through the send queue, a peer's
// address comes with its connect event and its round trip is published as its packets arrive.
// What a connection has waiting to leave (queued or unacknowledged) is bounded: one past the
// limit (a peer that vanished, or cannot take what it is sent) is dropped and what it held is
// freed at once, so dead peers cost neither memory nor ENet's walks over their queues until they
// time out.
class CENetSystem : public CNetSystem
{
  public:
	static constexpr size_t MAX_PEERS_PER_ADDRESS = 32;
	// Clients send chat, commands, sync records and script events: kilobytes. Outgoing packets
	// (a client's first view of thousands of elements) keep ENet's own limit.
	static constexpr size_t MAX_INCOMING_PACKET = size_t(1) << 20;
	static constexpr size_t MAX_WAITING_DATA = size_t(2) << 20;
	// The handshake and the answer to the client file check, with room to spare.
	static constexpr size_t MAX_UNADMITTED_DATA = size_t(64) << 10;
	static constexpr uint32_t ADMISSION_DEADLINE_MS = 10000;
	static constexpr size_t MAX_QUEUED_BYTES = size_t(16) << 20;
	static constexpr size_t MAX_QUEUED_EVENTS = 65536;
	// Bytes of packets, and the bookkeeping of each, waiting to leave toward one connection or to
	// be acknowledged by it: seconds of a busy game's traffic for a connection that has answered
	// nothing for OUTGOING_SILENCE_MS, and a burst of ENet's largest packet for one that answers
	// (a slow reader).
	// Each queued packet (each fragment) counts OUTGOING_PACKET_COST more than its bytes: ENet
	// walks every one of them each time it sends to anyone, so a dead peer's many small packets
	// cost the whole host far more than their bytes.
	static constexpr size_t MAX_OUTGOING_DATA = size_t(4) << 20;
	static constexpr size_t MAX_OUTGOING_DATA_ANSWERING = size_t(32) << 20;
	static constexpr size_t OUTGOING_PACKET_COST = 1024;
	static constexpr uint32_t OUTGOING_SILENCE_MS = 2000;
	// Disconnect reasons of the peers the transport drops by itself.
	static constexpr unsigned int REASON_ADMISSION_TIMEOUT = 5;
	static constexpr unsigned int REASON_UNADMITTED_TOO_LARGE = 10;
	static constexpr unsigned int REASON_OUTGOING_TOO_LARGE = 11;

	enum eState : int32_t
	{
		STATE_NONE = 0,
		STATE_CONNECTING = 1,
		STATE_DISCONNECTING = 3,
		STATE_DISCONNECTED = 4,
		STATE_LISTENING = 6,
	};

	// Clock times the admission deadline (read on the network thread).
	explicit CENetSystem(CNetEvents* pEvents, const CClock& Clock = CClock::System());
	~CENetSystem() override;

	// Listening mode. An empty or null address listens on every interface; port 0 takes a free one.
	bool InitAsServer(unsigned short usPort, const char* szListenIp);

	bool Connect(const char* szHost, unsigned short usPort) override;
	void Disconnect(void* pPeer, unsigned int uiReason) override;
	void Update() override;
	bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	                uint8_t ucChannel) override;
	bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override;
	bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override;
	bool GetIPAddress(void* pPeer, CIPAddress& address) override;
	unsigned int GetLastPing(void* pPeer) override;

	eState GetState() const
	{
		return m_eState;
	}
	bool IsClientMode() const
	{
		return m_bClientMode;
	}
	bool HasThread() const
	{
		return m_pThread != nullptr;
	}
	// The port the host is bound to (the real one when started on port 0), 0 without a host.
	unsigned short GetPort() const;
	// The server admitted the peer's connection: the limits on unadmitted peers are lifted.
	void AdmitPeer(void* pPeer);
	// Received bytes and events queued for the next Update.
	size_t GetQueuedBytes() const
	{
		return m_iQueuedBytes.load(std::memory_order_relaxed);
	}
	size_t GetQueuedEvents() const
	{
		return m_iQueuedEvents.load(std::memory_order_relaxed);
	}

  private:
	// A send, or without a packet a kick of the peer with m_uiReason.
	struct tPendingSend
	{
		uint32_t m_uiPriority;
		uint32_t m_uiFlags;
		uint32_t m_uiChannel;
		uint32_t m_uiReason;
		ENetPeer* m_pPeer;
		// The connection the main thread meant (0 for a broadcast).
		enet_uint32 m_uiConnectID;
		ENetPacket* m_pPacket;
	};

	// A serviced event; a connect carries the address the peer connected from.
	struct tEvent
	{
		ENetEvent m_Event;
		ENetAddress m_Address;
	};

	// Network thread, per peer slot: an upper bound of what the connection has waiting
	// (m_iEstimate) and the estimate at which the real amount is counted again.
	struct tOutgoing
	{
		size_t m_iEstimate;
		size_t m_iCountAt;
	};

	// A peer of a listening host that the server has not admitted yet (network thread only).
	struct tUnadmittedPeer
	{
		ENetPeer* m_pPeer;
		enet_uint32 m_uiConnectID;
		uint64_t m_ullSince;
	};

	static int ThreadMain(Thread* pThread, void* pUser);
	static int ENET_CALLBACK Intercept(ENetHost* pHost, ENetEvent* pEvent);

	bool CreateHost(const ENetAddress* pAddress);
	int Service(ENetEvent& event, enet_uint32 uiTimeoutMs);
	enet_uint32 SeenConnectID(void* pPeer) const;
	void StartThread();
	void StopThread();
	void WaitForWork(bool bWatchSocket);
	bool HasPeers() const;
	void WakeThread();
	bool ServicePass();
	bool IsAdmitted(const ENetPeer* pPeer) const;
	bool Screen(const ENetEvent& event);
	void CheckUnadmitted();
	void SendQueued();
	void Transmit(const tPendingSend& send);
	void Enqueue(ENetPeer* pPeer, uint8_t ucChannel, ENetPacket* pPacket);
	size_t CountOutgoing(const ENetPeer* pPeer) const;
	void PublishRoundTrip(const ENetPeer* pPeer);
	void Dispatch(ENetEvent& event, const ENetAddress& address);
	void ClearQueues();

	eState m_eState;
	CNetEvents* m_pEvents;
	const CClock& m_Clock;
	ENetHost* m_pHost;
	ENetPeer* m_pConnectionPeer;
	bool m_bClientMode;
	CThreadCB* m_pThread;
	// Wakes the thread's wait early (eventfd; -1 when none could be made).
	int m_iWakeFd;
	// Network thread: no peer slot was in use after the last pass.
	bool m_bHostIdle = false;
	// Main thread: Update is dispatching, and a send during it wants the thread woken after.
	bool m_bDispatching = false;
	bool m_bWakeAfterDispatch = false;

	Signalable m_StopThread;
	Signalable m_EventsReady;
	Signalable m_PacketsPending;

	CLockable m_EventMutex;
	CLockable m_SendMutex;
	CLockable m_HostMutex;

	std::vector<tEvent> m_Events;
	std::vector<tPendingSend> m_SendQueue;
	std::atomic<size_t> m_iQueuedBytes{0};
	std::atomic<size_t> m_iQueuedEvents{0};

	// Per peer slot, the connect id of the connection the server admitted (0: none).
	std::unique_ptr<std::atomic<enet_uint32>[]> m_AdmittedConnectIDs;
	std::vector<tUnadmittedPeer> m_Unadmitted;
	// Main thread: per peer slot, the connect id of the connection whose connect it dispatched
	// and whose disconnect it has not (0: none).
	std::vector<enet_uint32> m_SeenConnectIDs;
	// Main thread: per peer slot, the address that connection connected from.
	std::vector<ENetAddress> m_SeenAddresses;
	// Per peer slot, the connect id (high half) and last round trip (low half) the network thread
	// saw last.
	std::unique_ptr<std::atomic<uint64_t>[]> m_RoundTrips;
	std::vector<tOutgoing> m_Outgoing;

	// Spare buffers the queues are swapped with, so that neither side allocates once warmed up:
	// m_Serviced is filled by the servicing thread, m_Dispatching drained by Update and
	// m_Sending drained under the host mutex.
	std::vector<tEvent> m_Serviced;
	std::vector<tEvent> m_Dispatching;
	std::vector<tPendingSend> m_Sending;
};

} // namespace Talvex3D
