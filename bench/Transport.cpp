// Echo throughput over loopback: N ENet client hosts keep a window of reliable packets in flight
// to a server that answers each one. The transport's road (network thread, queues, main-thread
// ProcessPacket, reply through the send queue) is measured against a bare ENet echo loop on one
// thread, in the same run; the ratio is printed at the end.
#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/Stream.h>

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Talvex3D;

namespace
{

constexpr int WINDOW = 256;        // packets in flight per client
constexpr int64_t ECHOES = 100000; // echoes per iteration
constexpr int CLIENT_THREADS = 2;
constexpr auto CONNECT_LIMIT = std::chrono::seconds(10);

const uint8_t* ProbeBytes(size_t& length)
{
	static std::vector<uint8_t> s_Bytes = [] {
		Packet packet(6);
		const char text[] = "0123456789abcdef0123456789abcdef";
		packet.Write(text, sizeof(text) - 1);
		const uint8_t* pBuffer = static_cast<const uint8_t*>(packet.GetBuffer());
		return std::vector<uint8_t>(pBuffer, pBuffer + packet.GetLength());
	}();
	length = s_Bytes.size();
	return s_Bytes.data();
}

void SendProbe(ENetPeer* pPeer)
{
	size_t length;
	const uint8_t* pBytes = ProbeBytes(length);
	enet_peer_send(pPeer, CHANNEL_CHAT, enet_packet_create(pBytes, length, ENET_PACKET_FLAG_RELIABLE));
}

struct tClient
{
	ENetHost* m_pHost = nullptr;
	ENetPeer* m_pPeer = nullptr;
	bool m_bConnected = false;
};

class CClients
{
  public:
	CClients(int iCount, unsigned short usPort)
	{
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = usPort;
		for (int i = 0; i < iCount; ++i)
		{
			tClient client;
			client.m_pHost = enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0);
			enet_host_compress_with_range_coder(client.m_pHost);
			client.m_pPeer = enet_host_connect(client.m_pHost, &address, CHANNEL_COUNT, 0);
			m_Clients.push_back(client);
		}
	}

	~CClients()
	{
		for (tClient& client : m_Clients)
			enet_host_destroy(client.m_pHost);
	}

	// Services the clients (the server runs elsewhere) until all are connected.
	bool WaitConnected()
	{
		const auto deadline = std::chrono::steady_clock::now() + CONNECT_LIMIT;
		while (std::chrono::steady_clock::now() < deadline)
		{
			bool bAll = true;
			for (tClient& client : m_Clients)
			{
				ENetEvent event;
				while (enet_host_service(client.m_pHost, &event, 0) > 0)
				{
					if (event.type == ENET_EVENT_TYPE_CONNECT)
						client.m_bConnected = true;
					else if (event.type == ENET_EVENT_TYPE_RECEIVE)
						enet_packet_destroy(event.packet);
				}
				bAll = bAll && client.m_bConnected;
			}
			if (bAll)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}

	// Keeps WINDOW probes in flight per client until `echoes` answers came back.
	void Run(int64_t echoes)
	{
		std::atomic<int64_t> received{0};
		std::vector<std::thread> threads;
		for (int t = 0; t < CLIENT_THREADS; ++t)
		{
			threads.emplace_back([&, t] {
				std::vector<tClient*> mine;
				for (size_t i = t; i < m_Clients.size(); i += CLIENT_THREADS)
					mine.push_back(&m_Clients[i]);
				for (tClient* pClient : mine)
				{
					for (int i = 0; i < WINDOW; ++i)
						SendProbe(pClient->m_pPeer);
					enet_host_flush(pClient->m_pHost);
				}
				while (!mine.empty() && received.load(std::memory_order_relaxed) < echoes)
				{
					for (tClient* pClient : mine)
					{
						ENetEvent event;
						int64_t count = 0;
						while (enet_host_service(pClient->m_pHost, &event, 0) > 0)
						{
							if (event.type != ENET_EVENT_TYPE_RECEIVE)
								continue;
							enet_packet_destroy(event.packet);
							SendProbe(pClient->m_pPeer);
							++count;
						}
						received.fetch_add(count, std::memory_order_relaxed);
					}
					std::this_thread::yield();
				}
			});
		}
		for (std::thread& thread : threads)
			thread.join();
	}

	// Takes what is still in flight, so that the next run starts from an empty window.
	void Drain()
	{
		const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
		while (std::chrono::steady_clock::now() < until)
		{
			for (tClient& client : m_Clients)
			{
				ENetEvent event;
				while (enet_host_service(client.m_pHost, &event, 0) > 0)
				{
					if (event.type == ENET_EVENT_TYPE_RECEIVE)
						enet_packet_destroy(event.packet);
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

  private:
	std::vector<tClient> m_Clients;
};

// Bare baseline: one thread services the host and echoes each packet as it arrives.
class CBareServer
{
  public:
	CBareServer()
	{
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = 0;
		m_pHost = enet_host_create(&address, 4095, CHANNEL_COUNT, 0, 0);
		enet_host_compress_with_range_coder(m_pHost);
		m_Thread = std::thread([this] {
			while (!m_bStop.load(std::memory_order_relaxed))
			{
				ENetEvent event;
				while (enet_host_service(m_pHost, &event, 1) > 0)
				{
					if (event.type != ENET_EVENT_TYPE_RECEIVE)
						continue;
					ENetPacket* pReply =
					    enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
					if (enet_peer_send(event.peer, event.channelID, pReply) < 0)
						enet_packet_destroy(pReply);
					enet_packet_destroy(event.packet);
				}
			}
		});
	}

	~CBareServer()
	{
		m_bStop = true;
		m_Thread.join();
		enet_host_destroy(m_pHost);
	}

	unsigned short Port() const
	{
		return m_pHost->address.port;
	}

  private:
	ENetHost* m_pHost;
	std::atomic<bool> m_bStop{false};
	std::thread m_Thread;
};

// The transport's road: the echo is built in ProcessPacket on the "main" thread. Its loop polls
// every 200 us so that the figure is the transport's and not the length of a frame: with 1 ms
// frames a client's 256 packets in flight are answered at most once a frame.
class CEchoServer : public CNetCompatibilityShim
{
  public:
	CEchoServer()
	{
		m_bStarted = InitAsServer(0, "127.0.0.1");
		m_Thread = std::thread([this] {
			while (!m_bStop.load(std::memory_order_relaxed))
			{
				UpdateNetwork();
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
		});
	}

	~CEchoServer() override
	{
		m_bStop = true;
		m_Thread.join();
	}

	void ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream) override
	{
		Packet reply(uiId);
		uint8_t buffer[256];
		size_t length = pStream->Read(buffer, sizeof(buffer));
		reply.Write(buffer, length);
		SendPacket(peer.m_pPeer, &reply, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CHAT);
	}

	bool m_bStarted = false;

  private:
	std::atomic<bool> m_bStop{false};
	std::thread m_Thread;
};

void RunEcho(benchmark::State& state, unsigned short usPort)
{
	CClients clients(int(state.range(0)), usPort);
	if (!clients.WaitConnected())
	{
		state.SkipWithError("clients did not connect");
		return;
	}
	int64_t total = 0;
	for (auto _ : state)
	{
		clients.Run(ECHOES);
		total += ECHOES;
		state.PauseTiming();
		clients.Drain();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(total);
}

void BM_BareENetEcho(benchmark::State& state)
{
	CBareServer server;
	RunEcho(state, server.Port());
}

void BM_TransportEcho(benchmark::State& state)
{
	CEchoServer server;
	if (!server.m_bStarted)
	{
		state.SkipWithError("server did not start");
		return;
	}
	RunEcho(state, server.GetNetSystem()->GetPort());
}

// Keeps each run's echo rate so that the ratios can be printed after the table.
class CRatioReporter : public benchmark::ConsoleReporter
{
  public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs)
		{
			auto it = run.counters.find("items_per_second");
			if (it != run.counters.end() && !run.error_occurred && run.aggregate_name == "median")
				m_Rates[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios() const
	{
		for (const auto& [name, rate] : m_Rates)
		{
			if (name.rfind("BM_TransportEcho", 0) != 0)
				continue;
			std::string bare = "BM_BareENetEcho" + name.substr(strlen("BM_TransportEcho"));
			auto it = m_Rates.find(bare);
			if (it != m_Rates.end() && it->second > 0)
				printf("%s clients: %.0f echoes/s, bare ENet %.0f echoes/s, ratio %.2f\n", name.c_str(), rate,
				       it->second, rate / it->second);
		}
	}

  private:
	std::map<std::string, double> m_Rates;
};

} // namespace

// Other work on the machine makes single runs noisy: the ratio is taken between medians.
BENCHMARK(BM_BareENetEcho)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TransportEcho)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

int main(int argc, char** argv)
{
	// Bare and transport repetitions take turns, so that a busy spell on the machine hits both.
	std::vector<char*> arguments(argv, argv + argc);
	char szInterleave[] = "--benchmark_enable_random_interleaving=true";
	arguments.insert(arguments.begin() + 1, szInterleave);
	argc = int(arguments.size());
	benchmark::Initialize(&argc, arguments.data());
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
