// Load on the built server: starts it on loopback with a resource whose Lua script handles the
// network event "loadtest", connects and joins 32 and then 127 real ENet clients, and has each
// send that network event (or, with --chat, a chat line) every 30 ms. Reports
// the server's CPU time per wall-clock second and the packets per second it took in and sent
// out, against the idle server measured first in the same run, and the idle server's resident
// memory.
//
// With --vanish N the resource is a game mode that every 20 ms sends 100 small events to every
// client and reads each client's ping and address: after the clients joined, N of them vanish
// (their hosts stop and are destroyed without a disconnect) while the others stay, a newcomer
// joins, and the tool reports how long that took, the game mode's frames a second and the
// server's resident memory before, at most and at the end of --seconds.
//
//   bench_ServerLoad [--server PATH] [--seconds N] [--idle N] [--chat] [--clients 32,127] [--vanish N]
#include "ChildProcess.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto SEND_PERIOD = 30ms;

// The server process, in a directory of its own, its output drained on a thread.
class CServer
{
  public:
	~CServer()
	{
		Stop();
		if (!m_Directory.empty())
		{
			std::error_code error;
			std::filesystem::remove_all(m_Directory, error);
		}
	}

	bool Start(const std::string& strProgram, bool bGameMode)
	{
		char szTemplate[] = "/tmp/server-load-XXXXXX";
		if (mkdtemp(szTemplate) == nullptr)
			return false;
		m_Directory = szTemplate;
		std::error_code error;
		std::filesystem::copy_file(strProgram, m_Directory / "Server", error);
		if (error)
		{
			fprintf(stderr, "cannot copy %s: %s\n", strProgram.c_str(), error.message().c_str());
			return false;
		}
		// A resource whose script takes the network events, as a game mode would.
		std::filesystem::create_directories(m_Directory / "resources" / "loadtest");
		std::ofstream(m_Directory / "resources" / "loadtest" / "meta.xml")
		    << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>\n";
		std::ofstream(m_Directory / "resources" / "loadtest" / "main.lua")
		    << "local count = 0\naddNetworkHandler('loadtest', function(client, value) count = count + value end)\n"
		    << (bGameMode ? "local update, ticks = string.rep('u', 200), 0\nsetInterval(function()\n"
		                    "  ticks = ticks + 1\n"
		                    "  for i = 1, 100 do triggerNetworkEvent('tick', nil, i, update) end\n"
		                    "  for _, c in ipairs(getClients()) do for i = 1, 5 do local p, a = c.ping, c.ip end end\n"
		                    "end, 20)\n"
		                    "setInterval(function() print('ticks ' .. ticks) ticks = 0 end, 1000)\n"
		                  : "");
		std::ofstream(m_Directory / "server.xml")
		    << "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>"
		       "<httpserver>false</httpserver><maxplayers>127</maxplayers>"
		       "<resources><resource src=\"loadtest\"/></resources></server>\n";

		int pipeEnds[2];
		if (pipe2(pipeEnds, O_CLOEXEC) != 0)
			return false;
		const std::string strExecutable = (m_Directory / "Server").string();
		const std::string strDirectory = m_Directory.string();
		m_Pid = ForkTiedChild();
		if (m_Pid == 0)
		{
			dup2(pipeEnds[1], 1);
			dup2(pipeEnds[1], 2);
			int iNull = open("/dev/null", O_RDONLY);
			dup2(iNull, 0);
			if (chdir(strDirectory.c_str()) != 0)
				_exit(127);
			execl(strExecutable.c_str(), strExecutable.c_str(), "-noinput", nullptr);
			_exit(127);
		}
		close(pipeEnds[1]);
		if (m_Pid < 0)
			return false;
		m_iOutput = pipeEnds[0];
		m_Reader = std::thread([this] { Drain(); });

		const auto deadline = Clock::now() + 15s;
		while (Clock::now() < deadline)
		{
			{
				std::lock_guard<std::mutex> lock(m_Mutex);
				std::smatch match;
				if (std::regex_search(m_strHead, match, std::regex("listening on port ([0-9]+)")))
				{
					m_usPort = uint16_t(std::stoi(match[1]));
					return true;
				}
			}
			std::this_thread::sleep_for(10ms);
		}
		fprintf(stderr, "the server did not start:\n%s\n", m_strHead.c_str());
		return false;
	}

	void Stop()
	{
		if (m_Pid > 0)
		{
			kill(m_Pid, SIGINT);
			const auto deadline = Clock::now() + 5s;
			while (waitpid(m_Pid, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
				std::this_thread::sleep_for(10ms);
			if (waitpid(m_Pid, nullptr, WNOHANG) == 0)
			{
				kill(m_Pid, SIGKILL);
				waitpid(m_Pid, nullptr, 0);
			}
			m_Pid = -1;
		}
		if (m_Reader.joinable())
			m_Reader.join();
		if (m_iOutput >= 0)
			close(m_iOutput);
		m_iOutput = -1;
	}

	// User plus system CPU seconds so far.
	double CpuSeconds() const
	{
		return StatCpuSeconds("/proc/" + std::to_string(m_Pid) + "/stat");
	}

	// Resident memory in KiB.
	long ResidentKiB() const
	{
		std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
		std::string strLine;
		while (std::getline(status, strLine))
		{
			if (strLine.rfind("VmRSS:", 0) == 0)
				return atol(strLine.c_str() + 6);
		}
		return -1;
	}

	std::string Head()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_strHead;
	}
	uint64_t OutputLines() const
	{
		return m_ullLines;
	}
	uint16_t Port() const
	{
		return m_usPort;
	}

  private:
	void Drain()
	{
		char buffer[65536];
		for (;;)
		{
			ssize_t length = read(m_iOutput, buffer, sizeof(buffer));
			if (length <= 0)
				return;
			m_ullLines += uint64_t(std::count(buffer, buffer + length, '\n'));
			std::lock_guard<std::mutex> lock(m_Mutex);
			if (m_strHead.size() < (size_t(4) << 20))
				m_strHead.append(buffer, size_t(length));
		}
	}

	std::filesystem::path m_Directory;
	pid_t m_Pid = -1;
	int m_iOutput = -1;
	uint16_t m_usPort = 0;
	std::thread m_Reader;
	std::mutex m_Mutex;
	std::string m_strHead;
	std::atomic<uint64_t> m_ullLines{0};
};

std::vector<uint8_t> MakePacket(uint32_t uiId, const std::vector<uint8_t>& payload)
{
	// Magic 02 34 52 54 and the id, little-endian, then the payload.
	const uint32_t header[2] = {0x54523402, uiId};
	std::vector<uint8_t> bytes(sizeof(header) + payload.size());
	memcpy(bytes.data(), header, sizeof(header));
	if (!payload.empty())
		memcpy(bytes.data() + sizeof(header), payload.data(), payload.size());
	return bytes;
}

std::vector<uint8_t> Handshake(const std::string& strNick)
{
	std::vector<uint8_t> payload = {27, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	payload.push_back(uint8_t(strNick.size()));
	payload.push_back(0);
	payload.insert(payload.end(), strNick.begin(), strNick.end());
	payload.push_back(1); // game
	payload.push_back(0); // game version
	return MakePacket(1, payload);
}

struct tClient
{
	ENetHost* m_pHost = nullptr;
	ENetPeer* m_pPeer = nullptr;
	bool m_bConnected = false;
	bool m_bAdmitted = false;
	bool m_bJoined = false;
	bool m_bGone = false;
	uint64_t m_ullReceived = 0;
	Clock::time_point m_NextSend;
};

void Send(tClient& client, const std::vector<uint8_t>& bytes, uint8_t ucChannel)
{
	enet_peer_send(client.m_pPeer, ucChannel,
	               enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

void Service(tClient& client)
{
	ENetEvent event;
	while (enet_host_service(client.m_pHost, &event, 0) > 0)
	{
		switch (event.type)
		{
		case ENET_EVENT_TYPE_CONNECT:
			client.m_bConnected = true;
			break;
		case ENET_EVENT_TYPE_DISCONNECT:
			client.m_bGone = true;
			break;
		case ENET_EVENT_TYPE_RECEIVE: {
			++client.m_ullReceived;
			uint32_t uiId = 0;
			if (event.packet->dataLength >= 8)
				memcpy(&uiId, event.packet->data + 4, 4);
			if (uiId == 2)
				client.m_bAdmitted = true;
			if (uiId == 15)
				client.m_bJoined = true;
			enet_packet_destroy(event.packet);
			break;
		}
		default:
			break;
		}
	}
}

// Runs every client until done() or the limit; false on the limit.
template <typename F> bool ServiceAll(std::vector<tClient>& clients, F&& done, Clock::duration limit)
{
	const auto deadline = Clock::now() + limit;
	while (Clock::now() < deadline)
	{
		for (tClient& client : clients)
			Service(client);
		if (done())
			return true;
		std::this_thread::sleep_for(1ms);
	}
	return false;
}

struct tResult
{
	double m_dCpuPerSecond;
	double m_dReceivedPerSecond;
	double m_dSentPerSecond;
	uint64_t m_ullLogLines;
};

// Connects count clients (numbered from first) and joins them all.
bool JoinClients(CServer& server, std::vector<tClient>& clients, size_t count, size_t first, std::chrono::seconds limit)
{
	clients.resize(count);
	for (size_t i = 0; i < count; ++i)
	{
		tClient& client = clients[i];
		// The server holds at most 3 clients not joined yet from one address: 127.0.0.2 and up, 3
		// each.
		ENetAddress local{ENET_HOST_ANY, 0};
		enet_address_set_host_ip(&local, ("127.0.0." + std::to_string(2 + (first + i) / 3)).c_str());
		client.m_pHost = enet_host_create(&local, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
		if (client.m_pHost == nullptr)
			return false;
		enet_host_compress_with_range_coder(client.m_pHost);
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = server.Port();
		client.m_pPeer = enet_host_connect(client.m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
	}
	auto all = [&](bool tClient::*pFlag) {
		return [&clients, pFlag] {
			return std::all_of(clients.begin(), clients.end(), [&](const tClient& c) { return c.*pFlag; });
		};
	};
	bool bOk = ServiceAll(clients, all(&tClient::m_bConnected), limit);
	for (size_t i = 0; bOk && i < count; ++i)
		Send(clients[i], Handshake("Load" + std::to_string(first + i)), 0);
	bOk = bOk && ServiceAll(clients, all(&tClient::m_bAdmitted), limit);
	for (size_t i = 0; bOk && i < count; ++i)
	{
		Send(clients[i], MakePacket(149, {0, 0, 0, 0}), 0);
		Send(clients[i], MakePacket(3, {}), 0);
	}
	return bOk && ServiceAll(clients, all(&tClient::m_bJoined), limit);
}

bool RunLoad(CServer& server, size_t count, bool bChat, double dSeconds, tResult& result)
{
	std::vector<tClient> clients;
	auto all = [&](bool tClient::*pFlag) {
		return [&clients, pFlag] {
			return std::all_of(clients.begin(), clients.end(), [&](const tClient& c) { return c.*pFlag; });
		};
	};
	if (!JoinClients(server, clients, count, 0, 20s))
	{
		fprintf(stderr, "%zu clients could not all join\n", count);
		return false;
	}
	// Let the join traffic settle.
	ServiceAll(
	    clients, [] { return false; }, 1s);

	const std::string strText = "load test line";
	std::vector<uint8_t> chat = {uint8_t(strText.size()), 0, 0, 0};
	chat.insert(chat.end(), strText.begin(), strText.end());
	// Network event "loadtest" with an argument array of one integer.
	const std::vector<uint8_t> event = {8, 'l', 'o', 'a', 'd', 't', 'e', 's', 't', 1, 4, 42, 0, 0, 0};
	const std::vector<uint8_t> packet = bChat ? MakePacket(6, chat) : MakePacket(11, event);
	const uint8_t ucChannel = bChat ? 3 : 5;

	uint64_t ullReceivedBefore = 0;
	for (const tClient& client : clients)
		ullReceivedBefore += client.m_ullReceived;
	const uint64_t ullLinesBefore = server.OutputLines();
	const double dCpuBefore = server.CpuSeconds();
	const auto start = Clock::now();
	for (size_t i = 0; i < count; ++i)
		clients[i].m_NextSend = start + SEND_PERIOD * i / count;
	uint64_t ullSent = 0;
	const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
	while (Clock::now() < end)
	{
		const auto now = Clock::now();
		for (tClient& client : clients)
		{
			if (now >= client.m_NextSend)
			{
				Send(client, packet, ucChannel);
				enet_host_flush(client.m_pHost);
				++ullSent;
				client.m_NextSend += SEND_PERIOD;
			}
			Service(client);
		}
		std::this_thread::sleep_for(200us);
	}
	const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
	const double dCpu = server.CpuSeconds() - dCpuBefore;
	uint64_t ullReceived = 0;
	for (const tClient& client : clients)
		ullReceived += client.m_ullReceived;

	result.m_dCpuPerSecond = dCpu / dWall;
	result.m_dReceivedPerSecond = double(ullSent) / dWall;
	result.m_dSentPerSecond = double(ullReceived - ullReceivedBefore) / dWall;
	result.m_ullLogLines = server.OutputLines() - ullLinesBefore;

	for (tClient& client : clients)
		enet_peer_disconnect(client.m_pPeer, 0);
	ServiceAll(clients, all(&tClient::m_bGone), 5s);
	for (tClient& client : clients)
		enet_host_destroy(client.m_pHost);
	// The server takes the departures in.
	std::this_thread::sleep_for(500ms);
	return true;
}

// count clients join, the first `vanish` of them vanish, a newcomer joins; the others keep
// servicing their hosts for dSeconds.
bool RunVanish(CServer& server, size_t count, size_t vanish, double dSeconds)
{
	std::vector<tClient> clients;
	if (!JoinClients(server, clients, count, 0, 20s))
	{
		fprintf(stderr, "%zu clients could not all join\n", count);
		return false;
	}
	ServiceAll(
	    clients, [] { return false; }, 2s);
	const long lBeforeKiB = server.ResidentKiB();
	for (size_t i = 0; i < vanish && i < clients.size(); ++i)
		enet_host_destroy(clients[i].m_pHost);
	clients.erase(clients.begin(), clients.begin() + long(std::min(vanish, clients.size())));
	ServiceAll(
	    clients, [] { return false; }, 2s);

	const auto start = Clock::now();
	const size_t iOutputBefore = server.Head().size();
	// The newcomer joins on a thread of its own, so that the others go on answering meanwhile.
	std::vector<tClient> newcomer;
	std::atomic<double> dJoinSeconds{-1};
	std::thread joining([&] {
		if (JoinClients(server, newcomer, 1, count, 60s))
			dJoinSeconds = std::chrono::duration<double>(Clock::now() - start).count();
	});
	long lMostKiB = lBeforeKiB;
	const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
	while (Clock::now() < end)
	{
		ServiceAll(
		    clients, [] { return false; }, 100ms);
		lMostKiB = std::max(lMostKiB, server.ResidentKiB());
	}
	const long lEndKiB = server.ResidentKiB();
	// The game mode prints its frame count every second.
	const std::string strOutput = server.Head().substr(iOutputBefore);
	long lFrames = 0;
	for (size_t at = strOutput.find("ticks "); at != std::string::npos; at = strOutput.find("ticks ", at + 1))
		lFrames += atol(strOutput.c_str() + at + 6);
	joining.join();
	if (dJoinSeconds < 0)
		printf("%8zu %8zu %16s", count, vanish, "none in 60 s");
	else
		printf("%8zu %8zu %16.2f", count, vanish, dJoinSeconds.load());
	printf(" %12.1f %12ld %12ld %12ld\n", double(lFrames) / dSeconds, lBeforeKiB / 1024, lMostKiB / 1024,
	       lEndKiB / 1024);
	for (tClient& client : clients)
		enet_host_destroy(client.m_pHost);
	for (tClient& client : newcomer)
		enet_host_destroy(client.m_pHost);
	return true;
}

std::string DefaultServerPath()
{
	std::error_code error;
	std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
	return (self.parent_path().parent_path() / "Server" / "Server").string();
}

} // namespace

int main(int argc, char** argv)
{
	std::string strServer = DefaultServerPath();
	double dSeconds = 10.0;
	double dIdleSeconds = 5.0;
	bool bChat = false;
	std::vector<size_t> counts = {32, 127};
	size_t iVanish = 0;
	for (int i = 1; i < argc; ++i)
	{
		std::string strArgument = argv[i];
		if (strArgument == "--server" && i + 1 < argc)
			strServer = argv[++i];
		else if (strArgument == "--seconds" && i + 1 < argc)
			dSeconds = atof(argv[++i]);
		else if (strArgument == "--idle" && i + 1 < argc)
			dIdleSeconds = atof(argv[++i]);
		else if (strArgument == "--chat")
			bChat = true;
		else if (strArgument == "--vanish" && i + 1 < argc)
			iVanish = size_t(atoi(argv[++i]));
		else if (strArgument == "--clients" && i + 1 < argc)
		{
			counts.clear();
			for (char* szPart = strtok(argv[++i], ","); szPart != nullptr; szPart = strtok(nullptr, ","))
				counts.push_back(size_t(atoi(szPart)));
		}
		else
		{
			fprintf(stderr,
			        "usage: %s [--server PATH] [--seconds N] [--idle N] [--chat] [--clients 32,127] [--vanish N]\n",
			        argv[0]);
			return 2;
		}
	}
	if (enet_initialize() != 0)
		return 1;

	CServer server;
	if (!server.Start(strServer, iVanish != 0))
		return 1;
	if (iVanish != 0)
	{
		std::this_thread::sleep_for(1s);
		printf("a game mode sends 100 events to every client and reads every client's ping and address 5 times every "
		       "20 ms; clients vanish without a word, the others stay, a newcomer joins\n");
		printf("%8s %8s %16s %12s %12s %12s %12s\n", "clients", "vanished", "newcomer join s", "frames/s", "MB before",
		       "MB most", "MB at end");
		for (size_t count : counts)
		{
			if (!RunVanish(server, count, std::min(iVanish, count), dSeconds))
				return 1;
			fflush(stdout);
		}
		server.Stop();
		enet_deinitialize();
		return 0;
	}

	// Baseline: the idle server.
	std::this_thread::sleep_for(1s);
	const long lIdleKiB = server.ResidentKiB();
	const double dIdleCpuBefore = server.CpuSeconds();
	const auto idleStart = Clock::now();
	std::this_thread::sleep_for(std::chrono::duration<double>(dIdleSeconds));
	const double dIdleCpu =
	    (server.CpuSeconds() - dIdleCpuBefore) / std::chrono::duration<double>(Clock::now() - idleStart).count();

	printf("server load on loopback: each client sends a %s every %lld ms\n", bChat ? "chat line" : "network event",
	       (long long)SEND_PERIOD.count());
	printf("idle: resident memory %ld KiB, CPU %.2f%% of one core\n", lIdleKiB, dIdleCpu * 100.0);
	printf("%8s %14s %12s %14s %14s %12s\n", "clients", "CPU % of core", "x idle", "packets in/s", "packets out/s",
	       "log lines/s");
	for (size_t count : counts)
	{
		tResult result;
		if (!RunLoad(server, count, bChat, dSeconds, result))
			return 1;
		printf("%8zu %14.2f %12.1f %14.0f %14.0f %12.0f\n", count, result.m_dCpuPerSecond * 100.0,
		       dIdleCpu > 0 ? result.m_dCpuPerSecond / dIdleCpu : 0.0, result.m_dReceivedPerSecond,
		       result.m_dSentPerSecond, double(result.m_ullLogLines) / dSeconds);
		fflush(stdout);
	}
	server.Stop();
	enet_deinitialize();
	return 0;
}
