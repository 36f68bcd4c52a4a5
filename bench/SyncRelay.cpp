// The sync relay under load: N real ENet clients on loopback, all within stream distance of each
// other, each sending its player's full sync record every 100 ms. The game server (run in a child
// process from the libraries, a player spawned for each client as it joins) is measured against a
// bare ENet relay loop in another child that sends every packet it receives to the other N-1
// peers. Reports the server's CPU per wall-clock second, packets and bytes in and out per second,
// the share of the others' records each client received, and the ratio of the server's CPU per
// relayed sync to the bare loop's. Then the heap bytes per element of 10,000 vehicles against
// 10,000 generic elements.
//
//   bench_SyncRelay [--seconds N] [--clients 32,127]
#include "ChildProcess.h"

#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/Context.h>

#include <enet/enet.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Talvex3D;

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each client sends one sync packet per period; RunLoad staggers the clients' first sends across
// it so the load arrives evenly instead of in bursts.
constexpr auto SEND_PERIOD = 100ms;
// Written as the first four bytes of every packet that Packet() builds; Service never checks it
// and reads only the id that follows.
constexpr uint32_t PACKET_MAGIC = 0x54523402;

// The game server with a player for every client that joins, near the others.
class CRelayServer : public CRovikServer
{
  public:
	using CRovikServer::CRovikServer;

	// The base join runs first. The player is then created, given the client as its syncer,
	// placed, and registered. Only if registration succeeds is the create packet sent to that
	// client and the player attached to it.
	void OnPlayerJoined(CNetMachine* pClient) override
	{
		CRovikServer::OnPlayerJoined(pClient);
		CServerPlayer* pPlayer = static_cast<CServerPlayer*>(GetGameManager()->Create(ELEMENT_PLAYER));
		pPlayer->SetSyncer(pClient, true);
		// All players sit on the x axis between 0 and 9, so every player is within stream distance
		// of every other; for example, client index 23 stands at x = 3.
		pPlayer->CServerEntity::SetPosition(CVector3D(float(pClient->GetIndex() % 10), 0, 0));
		if (GetGameManager()->RegisterNetObject(pPlayer))
		{
			GetGameManager()->SendCreatePacket(pClient, pPlayer);
			pClient->SetPlayer(pPlayer);
		}
		// Drops the reference that Create returned, whether or not registration succeeded.
		pPlayer->Release();
	}
};

// Runs in a child: the game server on loopback; writes its port to the pipe.
[[noreturn]] void RunGameServer(int iPipe)
{
	// The forked child shares the parent's stdout, so without this the server's own output would
	// mix into the results table.
	int iNull = open("/dev/null", O_WRONLY);
	dup2(iNull, 1);
	Context context;
	CRelayServer server(&context);
	server.GetIdentity().m_iGameId = 1;
	server.m_AcceptedGameIds = {1};
	server.SetSetting("port", "0");
	server.SetSetting("bindip", "127.0.0.1");
	server.SetSetting("httpserver", "false");
	server.SetSetting("maxplayers", "127");
	// Port 0 lets the system pick a free port, and StartServer fills in the chosen one. On failure
	// 0 is written, which the parent's Start treats as failure.
	uint16_t usPort = server.StartServer() ? server.GetSettings().m_usPort : 0;
	if (write(iPipe, &usPort, sizeof(usPort)) != sizeof(usPort) || usPort == 0)
		_exit(1);
	server.MainLoop();
	_exit(0);
}

// Runs in a child: receive a packet, send it to every other connected peer.
[[noreturn]] void RunBareRelay(int iPipe)
{
	ENetAddress address;
	enet_address_set_host_ip(&address, "127.0.0.1");
	address.port = 0;
	// 255 peers leaves room for the largest client count the server accepts (127).
	ENetHost* pHost = enet_host_create(&address, 255, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
	uint16_t usPort = 0;
	if (pHost != nullptr)
	{
		// The clients enable the range coder too; both ends must match or the packets cannot be
		// read.
		enet_host_compress_with_range_coder(pHost);
		usPort = pHost->address.port;
	}
	if (write(iPipe, &usPort, sizeof(usPort)) != sizeof(usPort) || usPort == 0)
		_exit(1);
	ENetEvent event;
	for (;;)
	{
		// Waits up to 5 ms per pass; the loop never ends on its own, and the child is stopped by
		// tChild's destructor.
		if (enet_host_service(pHost, &event, 5) <= 0)
			continue;
		do
		{
			if (event.type != ENET_EVENT_TYPE_RECEIVE)
				continue;
			// One unreliable copy is shared by every send. enet_peer_send takes a reference per
			// peer, and ENet frees the packet once all of them are sent.
			ENetPacket* pPacket = enet_packet_create(event.packet->data, event.packet->dataLength, 0);
			for (size_t i = 0; i < pHost->peerCount; ++i)
			{
				ENetPeer* pPeer = &pHost->peers[i];
				if (pPeer != event.peer && pPeer->state == ENET_PEER_STATE_CONNECTED)
					enet_peer_send(pPeer, 1, pPacket);
			}
			// With no other connected peer nothing took a reference, so the copy would otherwise
			// leak.
			if (pPacket->referenceCount == 0)
				enet_packet_destroy(pPacket);
			enet_packet_destroy(event.packet);
		} while (enet_host_check_events(pHost, &event) > 0);
		enet_host_flush(pHost);
	}
}

// Runs a function in a forked child, learns the port it listens on through a pipe, and kills the
// child when the object goes out of scope.
struct tChild
{
	pid_t m_Pid = -1;
	uint16_t m_usPort = 0;

	bool Start(void (*pRun)(int))
	{
		int rgPipe[2];
		if (pipe(rgPipe) != 0)
			return false;
		m_Pid = ForkTiedChild();
		if (m_Pid == 0)
		{
			close(rgPipe[0]);
			// pRun never returns, so the child never reaches the parent's code below.
			pRun(rgPipe[1]);
		}
		// Closing the write end here makes read return 0 (a failure) if the child exits before
		// writing its port.
		close(rgPipe[1]);
		// A failed fork leaves m_Pid at -1, and then nothing is read.
		const bool bRead = m_Pid > 0 && read(rgPipe[0], &m_usPort, sizeof(m_usPort)) == sizeof(m_usPort);
		close(rgPipe[0]);
		return bRead && m_usPort != 0;
	}
	~tChild()
	{
		if (m_Pid > 0)
		{
			// Both children loop forever, so SIGKILL is the only way they stop; waitpid then reaps
			// the child.
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
	}
	// User plus system CPU seconds so far, every thread.
	double CpuSeconds() const
	{
		return StatCpuSeconds("/proc/" + std::to_string(m_Pid) + "/stat");
	}
};

// A client moves through connected, admitted (packet id 2), and joined (id 15 plus a player id
// from id 5). 0xFFFFFFFF in m_uiPlayer means no player id has arrived yet.
struct tClient
{
	ENetHost* m_pHost = nullptr;
	ENetPeer* m_pPeer = nullptr;
	bool m_bConnected = false, m_bAdmitted = false, m_bJoined = false;
	uint32_t m_uiPlayer = 0xFFFFFFFF;
	// Received packets, received bytes, and other players' sync records counted from those
	// packets.
	uint64_t m_ullPackets = 0, m_ullBytes = 0, m_ullRecords = 0;
	Clock::time_point m_NextSend;
};

// Builds an 8-byte header (magic, then id, both in host byte order) followed by the payload; for
// example, Packet(3, {}) is 8 bytes.
std::vector<uint8_t> Packet(uint32_t uiId, const std::vector<uint8_t>& payload)
{
	std::vector<uint8_t> bytes(8 + payload.size());
	std::memcpy(bytes.data(), &PACKET_MAGIC, 4);
	std::memcpy(bytes.data() + 4, &uiId, 4);
	if (!payload.empty())
		std::memcpy(bytes.data() + 8, payload.data(), payload.size());
	return bytes;
}

// Appends the value's raw bytes in host byte order.
template <typename T> void Put(std::vector<uint8_t>& bytes, T value)
{
	const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
	bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Packet 4 with one full player sync record of game 1.
std::vector<uint8_t> SyncPacket(uint32_t uiPlayer, float fX)
{
	// The record comes to 128 bytes, so the length field below is 136, the payload 140 bytes, and
	// the whole packet 148 bytes.
	std::vector<uint8_t> record;
	Put<int32_t>(record, 0);
	for (float f : {fX, 0.f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.f, 0.f, 0.1f, 0.1f, 100.f})
		Put(record, f);
	Put<uint8_t>(record, 0);
	Put<uint32_t>(record, 0xFFFFFFFF);
	Put<uint8_t>(record, 0);
	for (uint16_t us : {uint16_t(22), uint16_t(100), uint16_t(17)})
		Put(record, us);
	Put<uint8_t>(record, 0);
	Put<float>(record, 50.f);
	Put<uint8_t>(record, 0);
	Put<uint8_t>(record, 0);
	Put<uint16_t>(record, 0);
	record.insert(record.end(), 48, 0);
	Put<uint32_t>(record, 0);
	Put<uint8_t>(record, 1);
	Put<uint16_t>(record, 4);
	std::vector<uint8_t> payload;
	// Record count. Service reads this same field, at offset 8 of the packet, to tally the records
	// a client receives.
	Put<uint16_t>(payload, 1);
	// The 8 covers the element type and player id that come before the record.
	Put<uint16_t>(payload, uint16_t(8 + record.size()));
	Put<uint32_t>(payload, ELEMENT_PLAYER);
	Put<uint32_t>(payload, uiPlayer);
	payload.insert(payload.end(), record.begin(), record.end());
	return Packet(4, payload);
}

void Send(tClient& client, const std::vector<uint8_t>& bytes, uint8_t ucChannel, uint32_t uiFlags)
{
	// A new ENet packet is made on every call; the channel and reliability come from the caller.
	enet_peer_send(client.m_pPeer, ucChannel, enet_packet_create(bytes.data(), bytes.size(), uiFlags));
}

void Service(tClient& client, bool bGame)
{
	ENetEvent event;
	// A timeout of 0 means this only drains what has already arrived and never waits.
	while (enet_host_service(client.m_pHost, &event, 0) > 0)
	{
		if (event.type == ENET_EVENT_TYPE_CONNECT)
			client.m_bConnected = true;
		if (event.type != ENET_EVENT_TYPE_RECEIVE)
			continue;
		const uint8_t* pData = event.packet->data;
		const size_t length = event.packet->dataLength;
		client.m_ullPackets++;
		client.m_ullBytes += length;
		uint32_t uiId = 0;
		if (length >= 8)
			std::memcpy(&uiId, pData + 4, 4);
		// The bare relay forwards each sync packet unchanged, and each holds exactly one record,
		// so each received packet counts as one record. Only the game server's packet ids are
		// parsed.
		if (!bGame)
			client.m_ullRecords++;
		else if (uiId == 2)
			client.m_bAdmitted = true;
		else if (uiId == 15)
			client.m_bJoined = true;
		else if (uiId == 5 && length >= 12)
			std::memcpy(&client.m_uiPlayer, pData + 8, 4);
		else if (uiId == 4 && length >= 10)
		{
			uint16_t usCount;
			std::memcpy(&usCount, pData + 8, 2);
			client.m_ullRecords += usCount;
		}
		// Reached only for receive events; other event types carry no packet.
		enet_packet_destroy(event.packet);
	}
}

// Polls every client about once a millisecond until done() holds, returning false if the limit
// passes first.
template <typename F> bool ServiceAll(std::vector<tClient>& clients, bool bGame, F&& done, std::chrono::seconds limit)
{
	const auto deadline = Clock::now() + limit;
	while (Clock::now() < deadline)
	{
		for (tClient& client : clients)
			Service(client, bGame);
		if (done())
			return true;
		std::this_thread::sleep_for(1ms);
	}
	return false;
}

struct tResult
{
	double m_dCpu = 0, m_dPacketsIn = 0, m_dBytesIn = 0, m_dPacketsOut = 0, m_dBytesOut = 0, m_dDelivered = 0;
};

// Connects the clients, joins them to the game if bGame, lets traffic settle, then sends sync for
// dSeconds and turns the counter differences into per-second rates.
bool RunLoad(const tChild& child, bool bGame, size_t count, double dSeconds, tResult& result)
{
	std::vector<tClient> clients(count);
	for (size_t i = 0; i < count; ++i)
	{
		tClient& client = clients[i];
		// The server holds at most 3 clients not joined yet from one address: 3 clients to each
		// loopback address from 127.0.0.2 on.
		ENetAddress local;
		// Client i binds 127.0.0.(2 + i/3): clients 0–2 use .2, 3–5 use .3, and client 126 uses
		// .44.
		local.host = htonl(INADDR_LOOPBACK + 1 + uint32_t(i / 3));
		local.port = 0;
		client.m_pHost = enet_host_create(&local, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
		if (client.m_pHost == nullptr)
			return false;
		enet_host_compress_with_range_coder(client.m_pHost);
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = child.m_usPort;
		client.m_pPeer = enet_host_connect(client.m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
	}
	// Turns a per-client test into the done() callable that ServiceAll expects, holding clients by
	// reference.
	auto all = [&](auto pTest) {
		return [&clients, pTest] { return std::all_of(clients.begin(), clients.end(), pTest); };
	};
	// The bare relay needs only a connection; the join steps apply to the game server alone.
	bool bOk = ServiceAll(clients, bGame, all([](const tClient& c) { return c.m_bConnected; }), 30s);
	if (bOk && bGame)
	{
		for (size_t i = 0; i < count; ++i)
		{
			std::vector<uint8_t> handshake = {27, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
			// Each client gets its own name: Relay0, Relay1, and so on.
			const std::string strNick = "Relay" + std::to_string(i);
			Put<uint16_t>(handshake, uint16_t(strNick.size()));
			handshake.insert(handshake.end(), strNick.begin(), strNick.end());
			handshake.push_back(1);
			handshake.push_back(0);
			Send(clients[i], Packet(1, handshake), 0, ENET_PACKET_FLAG_RELIABLE);
		}
		bOk = ServiceAll(clients, bGame, all([](const tClient& c) { return c.m_bAdmitted; }), 30s);
		// Sent only once every client is admitted. The join is complete when ids 15 and 5 have
		// both arrived.
		for (size_t i = 0; bOk && i < count; ++i)
		{
			Send(clients[i], Packet(149, {0, 0, 0, 0}), 0, ENET_PACKET_FLAG_RELIABLE);
			Send(clients[i], Packet(3, {}), 0, ENET_PACKET_FLAG_RELIABLE);
		}
		bOk = bOk && ServiceAll(clients, bGame,
		                        all([](const tClient& c) { return c.m_bJoined && c.m_uiPlayer != 0xFFFFFFFF; }), 30s);
	}
	// The per-stage counts show at which step the clients stalled.
	if (!bOk)
	{
		size_t connected = 0, admitted = 0, joined = 0;
		for (const tClient& client : clients)
		{
			connected += client.m_bConnected;
			admitted += client.m_bAdmitted;
			joined += client.m_bJoined && client.m_uiPlayer != 0xFFFFFFFF;
		}
		fprintf(stderr, "%s: of %zu clients %zu connected, %zu admitted, %zu joined with a player\n",
		        bGame ? "server" : "bare relay", count, connected, admitted, joined);
		return false;
	}
	// Let the join and create traffic settle.
	ServiceAll(
	    clients, bGame, [] { return false; }, 2s);

	std::vector<std::vector<uint8_t>> packets;
	// Built once, with each player's x matching the position the server gave it.
	for (size_t i = 0; i < count; ++i)
		packets.push_back(SyncPacket(clients[i].m_uiPlayer, float(i % 10)));
	// Taken after the settle so that join and create traffic are not counted.
	uint64_t ullPacketsBefore = 0, ullBytesBefore = 0, ullRecordsBefore = 0;
	for (const tClient& client : clients)
	{
		ullPacketsBefore += client.m_ullPackets;
		ullBytesBefore += client.m_ullBytes;
		ullRecordsBefore += client.m_ullRecords;
	}
	const double dCpuBefore = child.CpuSeconds();
	const auto start = Clock::now();
	for (size_t i = 0; i < count; ++i)
		clients[i].m_NextSend = start + SEND_PERIOD * i / count;
	uint64_t ullSent = 0, ullSentBytes = 0;
	const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
	while (Clock::now() < end)
	{
		const auto now = Clock::now();
		for (size_t i = 0; i < count; ++i)
		{
			tClient& client = clients[i];
			// Adding the period to the last due time, instead of to now, keeps the rate at 10 per
			// second; a client that falls behind sends once per pass until it catches up.
			if (now >= client.m_NextSend)
			{
				Send(client, packets[i], 1, 0);
				// Flushing at once puts the packet on the wire at its scheduled time instead of at
				// the next service.
				enet_host_flush(client.m_pHost);
				++ullSent;
				ullSentBytes += packets[i].size();
				client.m_NextSend += SEND_PERIOD;
			}
			Service(client, bGame);
		}
		std::this_thread::sleep_for(200us);
	}
	const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
	// CPU seconds per wall-clock second, so 1.0 is one core fully busy.
	result.m_dCpu = (child.CpuSeconds() - dCpuBefore) / dWall;
	uint64_t ullPackets = 0, ullBytes = 0, ullRecords = 0;
	for (const tClient& client : clients)
	{
		ullPackets += client.m_ullPackets;
		ullBytes += client.m_ullBytes;
		ullRecords += client.m_ullRecords;
	}
	// The in rates count what the clients sent, not what the child read.
	result.m_dPacketsIn = double(ullSent) / dWall;
	result.m_dBytesIn = double(ullSentBytes) / dWall;
	result.m_dPacketsOut = double(ullPackets - ullPacketsBefore) / dWall;
	result.m_dBytesOut = double(ullBytes - ullBytesBefore) / dWall;
	// Each record sent should reach the other count−1 clients. For example, 32 clients over 10 s
	// send 3,200 records, so 99,200 deliveries would be 100%.
	result.m_dDelivered = double(ullRecords - ullRecordsBefore) / (double(ullSent) * double(count - 1));
	for (tClient& client : clients)
	{
		// Resetting drops the peer without a disconnect exchange, so destroying the host does not
		// wait on the child.
		enet_peer_reset(client.m_pPeer);
		enet_host_destroy(client.m_pHost);
	}
	return true;
}

// Heap bytes that 10,000 registered elements of the kind take (a null kind: generic elements).
size_t HeapPerElement(CRovikServer& server, int iType)
{
	constexpr size_t COUNT = 10000;
	CRovikServerManager* pManager = server.GetGameManager();
	std::vector<CNetObject*> elements;
	// uordblks is the heap bytes in use, so the difference over COUNT is the average cost per
	// element.
	const size_t before = mallinfo2().uordblks;
	for (size_t i = 0; i < COUNT; ++i)
	{
		// Type 0 makes a plain CNetObject instead of going through Create.
		CNetObject* pObject = iType != 0 ? pManager->Create(iType) : new CNetObject(pManager);
		pManager->RegisterNetObject(pObject);
		pObject->Release();
		elements.push_back(pObject);
	}
	const size_t after = mallinfo2().uordblks;
	for (CNetObject* pObject : elements)
		pManager->DestroyObject(pObject, false, true);
	return (after - before) / COUNT;
}

} // namespace

int main(int argc, char** argv)
{
	double dSeconds = 10.0;
	std::vector<size_t> counts = {32, 127};
	for (int i = 1; i < argc; ++i)
	{
		std::string strArgument = argv[i];
		// A flag missing its value falls through to the usage message.
		if (strArgument == "--seconds" && i + 1 < argc)
			dSeconds = atof(argv[++i]);
		else if (strArgument == "--clients" && i + 1 < argc)
		{
			counts.clear();
			// strtok splits argv in place; a part that is not a number gives 0 from atoi.
			for (char* szPart = strtok(argv[++i], ","); szPart != nullptr; szPart = strtok(nullptr, ","))
				counts.push_back(size_t(atoi(szPart)));
		}
		else
		{
			fprintf(stderr, "usage: %s [--seconds N] [--clients 32,127]\n", argv[0]);
			return 2;
		}
	}
	// Must come before any host is created, including inside the children, which inherit this
	// state through fork.
	if (enet_initialize() != 0)
		return 1;

	printf("sync relay on loopback: each client sends its player's full sync record every %lld ms\n",
	       (long long)SEND_PERIOD.count());
	printf("%-6s %7s %9s %12s %12s %13s %13s %10s\n", "relay", "clients", "CPU %", "packets in/s", "KiB in/s",
	       "packets out/s", "KiB out/s", "delivered");
	for (size_t count : counts)
	{
		tResult bare, game;
		{
			// The scope ends before the game server starts, so the bare relay is already killed
			// and the two never compete for CPU.
			tChild child;
			if (!child.Start(RunBareRelay) || !RunLoad(child, false, count, dSeconds, bare))
				return 1;
		}
		{
			tChild child;
			if (!child.Start(RunGameServer) || !RunLoad(child, true, count, dSeconds, game))
				return 1;
		}
		for (const auto& [szName, result] : {std::pair<const char*, const tResult&>{"bare", bare}, {"server", game}})
			printf("%-6s %7zu %9.2f %12.0f %12.1f %13.0f %13.1f %9.1f%%\n", szName, count, result.m_dCpu * 100.0,
			       result.m_dPacketsIn, result.m_dBytesIn / 1024, result.m_dPacketsOut, result.m_dBytesOut / 1024,
			       result.m_dDelivered * 100.0);
		// Compares CPU per incoming packet. For example, server 0.40 at 320/s against bare 0.04 at
		// 320/s prints 10.00x.
		if (bare.m_dCpu > 0 && bare.m_dPacketsIn > 0)
			printf("server CPU per relayed sync / bare relay loop's, %zu clients: %.2fx\n", count,
			       (game.m_dCpu / game.m_dPacketsIn) / (bare.m_dCpu / bare.m_dPacketsIn));
		fflush(stdout);
	}

	// Never started; it serves only to provide the manager that HeapPerElement uses.
	CRovikServer server(nullptr);
	server.GetIdentity().m_iGameId = 1;
	const size_t generic = HeapPerElement(server, 0);
	const size_t vehicle = HeapPerElement(server, ELEMENT_VEHICLE);
	printf("heap per element, 10,000 registered: generic %zu bytes, vehicle %zu bytes (%zu beyond the generic)\n",
	       generic, vehicle, vehicle - generic);
	enet_deinitialize();
	return 0;
}
