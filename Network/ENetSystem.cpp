#include <Network/ENetSystem.h>

#include <Network/IPAddress.h>
#include <Network/NetEvents.h>

#include <Engine/Error.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Talvex3D
{

namespace
{

constexpr size_t MAX_PEERS = 4095;
constexpr int SERVICE_INTERVAL_MS = 5;
// Without a peer ENet has no timer to run: the thread then sleeps until a datagram, a packet to
// send or a stop wakes it, and looks again at this interval.
constexpr int IDLE_INTERVAL_MS = 1000;
constexpr long MIN_PASS_INTERVAL_US = 1000;
constexpr enet_uint32 DISCONNECT_WAIT_MS = 500;
constexpr unsigned int REASON_LOCAL_QUIT = 6;

// The system whose host this thread is servicing, for the intercept callback. Per thread, so
// that two systems serviced on two threads never see each other's datagrams.
thread_local CENetSystem* t_pServicing = nullptr;

// The host's current raw datagram, answered from the host's own socket.
class CENetSocket : public CNetSocket
{
  public:
	explicit CENetSocket(ENetHost* pHost) : m_pHost(pHost)
	{
	}

	const void* GetData(size_t& size) override
	{
		size = m_pHost->receivedDataLength;
		return m_pHost->receivedData;
	}

	bool Send(Packet* pPacket) override
	{
		if (pPacket == nullptr)
			return false;
		ENetBuffer buffer;
		buffer.data = const_cast<uint8_t*>(pPacket->GetBuffer());
		buffer.dataLength = pPacket->GetLength();
		return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) > 0;
	}

	void GetSender(uint32_t& uiAddress, uint16_t& usPort) override
	{
		uiAddress = m_pHost->receivedAddress.host;
		usPort = m_pHost->receivedAddress.port;
	}

  private:
	ENetHost* m_pHost;
};

template <typename tQueued> void DestroyReceived(std::vector<tQueued>& events)
{
	for (tQueued& queued : events)
	{
		if (queued.m_Event.type == ENET_EVENT_TYPE_RECEIVE && queued.m_Event.packet != nullptr)
			enet_packet_destroy(queued.m_Event.packet);
	}
	events.clear();
}

size_t CountCommands(ENetList& commands)
{
	size_t iBytes = 0;
	for (ENetListIterator it = enet_list_begin(&commands); it != enet_list_end(&commands); it = enet_list_next(it))
		iBytes += reinterpret_cast<const ENetOutgoingCommand*>(it)->fragmentLength + CENetSystem::OUTGOING_PACKET_COST;
	return iBytes;
}

} // namespace

CENetSystem::CENetSystem(CNetEvents* pEvents, const CClock& Clock)
    : m_eState(STATE_NONE), m_pEvents(pEvents), m_Clock(Clock), m_pHost(nullptr), m_pConnectionPeer(nullptr),
      m_bClientMode(false), m_pThread(nullptr), m_iWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_AdmittedConnectIDs(std::make_unique<std::atomic<enet_uint32>[]>(MAX_PEERS)), m_SeenConnectIDs(MAX_PEERS, 0),
      m_SeenAddresses(MAX_PEERS), m_RoundTrips(std::make_unique<std::atomic<uint64_t>[]>(MAX_PEERS)),
      m_Outgoing(MAX_PEERS, tOutgoing{0, MAX_OUTGOING_DATA})
{
	static std::once_flag s_Initialised;
	std::call_once(s_Initialised, [] { enet_initialize(); });
}

CENetSystem::~CENetSystem()
{
	StopThread();
	if (m_pHost != nullptr)
	{
		CLockable::CLock lock(&m_HostMutex);
		SendQueued();
		if (m_bClientMode && m_pConnectionPeer != nullptr)
		{
			enet_peer_disconnect_now(m_pConnectionPeer, REASON_LOCAL_QUIT);
			m_pConnectionPeer = nullptr;
		}
		// Whatever was queued last leaves now; the host is gone before another service.
		enet_host_flush(m_pHost);
	}
	ClearQueues();
	if (m_pHost != nullptr)
	{
		enet_host_destroy(m_pHost);
		m_pHost = nullptr;
	}
	if (m_iWakeFd >= 0)
		close(m_iWakeFd);
}

bool CENetSystem::CreateHost(const ENetAddress* pAddress)
{
	// ENet sizes the socket buffers to 256 KiB and uses an MTU of 1400 by itself.
	m_pHost = enet_host_create(pAddress, MAX_PEERS, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
	if (m_pHost == nullptr)
	{
		// ENet keeps the reason of a failed socket or bind in errno.
		const int iError = errno;
		return SetError("Cannot create the network host: %s", strerror(iError));
	}
	enet_host_compress_with_range_coder(m_pHost);
	m_pHost->maximumPacketSize = MAX_INCOMING_PACKET;
	m_pHost->maximumWaitingData = MAX_WAITING_DATA;
	m_pHost->duplicatePeers = MAX_PEERS_PER_ADDRESS;
	return true;
}

bool CENetSystem::InitAsServer(unsigned short usPort, const char* szListenIp)
{
	if (m_pHost != nullptr)
		return SetError("The network host is already running");
	m_bClientMode = false;
	m_eState = STATE_NONE;

	ENetAddress address;
	address.host = ENET_HOST_ANY;
	if (szListenIp != nullptr && szListenIp[0] != '\0' && enet_address_set_host(&address, szListenIp) < 0)
		return SetError("Cannot resolve the listen address %s", szListenIp);
	address.port = usPort;
	if (!CreateHost(&address))
	{
		const int iError = errno;
		return SetError("Cannot listen on %s:%hu: %s",
		                szListenIp != nullptr && szListenIp[0] != '\0' ? szListenIp : "0.0.0.0", usPort,
		                strerror(iError));
	}

	m_pHost->intercept = Intercept;
	m_eState = STATE_LISTENING;
	StartThread();
	return true;
}

bool CENetSystem::Connect(const char* szHost, unsigned short usPort)
{
	if (m_pHost != nullptr && !m_bClientMode)
		return false;
	if (m_pHost == nullptr)
	{
		m_bClientMode = true;
		m_eState = STATE_NONE;
		m_pConnectionPeer = nullptr;
		if (!CreateHost(nullptr))
			return false;
	}

	ENetAddress address;
	if (szHost == nullptr || enet_address_set_host(&address, szHost) < 0)
		return false;
	address.port = usPort;
	{
		CLockable::CLock lock(&m_HostMutex);
		if (m_pConnectionPeer != nullptr)
			enet_peer_reset(m_pConnectionPeer);
		m_pConnectionPeer = enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
	}
	m_eState = STATE_CONNECTING;
	StartThread();
	return true;
}

void CENetSystem::Disconnect(void* pPeer, unsigned int uiReason)
{
	if (pPeer != nullptr)
	{
		const enet_uint32 uiConnectID = SeenConnectID(pPeer);
		if (uiConnectID == 0)
			return;
		// Queued behind the sends before it, like them for the connection the main thread saw.
		const tPendingSend kick{0, 0, 0, uiReason, static_cast<ENetPeer*>(pPeer), uiConnectID, nullptr};
		if (m_pThread == nullptr)
		{
			CLockable::CLock lock(&m_HostMutex);
			Transmit(kick);
			return;
		}
		{
			CLockable::CLock lock(&m_SendMutex);
			m_SendQueue.push_back(kick);
		}
		m_PacketsPending.Signal();
		if (m_bDispatching)
			m_bWakeAfterDispatch = true;
		else
			WakeThread();
		return;
	}
	if (!m_bClientMode || m_pConnectionPeer == nullptr)
		return;

	StopThread();
	CLockable::CLock lock(&m_HostMutex);
	SendQueued();
	m_eState = STATE_DISCONNECTING;
	enet_peer_disconnect(m_pConnectionPeer, uiReason);
	t_pServicing = this;
	ENetEvent event;
	while (Service(event, DISCONNECT_WAIT_MS) > 0)
	{
		if (event.type == ENET_EVENT_TYPE_RECEIVE)
		{
			enet_packet_destroy(event.packet);
			continue;
		}
		const bool bDisconnected = event.type == ENET_EVENT_TYPE_DISCONNECT;
		Dispatch(event, event.peer->address);
		if (bDisconnected)
			break;
	}
	if (m_pConnectionPeer != nullptr)
	{
		enet_peer_reset(m_pConnectionPeer);
		m_pConnectionPeer = nullptr;
	}
	m_eState = STATE_DISCONNECTED;
	ClearQueues();
}

void CENetSystem::Update()
{
	if (m_EventsReady.IsSignalled())
	{
		{
			CLockable::CLock lock(&m_EventMutex);
			m_Dispatching.swap(m_Events);
			m_EventsReady.Reset();
		}
		m_iQueuedBytes.store(0, std::memory_order_relaxed);
		m_iQueuedEvents.store(0, std::memory_order_relaxed);
		m_bDispatching = true;
		for (tEvent& queued : m_Dispatching)
			Dispatch(queued.m_Event, queued.m_Address);
		m_Dispatching.clear();
		m_bDispatching = false;
		if (m_bWakeAfterDispatch)
		{
			m_bWakeAfterDispatch = false;
			WakeThread();
		}
	}

	if (m_pThread == nullptr && m_pHost != nullptr)
	{
		CLockable::CLock lock(&m_HostMutex);
		t_pServicing = this;
		ENetEvent event;
		while (Service(event, 0) > 0)
			Dispatch(event, event.peer->address);
	}
}

bool CENetSystem::SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
                             uint8_t ucChannel)
{
	// ENet's range coder cannot take an empty packet: it would bring the network thread down.
	if (m_pHost == nullptr || pPacket == nullptr || pPacket->GetLength() == 0)
		return false;
	const bool bBroadcast = (flags & PACKET_FLAG_BROADCAST) != 0;
	const enet_uint32 uiConnectID = bBroadcast ? 0 : SeenConnectID(pPeer);
	if (!bBroadcast && uiConnectID == 0)
		return false;

	// Copied here so that the caller may free its packet at once.
	ENetPacket* pENetPacket = enet_packet_create(pPacket->GetBuffer(), pPacket->GetLength(),
	                                             flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED));
	if (pENetPacket == nullptr)
		return false;

	const tPendingSend send{priority, flags, ucChannel, 0, static_cast<ENetPeer*>(pPeer), uiConnectID, pENetPacket};
	if (m_pThread == nullptr)
	{
		CLockable::CLock lock(&m_HostMutex);
		Transmit(send);
		return true;
	}
	bool bFirst;
	{
		CLockable::CLock lock(&m_SendMutex);
		bFirst = m_SendQueue.empty();
		m_SendQueue.push_back(send);
	}
	m_PacketsPending.Signal();
	// Replies sent while Update dispatches leave together once the batch is done.
	if (m_bDispatching)
		m_bWakeAfterDispatch = true;
	else if (bFirst)
		WakeThread();
	return true;
}

bool CENetSystem::SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel)
{
	return SendPacket(nullptr, pPacket, priority, flags | PACKET_FLAG_BROADCAST, ucChannel);
}

bool CENetSystem::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel)
{
	return SendPacket(nullptr, pPacket, priority, flags | PACKET_FLAG_BROADCAST, ucChannel);
}

bool CENetSystem::GetIPAddress(void* pPeer, CIPAddress& address)
{
	if (pPeer == nullptr)
		return false;
	// The address the connection came from, as its connect event brought it: ENet rewrites the
	// peer's own copy on the network thread. Without a host the handle is not one of ours: it is
	// read as given.
	if (m_pHost != nullptr && SeenConnectID(pPeer) == 0)
		return false;
	const ENetAddress& peerAddress = m_pHost != nullptr
	                                     ? m_SeenAddresses[size_t(static_cast<ENetPeer*>(pPeer) - m_pHost->peers)]
	                                     : static_cast<ENetPeer*>(pPeer)->address;
	address.m_usFamily = CIPAddress::FAMILY_IPV4;
	address.m_usPort = peerAddress.port;
	memcpy(address.m_IPv4, &peerAddress.host, sizeof(address.m_IPv4));
	return true;
}

unsigned int CENetSystem::GetLastPing(void* pPeer)
{
	if (pPeer == nullptr)
		return 0xFFFFFFFF;
	if (m_pHost == nullptr)
		return static_cast<ENetPeer*>(pPeer)->lastRoundTripTime;
	const enet_uint32 uiConnectID = SeenConnectID(pPeer);
	const uint64_t ullRoundTrip =
	    m_RoundTrips[size_t(static_cast<ENetPeer*>(pPeer) - m_pHost->peers)].load(std::memory_order_relaxed);
	if (uiConnectID == 0 || enet_uint32(ullRoundTrip >> 32) != uiConnectID)
		return 0xFFFFFFFF;
	return unsigned(ullRoundTrip & 0xFFFFFFFF);
}

// Under the host mutex.
void CENetSystem::PublishRoundTrip(const ENetPeer* pPeer)
{
	m_RoundTrips[size_t(pPeer - m_pHost->peers)].store(uint64_t(pPeer->connectID) << 32 | pPeer->lastRoundTripTime,
	                                                   std::memory_order_relaxed);
}

unsigned short CENetSystem::GetPort() const
{
	return m_pHost != nullptr ? m_pHost->address.port : 0;
}

void CENetSystem::AdmitPeer(void* pPeer)
{
	// The id the main thread saw: a newcomer in the slot stays unadmitted.
	const enet_uint32 uiConnectID = SeenConnectID(pPeer);
	if (uiConnectID != 0)
		m_AdmittedConnectIDs[size_t(static_cast<ENetPeer*>(pPeer) - m_pHost->peers)].store(uiConnectID,
		                                                                                   std::memory_order_relaxed);
}

// Main thread.
enet_uint32 CENetSystem::SeenConnectID(void* pPeer) const
{
	if (pPeer == nullptr || m_pHost == nullptr)
		return 0;
	return m_SeenConnectIDs[size_t(static_cast<ENetPeer*>(pPeer) - m_pHost->peers)];
}

// Under the host mutex. A connect event carries the connection's id in its data, so that the main
// thread learns which connection it is even when the slot has changed hands since. Each event
// publishes its peer's round trip.
int CENetSystem::Service(ENetEvent& event, enet_uint32 uiTimeoutMs)
{
	const int iResult = enet_host_service(m_pHost, &event, uiTimeoutMs);
	if (iResult <= 0)
		return iResult;
	if (event.type == ENET_EVENT_TYPE_CONNECT)
	{
		event.peer->data = nullptr;
		event.data = event.peer->connectID;
		m_Outgoing[size_t(event.peer - m_pHost->peers)] = tOutgoing{0, MAX_OUTGOING_DATA};
	}
	PublishRoundTrip(event.peer);
	return iResult;
}

// Network thread, under the host mutex.
bool CENetSystem::IsAdmitted(const ENetPeer* pPeer) const
{
	return m_AdmittedConnectIDs[size_t(pPeer - m_pHost->peers)].load(std::memory_order_relaxed) == pPeer->connectID;
}

int CENetSystem::ThreadMain(Thread*, void* pUser)
{
	CENetSystem* pSystem = static_cast<CENetSystem*>(pUser);
	while (!pSystem->m_StopThread.IsSignalled())
	{
		timespec start;
		clock_gettime(CLOCK_MONOTONIC, &start);
		// With the main thread's queue full, datagrams wait in the socket: only a wake or the
		// interval ends the sleep.
		pSystem->WaitForWork(pSystem->ServicePass());
		// Every pass walks all of ENet's peer slots: under a steady stream of datagrams, early
		// wakes are spaced at least MIN_PASS_INTERVAL_US apart so that walk stays cheap.
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		long iElapsedUs = (now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000L;
		if (iElapsedUs < MIN_PASS_INTERVAL_US)
			usleep(static_cast<useconds_t>(MIN_PASS_INTERVAL_US - iElapsedUs));
	}
	return 0;
}

// Sleeps up to the service interval, waking early when a datagram arrives or the main thread
// queued the first packet of a batch or wants the thread to stop, so that an answer does not
// wait a whole interval to leave.
void CENetSystem::WaitForWork(bool bWatchSocket)
{
	pollfd descriptors[2] = {{m_iWakeFd, POLLIN, 0}, {bWatchSocket ? m_pHost->socket : -1, POLLIN, 0}};
	const int iTimeoutMs = bWatchSocket && m_bHostIdle ? IDLE_INTERVAL_MS : SERVICE_INTERVAL_MS;
	if (poll(descriptors, 2, iTimeoutMs) > 0 && (descriptors[0].revents & POLLIN))
	{
		uint64_t ullWakes;
		ssize_t iRead = read(m_iWakeFd, &ullWakes, sizeof(ullWakes));
		(void)iRead;
	}
}

void CENetSystem::WakeThread()
{
	if (m_iWakeFd < 0)
		return;
	const uint64_t ullOne = 1;
	ssize_t iWritten = write(m_iWakeFd, &ullOne, sizeof(ullOne));
	(void)iWritten;
}

// One service of the host; false when the main thread's queue is full and the host was left
// unserviced.
bool CENetSystem::ServicePass()
{
	t_pServicing = this;
	CLockable::CLock lock(&m_HostMutex);
	if (m_pHost == nullptr)
		return true;
	SendQueued();

	// The main thread only ever empties the queue, so the room seen here can only grow.
	const size_t iQueuedBytes = m_iQueuedBytes.load(std::memory_order_relaxed);
	const size_t iQueuedEvents = m_iQueuedEvents.load(std::memory_order_relaxed);
	size_t iServicedBytes = 0;
	bool bRoom = true;
	ENetEvent event;
	while ((bRoom = iQueuedBytes + iServicedBytes < MAX_QUEUED_BYTES &&
	                iQueuedEvents + m_Serviced.size() < MAX_QUEUED_EVENTS) &&
	       Service(event, 0) > 0)
	{
		if (!Screen(event))
			continue;
		if (event.type == ENET_EVENT_TYPE_RECEIVE)
			iServicedBytes += event.packet->dataLength;
		m_Serviced.push_back(tEvent{event, event.peer->address});
	}
	CheckUnadmitted();
	m_bHostIdle = !HasPeers();
	if (m_Serviced.empty())
		return bRoom;

	{
		CLockable::CLock eventLock(&m_EventMutex);
		m_iQueuedBytes.fetch_add(iServicedBytes, std::memory_order_relaxed);
		m_iQueuedEvents.fetch_add(m_Serviced.size(), std::memory_order_relaxed);
		if (m_Events.empty())
			m_Events.swap(m_Serviced);
		else
			m_Events.insert(m_Events.end(), m_Serviced.begin(), m_Serviced.end());
	}
	m_Serviced.clear();
	m_EventsReady.Signal();
	return bRoom;
}

// Whether any peer slot is in use (connecting, connected or going). Peers take the lowest free
// slots, so under load the search ends at once; only an idle host walks every slot.
bool CENetSystem::HasPeers() const
{
	for (size_t i = 0; i < m_pHost->peerCount; i++)
	{
		if (m_pHost->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
			return true;
	}
	return false;
}

// Whether a serviced event goes to the main thread. A listening host watches each new peer
// until the server admits it, and drops it when it sends more than a handshake needs.
bool CENetSystem::Screen(const ENetEvent& event)
{
	switch (event.type)
	{
	case ENET_EVENT_TYPE_CONNECT:
		if (!m_bClientMode)
		{
			m_AdmittedConnectIDs[size_t(event.peer - m_pHost->peers)].store(0, std::memory_order_relaxed);
			m_Unadmitted.push_back({event.peer, event.peer->connectID, m_Clock.GetTicks()});
		}
		return true;
	case ENET_EVENT_TYPE_DISCONNECT:
		return true;
	case ENET_EVENT_TYPE_RECEIVE:
		if (m_bClientMode || event.packet->dataLength <= MAX_UNADMITTED_DATA || IsAdmitted(event.peer))
			return true;
		enet_packet_destroy(event.packet);
		enet_peer_disconnect(event.peer, REASON_UNADMITTED_TOO_LARGE);
		return false;
	default:
		return false;
	}
}

// Ends the watch of admitted and departed peers; drops those past the deadline and those that
// hold more than a handshake's worth of unfinished packets.
void CENetSystem::CheckUnadmitted()
{
	for (size_t i = 0; i < m_Unadmitted.size();)
	{
		const tUnadmittedPeer& watched = m_Unadmitted[i];
		ENetPeer* pPeer = watched.m_pPeer;
		const bool bCurrent = pPeer->connectID == watched.m_uiConnectID && pPeer->state == ENET_PEER_STATE_CONNECTED;
		unsigned int uiReason = 0;
		if (bCurrent && !IsAdmitted(pPeer))
		{
			if (pPeer->totalWaitingData > MAX_UNADMITTED_DATA)
				uiReason = REASON_UNADMITTED_TOO_LARGE;
			else if (m_Clock.GetTicks() - watched.m_ullSince >= ADMISSION_DEADLINE_MS)
				uiReason = REASON_ADMISSION_TIMEOUT;
			else
			{
				++i;
				continue;
			}
			// Frees what the peer had queued; its disconnect event follows once it answers or
			// times out.
			enet_peer_disconnect(pPeer, uiReason);
		}
		m_Unadmitted[i] = m_Unadmitted.back();
		m_Unadmitted.pop_back();
	}
}

// Caller holds the host mutex.
void CENetSystem::SendQueued()
{
	if (!m_PacketsPending.IsSignalled())
		return;
	{
		CLockable::CLock lock(&m_SendMutex);
		m_Sending.swap(m_SendQueue);
		m_PacketsPending.Reset();
	}
	for (const tPendingSend& send : m_Sending)
		Transmit(send);
	m_Sending.clear();
}

// Caller holds the host mutex. Takes ownership of the packet. What is meant for a connection that
// has left since is dropped, whoever holds its slot now.
void CENetSystem::Transmit(const tPendingSend& send)
{
	ENetPacket* pPacket = send.m_pPacket;
	if (pPacket == nullptr)
	{
		if (send.m_pPeer->connectID == send.m_uiConnectID)
			enet_peer_disconnect(send.m_pPeer, send.m_uiReason);
		return;
	}
	const uint8_t ucChannel = uint8_t(send.m_uiChannel);
	// Held across the sends: a peer dropped for its queue takes its references along.
	pPacket->referenceCount++;
	// ENet has one size limit for both directions: the incoming one is lifted for the send.
	m_pHost->maximumPacketSize = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;
	if (send.m_uiFlags & PACKET_FLAG_BROADCAST)
	{
		for (ENetPeer* pPeer = m_pHost->peers; pPeer < m_pHost->peers + m_pHost->peerCount; ++pPeer)
		{
			if (pPeer->state == ENET_PEER_STATE_CONNECTED)
				Enqueue(pPeer, ucChannel, pPacket);
		}
	}
	else if (send.m_pPeer->connectID == send.m_uiConnectID)
		Enqueue(send.m_pPeer, ucChannel, pPacket);
	m_pHost->maximumPacketSize = MAX_INCOMING_PACKET;
	// Freed here when no peer took it (a refused send: channel out of range, peer going).
	if (--pPacket->referenceCount == 0)
		enet_packet_destroy(pPacket);
}

// Caller holds the host mutex. Queues the packet for the peer and drops the peer once what waits
// for it passes the limit. The real amount takes a walk over the peer's queues, so it is counted
// only when the running estimate reaches MAX_OUTGOING_DATA, and then again only after another
// quarter of that was queued: the walks cost a constant share of the sending.
void CENetSystem::Enqueue(ENetPeer* pPeer, uint8_t ucChannel, ENetPacket* pPacket)
{
	if (enet_peer_send(pPeer, ucChannel, pPacket) < 0)
		return;
	tOutgoing& outgoing = m_Outgoing[size_t(pPeer - m_pHost->peers)];
	outgoing.m_iEstimate += pPacket->dataLength + OUTGOING_PACKET_COST;
	if (outgoing.m_iEstimate < outgoing.m_iCountAt)
		return;
	outgoing.m_iEstimate = CountOutgoing(pPeer);
	// Acknowledgements keep a live peer's answer time fresh while data flows toward it.
	const bool bSilent = ENET_TIME_DIFFERENCE(m_pHost->serviceTime, pPeer->lastReceiveTime) >= OUTGOING_SILENCE_MS;
	if (outgoing.m_iEstimate > (bSilent ? MAX_OUTGOING_DATA : MAX_OUTGOING_DATA_ANSWERING))
	{
		// Frees everything queued for the peer now; its disconnect event follows once it answers
		// or times out.
		enet_peer_disconnect(pPeer, REASON_OUTGOING_TOO_LARGE);
		outgoing = tOutgoing{0, MAX_OUTGOING_DATA};
		return;
	}
	outgoing.m_iCountAt = std::max(MAX_OUTGOING_DATA, outgoing.m_iEstimate + MAX_OUTGOING_DATA / 4);
}

// Under the host mutex: the bytes and commands waiting to leave toward the peer or to be
// acknowledged by it.
size_t CENetSystem::CountOutgoing(const ENetPeer* pPeer) const
{
	ENetPeer* pMutable = const_cast<ENetPeer*>(pPeer);
	return CountCommands(pMutable->outgoingCommands) + CountCommands(pMutable->sentReliableCommands);
}

void CENetSystem::Dispatch(ENetEvent& event, const ENetAddress& address)
{
	switch (event.type)
	{
	case ENET_EVENT_TYPE_CONNECT:
		m_SeenConnectIDs[size_t(event.peer - m_pHost->peers)] = event.data;
		m_SeenAddresses[size_t(event.peer - m_pHost->peers)] = address;
		if (m_pEvents != nullptr)
			m_pEvents->ConnectEvent(event.peer);
		break;
	case ENET_EVENT_TYPE_DISCONNECT:
		if (m_bClientMode && event.peer == m_pConnectionPeer)
		{
			StopThread();
			m_eState = STATE_DISCONNECTED;
			m_pConnectionPeer = nullptr;
		}
		m_SeenConnectIDs[size_t(event.peer - m_pHost->peers)] = 0;
		if (m_pEvents != nullptr)
			m_pEvents->DisconnectEvent(event.peer, event.data);
		event.peer = nullptr;
		break;
	case ENET_EVENT_TYPE_RECEIVE:
		if (m_pEvents != nullptr)
			m_pEvents->PacketEvent(event.peer, event.packet->dataLength, event.packet->data);
		enet_packet_destroy(event.packet);
		event.packet = nullptr;
		break;
	default:
		break;
	}
}

void CENetSystem::ClearQueues()
{
	{
		CLockable::CLock lock(&m_EventMutex);
		DestroyReceived(m_Events);
		m_EventsReady.Reset();
		m_iQueuedBytes.store(0, std::memory_order_relaxed);
		m_iQueuedEvents.store(0, std::memory_order_relaxed);
	}
	DestroyReceived(m_Serviced);
	{
		CLockable::CLock lock(&m_SendMutex);
		for (const tPendingSend& send : m_SendQueue)
		{
			if (send.m_pPacket != nullptr)
				enet_packet_destroy(send.m_pPacket);
		}
		m_SendQueue.clear();
		m_PacketsPending.Reset();
	}
}

void CENetSystem::StartThread()
{
	if (m_pThread != nullptr)
		return;
	m_pThread = new CThreadCB("NetworkThread", ThreadMain, this);
	if (!m_pThread->Start())
	{
		// Without the thread Update services the host itself.
		delete m_pThread;
		m_pThread = nullptr;
	}
}

void CENetSystem::StopThread()
{
	if (m_pThread == nullptr)
		return;
	m_StopThread.Signal();
	WakeThread();
	m_pThread->Join();
	delete m_pThread;
	m_pThread = nullptr;
	m_StopThread.Reset();
}

int ENET_CALLBACK CENetSystem::Intercept(ENetHost* pHost, ENetEvent*)
{
	CENetSystem* pSystem = t_pServicing;
	if (pSystem == nullptr || pSystem->m_pHost != pHost || pSystem->m_pEvents == nullptr)
		return 0;
	if (pHost->receivedDataLength < 2 || pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
		return 0;
	CENetSocket socket(pHost);
	return pSystem->m_pEvents->ReceiveDatagram(&socket) ? 1 : 0;
}

} // namespace Talvex3D
