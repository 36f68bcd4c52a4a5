#include "RecordingServer.h"

#include <Network/IPAddress.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Talvex3D;
using tCall = CRecordingServer::tCall;
using namespace std::chrono_literals;

namespace
{

// Generous: every wait ends as soon as its condition holds, and on a busy two-core machine
// moving megabytes through ENet takes several seconds.
constexpr auto WAIT_LIMIT = 30s;

std::vector<uint8_t> MakeDatagram(unsigned int uiId, std::vector<uint8_t> payload = {})
{
	const uint8_t header[] = {
	    0x02, 0x34, 0x52, 0x54, uint8_t(uiId), uint8_t(uiId >> 8), uint8_t(uiId >> 16), uint8_t(uiId >> 24)};
	std::vector<uint8_t> bytes(sizeof(header) + payload.size());
	memcpy(bytes.data(), header, sizeof(header));
	if (!payload.empty())
		memcpy(bytes.data() + sizeof(header), payload.data(), payload.size());
	return bytes;
}

// A game client: a plain ENet host with the range coder, as the real client runs it.
class CTestClient
{
  public:
	struct tReceived
	{
		uint8_t m_ucChannel;
		uint32_t m_uiFlags;
		std::vector<uint8_t> m_Bytes;
	};

	CTestClient()
	{
		m_pHost = enet_host_create(nullptr, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
		if (m_pHost != nullptr)
			enet_host_compress_with_range_coder(m_pHost);
	}

	~CTestClient()
	{
		if (m_pHost != nullptr)
			enet_host_destroy(m_pHost);
	}

	void Connect(unsigned short usPort)
	{
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = usPort;
		m_pPeer = enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
	}

	void Service()
	{
		ENetEvent event;
		while (enet_host_service(m_pHost, &event, 0) > 0)
		{
			switch (event.type)
			{
			case ENET_EVENT_TYPE_CONNECT:
				m_bConnected = true;
				break;
			case ENET_EVENT_TYPE_DISCONNECT:
				m_bDisconnected = true;
				m_uiReason = event.data;
				break;
			case ENET_EVENT_TYPE_RECEIVE:
				m_Received.push_back(
				    {event.channelID, event.packet->flags & 3u,
				     std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)});
				enet_packet_destroy(event.packet);
				break;
			default:
				break;
			}
		}
	}

	void Send(uint8_t ucChannel, const std::vector<uint8_t>& bytes, uint32_t uiFlags = ENET_PACKET_FLAG_RELIABLE)
	{
		enet_peer_send(m_pPeer, ucChannel, enet_packet_create(bytes.data(), bytes.size(), uiFlags));
		enet_host_flush(m_pHost);
	}

	unsigned short LocalPort() const
	{
		ENetAddress address;
		enet_socket_get_address(m_pHost->socket, &address);
		return address.port;
	}

	ENetHost* m_pHost = nullptr;
	ENetPeer* m_pPeer = nullptr;
	bool m_bConnected = false;
	bool m_bDisconnected = false;
	uint32_t m_uiReason = 0;
	std::vector<tReceived> m_Received;
};

// A plain UDP socket for datagrams that are not ENet traffic.
class CRawSocket
{
  public:
	CRawSocket()
	{
		m_iSocket = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(m_iSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
	}

	~CRawSocket()
	{
		close(m_iSocket);
	}

	void SendTo(unsigned short usPort, const std::vector<uint8_t>& bytes)
	{
		sockaddr_in target{};
		target.sin_family = AF_INET;
		target.sin_port = htons(usPort);
		target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		sendto(m_iSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
	}

	// The next datagram within the wait, or nothing.
	bool Receive(std::vector<uint8_t>& bytes, int iWaitMs)
	{
		pollfd descriptor{m_iSocket, POLLIN, 0};
		if (poll(&descriptor, 1, iWaitMs) <= 0)
			return false;
		bytes.resize(65536);
		ssize_t length = recv(m_iSocket, bytes.data(), bytes.size(), 0);
		if (length < 0)
			return false;
		bytes.resize(size_t(length));
		return true;
	}

	int m_iSocket;
};

// Services only the clients, leaving the server's queued events undelivered.
bool ServiceClients(const std::function<bool()>& done, std::initializer_list<CTestClient*> clients)
{
	const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
	while (!done() && std::chrono::steady_clock::now() < deadline)
	{
		for (CTestClient* pClient : clients)
			pClient->Service();
		std::this_thread::sleep_for(1ms);
	}
	return done();
}

class ENetSystemTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(m_Server.InitAsServer(0, "127.0.0.1"));
		m_usPort = m_Server.GetNetSystem()->GetPort();
		ASSERT_NE(m_usPort, 0);
		ASSERT_TRUE(m_Server.GetNetSystem()->HasThread());
	}

	// Services the clients and runs server frames until done() or the wait ends.
	bool Pump(const std::function<bool()>& done, std::initializer_list<CTestClient*> clients)
	{
		const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
		while (std::chrono::steady_clock::now() < deadline)
		{
			for (CTestClient* pClient : clients)
				pClient->Service();
			m_Server.UpdateNetwork();
			if (done())
				return true;
			std::this_thread::sleep_for(1ms);
		}
		return done();
	}

	void* ConnectClient(CTestClient& client)
	{
		const size_t before = m_Server.Count(tCall::CONNECT);
		client.Connect(m_usPort);
		EXPECT_TRUE(Pump([&] { return client.m_bConnected && m_Server.Count(tCall::CONNECT) > before; }, {&client}));
		for (auto it = m_Server.m_Calls.rbegin(); it != m_Server.m_Calls.rend(); ++it)
		{
			if (it->m_eKind == tCall::CONNECT)
				return it->m_pPeer;
		}
		return nullptr;
	}

	const tCall* FindPacket(unsigned int uiId) const
	{
		for (const tCall& call : m_Server.m_Calls)
		{
			if (call.m_eKind == tCall::PACKET && call.m_uiValue == uiId)
				return &call;
		}
		return nullptr;
	}

	// The admission deadline comes when the test advances it.
	CManualClock m_Clock;
	CRecordingServer m_Server{m_Clock};
	unsigned short m_usPort = 0;
};

} // namespace

TEST_F(ENetSystemTest, ConnectReportsThePeerAndItsAddress)
{
	CTestClient client;
	void* pPeer = ConnectClient(client);
	ASSERT_NE(pPeer, nullptr);

	CIPAddress address;
	ASSERT_TRUE(m_Server.GetPeerIP(pPeer, address));
	char szText[64];
	ASSERT_TRUE(address.ToString(szText, sizeof(szText)));
	EXPECT_STREQ(szText, "127.0.0.1");
	EXPECT_EQ(address.m_usPort, client.LocalPort());

	EXPECT_EQ(m_Server.GetNetSystem()->GetLastPing(nullptr), 4294967295u);
	EXPECT_LT(m_Server.GetNetSystem()->GetLastPing(pPeer), 1000u);
}

TEST_F(ENetSystemTest, ClientPacketsReachProcessPacketInOrder)
{
	CTestClient client;
	void* pPeer = ConnectClient(client);
	std::vector<uint8_t> large(5000);
	for (size_t i = 0; i < large.size(); ++i)
		large[i] = uint8_t(i * 13);

	for (uint8_t ucChannel = 0; ucChannel < 10; ++ucChannel)
		client.Send(ucChannel, MakeDatagram(100 + ucChannel, {ucChannel, 0xEE}));
	client.Send(0, MakeDatagram(7, large));
	ASSERT_TRUE(Pump([&] { return m_Server.Count(tCall::PACKET) == 11; }, {&client}));

	for (uint8_t ucChannel = 0; ucChannel < 10; ++ucChannel)
	{
		const tCall* pCall = FindPacket(100 + ucChannel);
		ASSERT_NE(pCall, nullptr);
		EXPECT_EQ(pCall->m_pPeer, pPeer);
		EXPECT_EQ(pCall->m_Payload, (std::vector<uint8_t>{ucChannel, 0xEE}));
	}
	ASSERT_NE(FindPacket(7), nullptr);
	EXPECT_EQ(FindPacket(7)->m_Payload, large);
}

TEST_F(ENetSystemTest, ServerPacketsKeepChannelAndFlags)
{
	struct tSendCase
	{
		uint8_t m_ucChannel;
		ePacketFlags m_Flags;
	};
	const tSendCase cases[] = {
	    {CHANNEL_DEFAULT, PACKET_FLAG_RELIABLE},   {CHANNEL_SYNC, PACKET_FLAG_UNSEQUENCED},
	    {CHANNEL_ELEMENTS, PACKET_FLAG_RELIABLE},  {CHANNEL_PASSTHROUGH, PACKET_FLAG_NONE},
	    {CHANNEL_RESOURCES, PACKET_FLAG_RELIABLE},
	};
	CTestClient client;
	void* pPeer = ConnectClient(client);
	for (const tSendCase& send : cases)
	{
		Packet packet(200 + send.m_ucChannel);
		packet.Write(&send.m_ucChannel, 1);
		ASSERT_TRUE(m_Server.SendPacket(pPeer, &packet, PACKET_PRIORITY_LOW, send.m_Flags, send.m_ucChannel));
	}
	Packet large(12);
	std::vector<uint8_t> payload(3000);
	for (size_t i = 0; i < payload.size(); ++i)
		payload[i] = uint8_t(i ^ (i >> 8));
	large.Write(payload.data(), payload.size());
	ASSERT_TRUE(m_Server.SendPacket(pPeer, &large, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS));

	ASSERT_TRUE(Pump([&] { return client.m_Received.size() == 6; }, {&client}));
	for (const tSendCase& send : cases)
	{
		SCOPED_TRACE(int(send.m_ucChannel));
		bool bFound = false;
		for (const CTestClient::tReceived& received : client.m_Received)
		{
			if (received.m_Bytes != MakeDatagram(200 + send.m_ucChannel, {send.m_ucChannel}))
				continue;
			bFound = true;
			EXPECT_EQ(received.m_ucChannel, send.m_ucChannel);
			EXPECT_EQ(received.m_uiFlags, uint32_t(send.m_Flags));
		}
		EXPECT_TRUE(bFound);
	}
	std::vector<uint8_t> expected = MakeDatagram(12, payload);
	EXPECT_EQ(client.m_Received.back().m_Bytes, expected);
	EXPECT_EQ(client.m_Received.back().m_ucChannel, CHANNEL_ELEMENTS);
}

TEST_F(ENetSystemTest, BroadcastReachesEveryPeerWhateverPeerIsNamed)
{
	CTestClient first, second;
	void* pFirst = ConnectClient(first);
	ConnectClient(second);

	Packet named(20);
	ASSERT_TRUE(m_Server.SendPacket(pFirst, &named, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE | PACKET_FLAG_BROADCAST,
	                                CHANNEL_CLIENTS));
	Packet everyone(21);
	ASSERT_TRUE(m_Server.SendEveryonePacket(&everyone, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS));
	Packet host(22);
	ASSERT_TRUE(m_Server.SendHostPacket(&host, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS));

	ASSERT_TRUE(Pump([&] { return first.m_Received.size() == 3 && second.m_Received.size() == 3; }, {&first, &second}));
	for (CTestClient* pClient : {&first, &second})
	{
		EXPECT_EQ(pClient->m_Received[0].m_Bytes, MakeDatagram(20));
		EXPECT_EQ(pClient->m_Received[1].m_Bytes, MakeDatagram(21));
		EXPECT_EQ(pClient->m_Received[2].m_Bytes, MakeDatagram(22));
		EXPECT_EQ(pClient->m_Received[2].m_ucChannel, CHANNEL_CLIENTS);
	}
}

TEST_F(ENetSystemTest, MalformedTrafficNeverReachesProcessPacket)
{
	CRawSocket raw;
	raw.SendTo(m_usPort, {0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00, 0x00});
	raw.SendTo(m_usPort, std::vector<uint8_t>(5000, 0xAB));
	raw.SendTo(m_usPort, {0xFF});
	raw.SendTo(m_usPort, {0x00, 0x00, 0x00});

	CTestClient client;
	void* pPeer = ConnectClient(client);
	ASSERT_NE(pPeer, nullptr);
	client.Send(0, {0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00});
	client.Send(0, {0x02, 0x34, 0x52, 0x55, 0x0C, 0x00, 0x00, 0x00, 0x01});
	client.Send(1, {0x02, 0x34}, 0);
	client.Send(0, MakeDatagram(15));
	// A well-formed packet behind the malformed ones of each channel: once both are in, nothing
	// sent before them is still on its way.
	client.Send(1, MakeDatagram(16));
	ASSERT_TRUE(Pump([&] { return FindPacket(15) != nullptr && FindPacket(16) != nullptr; }, {&client}));
	EXPECT_EQ(m_Server.Count(tCall::PACKET), 2u);
	EXPECT_EQ(m_Server.DatagramCount(), 0u);
}

// A peer that the server has not admitted by the deadline of the transport's clock is dropped with
// its reason, not a moment before; an admitted one stays.
TEST_F(ENetSystemTest, APeerNotAdmittedByTheDeadlineIsDropped)
{
	CTestClient stranger, admitted;
	ASSERT_NE(ConnectClient(stranger), nullptr);
	void* pAdmitted = ConnectClient(admitted);
	ASSERT_NE(pAdmitted, nullptr);
	m_Server.GetNetSystem()->AdmitPeer(pAdmitted);
	m_Clock.Advance(CENetSystem::ADMISSION_DEADLINE_MS - 1);
	// Two packets through the network thread: the pass that took in the first looked at the
	// deadline, and a dropped peer's second would never arrive.
	for (unsigned int uiId : {1u, 2u})
	{
		stranger.Send(0, MakeDatagram(uiId));
		ASSERT_TRUE(Pump([&] { return FindPacket(uiId) != nullptr || stranger.m_bDisconnected; }, {&stranger}));
	}
	EXPECT_FALSE(stranger.m_bDisconnected);
	m_Clock.Advance(1);
	ASSERT_TRUE(Pump([&] { return stranger.m_bDisconnected; }, {&stranger, &admitted}));
	EXPECT_EQ(stranger.m_uiReason, CENetSystem::REASON_ADMISSION_TIMEOUT);
	EXPECT_FALSE(admitted.m_bDisconnected);
}

TEST_F(ENetSystemTest, DisconnectReasonsArriveIntact)
{
	CTestClient kicked, leaving;
	void* pKicked = ConnectClient(kicked);
	void* pLeaving = ConnectClient(leaving);

	m_Server.GetNetSystem()->Disconnect(pKicked, 9);
	enet_peer_disconnect(leaving.m_pPeer, 0xDEADBEEF);
	ASSERT_TRUE(
	    Pump([&] { return kicked.m_bDisconnected && m_Server.Count(tCall::DISCONNECT) == 2; }, {&kicked, &leaving}));
	EXPECT_EQ(kicked.m_uiReason, 9u);

	// The leaver's reason comes from its disconnect; ENet reports none for a peer we kicked.
	std::vector<tCall> disconnects;
	for (const tCall& call : m_Server.m_Calls)
	{
		if (call.m_eKind == tCall::DISCONNECT)
			disconnects.push_back(call);
	}
	EXPECT_NE(std::find(disconnects.begin(), disconnects.end(), tCall{tCall::DISCONNECT, pLeaving, 0xDEADBEEF, {}}),
	          disconnects.end());
	EXPECT_NE(std::find(disconnects.begin(), disconnects.end(), tCall{tCall::DISCONNECT, pKicked, 0, {}}),
	          disconnects.end());
}

TEST_F(ENetSystemTest, OneUpdateDeliversEverythingQueuedInOrder)
{
	CTestClient client;
	client.Connect(m_usPort);
	ASSERT_TRUE(ServiceClients([&] { return client.m_bConnected; }, {&client}));
	for (unsigned int uiId = 1; uiId <= 5; ++uiId)
		client.Send(0, MakeDatagram(uiId, {uint8_t(uiId)}));
	// ENet drops what a peer sent but the host has not handed out yet when the disconnect
	// arrives, so the client leaves only once its packets were acknowledged.
	enet_peer_disconnect_later(client.m_pPeer, 17);
	ASSERT_TRUE(ServiceClients([&] { return client.m_bDisconnected; }, {&client}));
	// The thread queues a pass's events at its end, which may come well after the client heard
	// the acknowledgement of its disconnect.
	CENetSystem* pSystem = m_Server.GetNetSystem();
	ASSERT_TRUE(ServiceClients([&] { return pSystem->GetQueuedEvents() >= 7; }, {}));

	ASSERT_TRUE(m_Server.m_Calls.empty());
	m_Server.UpdateNetwork();
	ASSERT_EQ(m_Server.m_Calls.size(), 7u);
	void* pPeer = m_Server.m_Calls[0].m_pPeer;
	std::vector<tCall> expected{{tCall::CONNECT, pPeer, 0, {}}};
	for (unsigned int uiId = 1; uiId <= 5; ++uiId)
		expected.push_back({tCall::PACKET, pPeer, uiId, {uint8_t(uiId)}});
	expected.push_back({tCall::DISCONNECT, pPeer, 17, {}});
	EXPECT_EQ(m_Server.m_Calls, expected);
}

TEST_F(ENetSystemTest, RefusedPeerIsDisconnectedBeforeAnyPacket)
{
	m_Server.m_bAllowConnect = false;
	CTestClient client;
	client.Connect(m_usPort);
	ASSERT_TRUE(ServiceClients([&] { return client.m_bConnected; }, {&client}));
	// The handshake goes out at once, so it is queued together with the connect.
	client.Send(0, MakeDatagram(1, {27}));
	CENetSystem* pSystem = m_Server.GetNetSystem();
	ASSERT_TRUE(ServiceClients([&] { return pSystem->GetQueuedEvents() >= 2; }, {&client}));

	ASSERT_TRUE(Pump([&] { return client.m_bDisconnected && m_Server.Count(tCall::DISCONNECT) == 1; }, {&client}));
	EXPECT_EQ(client.m_uiReason, CNetCompatibilityShim::CONNECT_REFUSED_REASON);
	EXPECT_EQ(m_Server.Count(tCall::CONNECT), 1u);
	EXPECT_EQ(m_Server.Count(tCall::PACKET), 0u);
}

namespace
{

// A connection request that ENet would answer, in a datagram that starts FF FF: the header
// flags "sent time" and "compressed" with the no-peer id, and a range-coded CONNECT command.
std::vector<uint8_t> MakeQueryShapedConnect()
{
	ENetProtocol command{};
	command.header.command = uint8_t(ENET_PROTOCOL_COMMAND_CONNECT) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
	command.header.channelID = 0xFF;
	command.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
	command.connect.outgoingPeerID = ENET_HOST_TO_NET_16(0);
	command.connect.incomingSessionID = 0xFF;
	command.connect.outgoingSessionID = 0xFF;
	command.connect.mtu = ENET_HOST_TO_NET_32(1400);
	command.connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
	command.connect.channelCount = ENET_HOST_TO_NET_32(1);
	command.connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
	command.connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
	command.connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
	command.connect.connectID = 0x12345678;

	void* pCoder = enet_range_coder_create();
	ENetBuffer input{&command, sizeof(ENetProtocolConnect)};
	uint8_t compressed[512];
	size_t length = enet_range_coder_compress(pCoder, &input, 1, input.dataLength, compressed, sizeof(compressed));
	enet_range_coder_destroy(pCoder);

	std::vector<uint8_t> datagram{0xFF, 0xFF, 0x00, 0x01};
	datagram.insert(datagram.end(), compressed, compressed + length);
	return datagram;
}

} // namespace

TEST_F(ENetSystemTest, DatagramsStartingFFFFGoToReceiveDatagramOnTheNetworkThread)
{
	CRawSocket raw;
	const std::vector<uint8_t> query{0xFF, 0xFF, 'q', 'u', 'e', 'r', 'y'};
	raw.SendTo(m_usPort, query);
	std::vector<uint8_t> reply;
	ASSERT_TRUE(raw.Receive(reply, 5000));
	std::vector<uint8_t> expected{'R'};
	expected.insert(expected.end(), query.begin(), query.end());
	EXPECT_EQ(reply, expected);
	EXPECT_FALSE(m_Server.m_bDatagramOnMainThread);

	// FF FE is ENet's; a lone FF is too short to be a query.
	raw.SendTo(m_usPort, {0xFF, 0xFE, 'q'});
	raw.SendTo(m_usPort, {0xFF});
	raw.SendTo(m_usPort, query);
	ASSERT_TRUE(raw.Receive(reply, 5000));
	ASSERT_EQ(m_Server.DatagramCount(), 2u);
	EXPECT_TRUE(m_Server.m_Calls.empty());
}

TEST_F(ENetSystemTest, ConsumedDatagramNeverReachesENet)
{
	const std::vector<uint8_t> connect = MakeQueryShapedConnect();
	std::vector<uint8_t> reply;

	// Declined: ENet sees the request and answers it.
	m_Server.m_bConsumeDatagrams = false;
	CRawSocket declined;
	declined.SendTo(m_usPort, connect);
	ASSERT_TRUE(declined.Receive(reply, 5000));
	EXPECT_NE(reply.size(), 0u);
	EXPECT_EQ(m_Server.DatagramCount(), 1u);

	// Consumed: the reply is ours alone, ENet stays silent.
	m_Server.m_bConsumeDatagrams = true;
	CRawSocket consumed;
	consumed.SendTo(m_usPort, connect);
	ASSERT_TRUE(consumed.Receive(reply, 5000));
	EXPECT_EQ(reply[0], 'R');
	EXPECT_FALSE(consumed.Receive(reply, 300));
	EXPECT_EQ(m_Server.DatagramCount(), 2u);
}

TEST_F(ENetSystemTest, ClientModeConnectsSendsAndLeaves)
{
	CRecordingServer client;
	CENetSystem* pClient = client.GetNetSystem();
	ASSERT_TRUE(pClient->Connect("127.0.0.1", m_usPort));
	EXPECT_TRUE(pClient->IsClientMode());
	EXPECT_EQ(pClient->GetState(), CENetSystem::STATE_CONNECTING);
	EXPECT_FALSE(pClient->InitAsServer(0, "127.0.0.1"));

	const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
	while (client.Count(tCall::CONNECT) == 0 && std::chrono::steady_clock::now() < deadline)
	{
		client.UpdateNetwork();
		m_Server.UpdateNetwork();
		std::this_thread::sleep_for(1ms);
	}
	ASSERT_EQ(client.m_Calls.size(), 2u);
	EXPECT_EQ(client.m_Calls[0].m_eKind, tCall::FINISH_CONNECTING);
	EXPECT_EQ(client.m_Calls[1].m_eKind, tCall::CONNECT);

	Packet packet(3);
	ASSERT_TRUE(client.SendHostPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT));
	ASSERT_TRUE(Pump([&] { return FindPacket(3) != nullptr; }, {}));

	pClient->Disconnect(nullptr, 5);
	EXPECT_EQ(pClient->GetState(), CENetSystem::STATE_DISCONNECTED);
	EXPECT_FALSE(pClient->HasThread());
	ASSERT_TRUE(Pump([&] { return m_Server.Count(tCall::DISCONNECT) == 1; }, {}));
	EXPECT_EQ(m_Server.m_Calls.back().m_uiValue, 5u);
}

TEST(ENetSystemNoHostTest, WithoutAHostNothingIsSent)
{
	CRecordingServer server;
	CENetSystem* pSystem = server.GetNetSystem();
	Packet packet(6);
	EXPECT_FALSE(server.SendPacket(reinterpret_cast<void*>(1), &packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 3));
	EXPECT_FALSE(server.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 3));
	server.UpdateNetwork();
	EXPECT_TRUE(server.m_Calls.empty());
	EXPECT_EQ(pSystem->GetLastPing(nullptr), 0xFFFFFFFFu);
	EXPECT_EQ(pSystem->GetState(), CENetSystem::STATE_NONE);
	EXPECT_FALSE(server.InitAsServer(0, "192.0.2.1"));
	EXPECT_FALSE(pSystem->HasThread());
}

TEST_F(ENetSystemTest, SendWithoutPeerOrToAGonePeerIsRefusedOrDropped)
{
	Packet packet(6);
	EXPECT_FALSE(m_Server.SendPacket(nullptr, &packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CHAT));

	CTestClient client;
	void* pPeer = ConnectClient(client);
	enet_peer_disconnect(client.m_pPeer, 1);
	ASSERT_TRUE(Pump([&] { return m_Server.Count(tCall::DISCONNECT) == 1; }, {&client}));
	// To a peer whose leave was delivered: refused at once, nothing is queued.
	EXPECT_FALSE(m_Server.SendPacket(pPeer, &packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CHAT));
}

TEST_F(ENetSystemTest, DestroyingAClientSaysGoodbyeWithReasonSix)
{
	auto pClient = std::make_unique<CRecordingServer>();
	ASSERT_TRUE(pClient->GetNetSystem()->Connect("127.0.0.1", m_usPort));
	ASSERT_TRUE(Pump(
	    [&] {
		    pClient->UpdateNetwork();
		    return pClient->Count(tCall::CONNECT) == 1 && m_Server.Count(tCall::CONNECT) == 1;
	    },
	    {}));
	pClient.reset();
	ASSERT_TRUE(Pump([&] { return m_Server.Count(tCall::DISCONNECT) == 1; }, {}));
	EXPECT_EQ(m_Server.m_Calls.back().m_uiValue, 6u);
}

TEST(ENetSystemShutdownTest, DestructionSendsWhatIsQueued)
{
	auto pServer = std::make_unique<CRecordingServer>();
	ASSERT_TRUE(pServer->InitAsServer(0, "127.0.0.1"));
	CTestClient client;
	client.Connect(pServer->GetNetSystem()->GetPort());
	const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
	while ((!client.m_bConnected || pServer->m_Calls.empty()) && std::chrono::steady_clock::now() < deadline)
	{
		client.Service();
		pServer->UpdateNetwork();
		std::this_thread::sleep_for(1ms);
	}
	ASSERT_EQ(pServer->Count(tCall::CONNECT), 1u);

	Packet last(22);
	ASSERT_TRUE(pServer->SendPacket(pServer->m_Calls[0].m_pPeer, &last, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE,
	                                CHANNEL_CLIENTS));
	pServer.reset();
	ASSERT_TRUE(ServiceClients([&] { return !client.m_Received.empty(); }, {&client}));
	EXPECT_EQ(client.m_Received[0].m_Bytes, MakeDatagram(22));
}

TEST_F(ENetSystemTest, QueueTowardAStalledMainThreadIsBoundedAndNothingIsLost)
{
	CTestClient client;
	void* pPeer = ConnectClient(client);
	ASSERT_NE(pPeer, nullptr);
	m_Server.GetNetSystem()->AdmitPeer(pPeer);

	// Half as much again as the queue may hold, while the main thread takes nothing.
	constexpr size_t PACKET_SIZE = 32 * 1024;
	const size_t count = CENetSystem::MAX_QUEUED_BYTES * 3 / 2 / PACKET_SIZE;
	for (size_t i = 0; i < count; ++i)
	{
		std::vector<uint8_t> payload(PACKET_SIZE - 8, uint8_t(i));
		client.Send(0, MakeDatagram(uint32_t(i), payload));
	}
	CENetSystem* pSystem = m_Server.GetNetSystem();
	ASSERT_TRUE(ServiceClients([&] { return pSystem->GetQueuedBytes() >= CENetSystem::MAX_QUEUED_BYTES; }, {&client}));
	const auto stalled = std::chrono::steady_clock::now() + 300ms;
	while (std::chrono::steady_clock::now() < stalled)
	{
		client.Service();
		EXPECT_LE(pSystem->GetQueuedBytes(), CENetSystem::MAX_QUEUED_BYTES + PACKET_SIZE);
		std::this_thread::sleep_for(1ms);
	}
	EXPECT_LE(pSystem->GetQueuedBytes(), CENetSystem::MAX_QUEUED_BYTES + PACKET_SIZE);

	// Once the main thread runs again, every packet arrives, in order: ENet resent what the
	// host left in the socket.
	ASSERT_TRUE(Pump([&] { return m_Server.Count(tCall::PACKET) == count; }, {&client}));
	size_t expected = 0;
	for (const tCall& call : m_Server.m_Calls)
	{
		if (call.m_eKind != tCall::PACKET)
			continue;
		EXPECT_EQ(call.m_uiValue, expected);
		EXPECT_EQ(call.m_Payload.size(), PACKET_SIZE - 8);
		++expected;
	}
}

// The network thread hands a peer's slot to a newcomer as soon as the old connection is gone,
// while the main thread may not have heard of the leave yet. Until it does, what it does with the
// old handle (send, kick, admit, ask its address) must not reach the newcomer.
TEST_F(ENetSystemTest, AHandleWhoseLeaveIsNotDeliveredYetNeverReachesTheNewcomerInItsSlot)
{
	CENetSystem* pSystem = m_Server.GetNetSystem();
	CTestClient leaving;
	void* pOld = ConnectClient(leaving);
	ASSERT_NE(pOld, nullptr);
	enet_peer_disconnect(leaving.m_pPeer, 1);
	ASSERT_TRUE(ServiceClients([&] { return pSystem->GetQueuedEvents() >= 1; }, {&leaving}));
	CTestClient newcomer;
	newcomer.Connect(m_usPort);
	ASSERT_TRUE(ServiceClients([&] { return pSystem->GetQueuedEvents() >= 2; }, {&newcomer}));

	// The main thread still takes pOld for the client that left.
	Packet stale(33);
	m_Server.SendPacket(pOld, &stale, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	pSystem->Disconnect(pOld, 9);
	pSystem->AdmitPeer(pOld);
	// Its address is still the one it connected from, not the newcomer's.
	CIPAddress address;
	ASSERT_TRUE(m_Server.GetPeerIP(pOld, address));
	EXPECT_EQ(address.m_usPort, leaving.LocalPort());
	EXPECT_NE(address.m_usPort, newcomer.LocalPort());

	m_Server.UpdateNetwork();
	ASSERT_EQ(m_Server.Count(tCall::DISCONNECT), 1u);
	ASSERT_EQ(m_Server.Count(tCall::CONNECT), 2u);
	// Otherwise the case above did not arise.
	ASSERT_EQ(m_Server.m_Calls.back().m_pPeer, pOld);

	Packet marker(34);
	ASSERT_TRUE(m_Server.SendPacket(pOld, &marker, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT));
	ASSERT_TRUE(Pump([&] { return !newcomer.m_Received.empty() || newcomer.m_bDisconnected; }, {&newcomer}));
	EXPECT_FALSE(newcomer.m_bDisconnected);
	ASSERT_EQ(newcomer.m_Received.size(), 1u);
	EXPECT_EQ(newcomer.m_Received[0].m_Bytes, MakeDatagram(34));

	// Not admitted by the old client's admission: more than a handshake ends the newcomer.
	newcomer.Send(0, MakeDatagram(35, std::vector<uint8_t>(CENetSystem::MAX_UNADMITTED_DATA + 1)));
	ASSERT_TRUE(Pump([&] { return newcomer.m_bDisconnected || FindPacket(35) != nullptr; }, {&newcomer}));
	EXPECT_TRUE(newcomer.m_bDisconnected);
	EXPECT_EQ(newcomer.m_uiReason, CENetSystem::REASON_UNADMITTED_TOO_LARGE);
}

// A peer that takes nothing in (it vanished, or stopped servicing) is dropped once more than
// MAX_OUTGOING_DATA waits for it, and what waited is freed; a peer that answers takes the same
// broadcasts and stays.
TEST_F(ENetSystemTest, APeerThatTakesNothingInIsDroppedPastTheOutgoingLimit)
{
	CTestClient silent, answering;
	void* pSilent = ConnectClient(silent);
	ASSERT_NE(ConnectClient(answering), nullptr);
	// Long enough that the silent peer counts as silent.
	const auto quiet =
	    std::chrono::steady_clock::now() + std::chrono::milliseconds(CENetSystem::OUTGOING_SILENCE_MS + 200);
	while (std::chrono::steady_clock::now() < quiet)
	{
		answering.Service();
		std::this_thread::sleep_for(1ms);
	}

	constexpr size_t PACKET_SIZE = 64 * 1024;
	const size_t count = CENetSystem::MAX_OUTGOING_DATA / PACKET_SIZE * 3 / 2;
	Packet packet(40);
	const std::vector<uint8_t> payload(PACKET_SIZE, 7);
	packet.Write(payload.data(), payload.size());
	for (size_t i = 0; i < count; ++i)
	{
		ASSERT_TRUE(m_Server.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT));
		answering.Service();
	}
	// Also what is sent to it alone once it is gone.
	ASSERT_TRUE(m_Server.SendPacket(pSilent, &packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT));
	ASSERT_TRUE(ServiceClients([&] { return answering.m_Received.size() == count; }, {&answering}))
	    << answering.m_Received.size() << " of " << count << ", reason " << answering.m_uiReason;

	// Once it looks again, it learns why it was dropped, having got only what was under way.
	ASSERT_TRUE(Pump([&] { return silent.m_bDisconnected; }, {&silent, &answering}));
	EXPECT_EQ(silent.m_uiReason, CENetSystem::REASON_OUTGOING_TOO_LARGE);
	EXPECT_LT(silent.m_Received.size(), count / 4);
	EXPECT_FALSE(answering.m_bDisconnected);
}
