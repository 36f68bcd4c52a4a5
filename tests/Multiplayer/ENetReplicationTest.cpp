// The replication packets through the real transport to a plain ENet client on 127.0.0.1.
#include "ReplicationTestSupport.h"

#include <Network/ENetSystem.h>
#include <Network/NetCompatibilityShim.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <thread>

namespace Talvex3D::Testing
{
namespace
{

using namespace std::chrono_literals;

// A server that gives every connecting peer a client slot and a player element at the origin.
class CReplicatingServer : public CNetCompatibilityShim
{
  public:
	// m_Machines is declared before m_Manager, so the table exists by the time the manager is
	// built with its address.
	CReplicatingServer() : m_Manager(nullptr, true, GetNetSystem(), &m_Machines)
	{
	}
	// Clears every slot in the destructor body, which runs while the manager member still exists.
	~CReplicatingServer() override
	{
		for (size_t i = 0; i < MAX_NET_MACHINES; i++)
			m_Machines.RemoveMachine(i);
	}

	// Runs for each new peer. It takes the next free slot, hands the machine its peer and a new
	// player element, and marks it joined last. 0x5E is the type the create packet below is
	// expected to carry.
	bool OnPlayerConnect(void* pPeer) override
	{
		int32_t iSlot = m_Machines.GetFreeSlot();
		auto* pMachine = new CNetMachine(&m_Manager);
		pMachine->SetPeer(pPeer);
		pMachine->SetName("net");
		m_Machines.SetMachine(static_cast<size_t>(iSlot), pMachine);
		pMachine->Release();
		auto* pPlayer = new CTestElement(&m_Manager, 0x5E);
		m_Manager.RegisterNetObject(pPlayer);
		pPlayer->Release();
		pMachine->SetPlayer(pPlayer);
		pMachine->SetJoined(true);
		return true;
	}

	CNetMachines m_Machines;
	CNetObjectMgr m_Manager;
};

class CClient
{
  public:
	struct tReceived
	{
		uint8_t m_ucChannel;
		Bytes m_Bytes;
	};

	CClient()
	{
		// One outgoing peer, the maximum channel count and no bandwidth limits. Range-coder
		// compression is enabled because ENet needs both ends to compress alike for packets to
		// decode.
		m_pHost = enet_host_create(nullptr, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
		enet_host_compress_with_range_coder(m_pHost);
	}
	~CClient()
	{
		enet_host_destroy(m_pHost);
	}

	void Connect(unsigned short usPort)
	{
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = usPort;
		enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
	}

	void Service()
	{
		ENetEvent event;
		// A zero timeout means this never blocks; the waiting happens in Pump's loop.
		while (enet_host_service(m_pHost, &event, 0) > 0)
		{
			if (event.type == ENET_EVENT_TYPE_CONNECT)
				m_bConnected = true;
			else if (event.type == ENET_EVENT_TYPE_RECEIVE)
			{
				m_Received.push_back(
				    {event.channelID, Bytes(event.packet->data, event.packet->data + event.packet->dataLength)});
				// The bytes were copied into m_Received above, because the packet is freed here.
				enet_packet_destroy(event.packet);
			}
		}
	}

	ENetHost* m_pHost;
	bool m_bConnected = false;
	std::vector<tReceived> m_Received;
};

// Alternates client service and server update, with a 1 ms sleep, until Done holds or 20 seconds
// pass. Done is then checked once more, so a success on the last pass still counts.
bool Pump(CReplicatingServer& Server, CClient& Client, const std::function<bool()>& Done)
{
	// Generous for a loaded machine: the wait ends as soon as Done() holds.
	auto Deadline = std::chrono::steady_clock::now() + 20s;
	while (!Done() && std::chrono::steady_clock::now() < Deadline)
	{
		Client.Service();
		Server.UpdateNetwork();
		std::this_thread::sleep_for(1ms);
	}
	return Done();
}

TEST(ENetReplication, ClientReceivesCreatePlayerAndDelete)
{
	// ENet is initialised before any host exists and shut down only after the inner block has
	// destroyed both server and client.
	ASSERT_EQ(enet_initialize(), 0);
	{
		CReplicatingServer Server;
		// Started with port 0; the client then connects to whatever port GetPort reports.
		ASSERT_TRUE(Server.InitAsServer(0, "127.0.0.1"));
		CClient Client;
		ASSERT_NE(Client.m_pHost, nullptr);
		Client.Connect(Server.GetNetSystem()->GetPort());
		// Waits for both sides: the client's connect event and OnPlayerConnect filling slot 0.
		ASSERT_TRUE(Pump(Server, Client, [&] { return Client.m_bConnected && Server.m_Machines.GetMachine(0); }));

		CNetMachine* pMachine = Server.m_Machines.GetMachine(0);
		Server.m_Manager.CreateObjectsAsNeeded(pMachine, 0);
		// Packet 28 went to every peer when the player was set: wait for, and keep, what the pass sent.
		std::vector<CClient::tReceived> Received;
		ASSERT_TRUE(Pump(Server, Client, [&] {
			Received.clear();
			for (const CClient::tReceived& Packet : Client.m_Received)
				if (Packet.m_Bytes.size() >= 8 && (Packet.m_Bytes[4] == 12 || Packet.m_Bytes[4] == 5))
					Received.push_back(Packet);
			return Received.size() >= 2;
		}));
		ASSERT_EQ(Received.size(), 2u);
		// The create packet arrives on channel 2 and carries 0x5E and 'net', the values set in
		// OnPlayerConnect.
		EXPECT_EQ(Received[0].m_ucChannel, 2);
		EXPECT_EQ(Received[0].m_Bytes, Wire(12, Cat({U16(1),
		                                             U16(26),
		                                             U32(0x5E),
		                                             U32(0),
		                                             U32(0),
		                                             U32(0xFFFFFFFF),
		                                             U32(0),
		                                             {0x03, 'n', 'e', 't', 0x00, 0x00}})));
		EXPECT_EQ(Received[1].m_ucChannel, 8);
		EXPECT_EQ(Received[1].m_Bytes, Wire(5, U32(0)));

		// Cleared so the wait below can match only packets sent after the despawn.
		Client.m_Received.clear();
		pMachine->DespawnPlayer();
		// Waits for the deletion packet on channel 2, the same form destroyElement sends in the
		// element tests.
		ASSERT_TRUE(Pump(Server, Client, [&] {
			for (const CClient::tReceived& Packet : Client.m_Received)
				if (Packet.m_Bytes == Wire(13, Cat({U16(1), U32(0)})) && Packet.m_ucChannel == 2)
					return true;
			return false;
		}));
	}
	enet_deinitialize();
}

} // namespace
} // namespace Talvex3D::Testing
