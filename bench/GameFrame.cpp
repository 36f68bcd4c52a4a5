// A game mode's frame: the game server (run in a child process from the libraries, its frames
// timed one by one) with a Lua resource that makes 2,000 vehicles and 500 peds over the map, a
// player for each client that joins, and a timer that moves 100 elements every second, while the
// world clock runs. 127 real ENet clients join from 127.0.0.2 and up (the server holds at most
// 3 clients not joined yet from one address) on ports of the system's choosing. Reports the server's CPU per
// wall-clock second (all its threads, from /proc), the frame work (the frame's steps under the
// server mutex, without the 5 ms sleep) at the median, 99th percentile and maximum, and the same
// for the server with no client, measured first in the same run.
//
//   bench_GameFrame [--seconds N] [--clients N]
#include "ChildProcess.h"

#include "../tests/Server/GameClient.h"

#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/GameData.h>
#include <Server/Game/RovikServer.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/MountedPath.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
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

constexpr size_t MAX_FRAMES = 200 * 600;
// The server holds at most 3 clients that have not joined yet from one address.
constexpr size_t PEERS_PER_ADDRESS = 3;

// The game mode. Positions come from a fixed seed, so every run makes the same world.
const char* const GAME_MODE = R"(
local SIZE = 2000
math.randomseed(15)
local function spot()
	return Vec3(math.random() * SIZE - SIZE / 2, math.random() * SIZE - SIZE / 2, 10)
end
local elements = {}
for i = 1, 2000 do elements[#elements + 1] = game.createVehicle(90 + i % 30, spot()) end
for i = 1, 500 do elements[#elements + 1] = game.createPed(7 + i % 50, spot()) end
addEventHandler('OnPlayerJoined', function(event, client)
	client.player = game.createPlayer(0, spot())
end)
local nextElement = 1
setInterval(function()
	for k = 1, 100 do
		local element = elements[nextElement]
		local position = element.position
		element.position = Vec3(position.x + math.random(-20, 20), position.y + math.random(-20, 20), position.z)
		nextElement = nextElement % #elements + 1
	end
end, 1000)
)";

// One frame's work: wall-clock time, and the main thread's CPU time (less than the wall-clock
// time when the machine's other load took the core meanwhile).
struct tFrame
{
	float m_fWall;
	float m_fCpu;
};

// Shared with the server's child process: the work of each frame while recording, microseconds.
struct tFrames
{
	std::atomic<bool> m_bRecording{false};
	std::atomic<uint32_t> m_uiCount{0};
	tFrame m_rgFrames[MAX_FRAMES];
};

double ThreadCpuMicroseconds()
{
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The game server's own loop, with each frame's work timed.
class CTimedServer : public CRovikServer
{
  public:
	using CRovikServer::CRovikServer;

	[[noreturn]] void Run(tFrames* pFrames)
	{
		for (;;)
		{
			const auto start = Clock::now();
			const double dCpuStart = ThreadCpuMicroseconds();
			const bool bGoOn = GetFrame().Run();
			const double dCpuEnd = ThreadCpuMicroseconds();
			const auto end = Clock::now();
			if (!bGoOn)
				_exit(0);
			const uint32_t uiCount = pFrames->m_uiCount.load(std::memory_order_relaxed);
			if (pFrames->m_bRecording.load(std::memory_order_acquire) && uiCount < MAX_FRAMES)
			{
				pFrames->m_rgFrames[uiCount] = {std::chrono::duration<float, std::micro>(end - start).count(),
				                                float(dCpuEnd - dCpuStart)};
				pFrames->m_uiCount.store(uiCount + 1, std::memory_order_release);
			}
			usleep(5 * 1000);
		}
	}
};

// Runs in the child: the server in the directory, its log in server.log there; writes its port.
[[noreturn]] void RunServer(const std::filesystem::path& Directory, int iPipe, tFrames* pFrames)
{
	const int iLog = open((Directory / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	dup2(iLog, 1);
	dup2(iLog, 2);
	if (chdir(Directory.c_str()) != 0)
		_exit(1);
	Context::SetConsoleColours(false);
	Context context;
	auto pFileSystem = std::make_unique<CFileSystem>();
	pFileSystem->Mount(new CMountedPath(Directory.c_str()));
	MountGameData(pFileSystem.get());
	context.SetFileSystem(std::move(pFileSystem));
	context.Initialise("%d/%m/%Y - %X");
	CTimedServer server(&context);
	CServerConfiguration config;
	uint16_t usPort = config.ReadFile("server.xml") && server.ParseConfig(config) && server.StartServer()
	                      ? server.GetSettings().m_usPort
	                      : 0;
	if (write(iPipe, &usPort, sizeof(usPort)) != sizeof(usPort) || usPort == 0)
		_exit(1);
	close(iPipe);
	server.Run(pFrames);
}

class CServerChild
{
  public:
	~CServerChild()
	{
		if (m_Pid > 0)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
		if (m_pFrames != nullptr)
			munmap(m_pFrames, sizeof(tFrames));
		if (!m_Directory.empty())
		{
			std::error_code error;
			std::filesystem::remove_all(m_Directory, error);
		}
	}

	bool Start(size_t iClients)
	{
		char szTemplate[] = "/tmp/game-frame-XXXXXX";
		if (mkdtemp(szTemplate) == nullptr)
			return false;
		m_Directory = szTemplate;
		std::filesystem::create_directories(m_Directory / "resources" / "mode");
		std::ofstream(m_Directory / "resources" / "mode" / "meta.xml")
		    << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>\n";
		std::ofstream(m_Directory / "resources" / "mode" / "main.lua") << GAME_MODE;
		std::ofstream(m_Directory / "server.xml")
		    << "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>"
		       "<httpserver>false</httpserver><maxplayers>"
		    << std::max<size_t>(iClients, 1)
		    << "</maxplayers><resources><resource src=\"mode\"/></resources></server>\n";

		void* pShared = mmap(nullptr, sizeof(tFrames), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
		if (pShared == MAP_FAILED)
			return false;
		m_pFrames = new (pShared) tFrames;
		int rgPipe[2];
		if (pipe2(rgPipe, O_CLOEXEC) != 0)
			return false;
		m_Pid = ForkTiedChild();
		if (m_Pid == 0)
		{
			close(rgPipe[0]);
			RunServer(m_Directory, rgPipe[1], m_pFrames);
		}
		close(rgPipe[1]);
		const bool bRead = m_Pid > 0 && read(rgPipe[0], &m_usPort, sizeof(m_usPort)) == sizeof(m_usPort);
		close(rgPipe[0]);
		if (!bRead || m_usPort == 0)
		{
			std::ifstream log(m_Directory / "server.log");
			fprintf(stderr, "the server did not start:\n%s\n",
			        std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()).c_str());
			return false;
		}
		return true;
	}

	uint16_t Port() const
	{
		return m_usPort;
	}

	// User plus system CPU seconds so far, per thread name ("" for the whole process).
	std::map<std::string, double> CpuSeconds() const
	{
		std::map<std::string, double> Seconds;
		const std::string strProcess = "/proc/" + std::to_string(m_Pid);
		Seconds[""] = StatCpuSeconds(strProcess + "/stat");
		if (DIR* pTasks = opendir((strProcess + "/task").c_str()))
		{
			while (dirent* pEntry = readdir(pTasks))
			{
				if (pEntry->d_name[0] == '.')
					continue;
				const std::string strTask = strProcess + "/task/" + pEntry->d_name;
				std::string strName;
				std::getline(std::ifstream(strTask + "/comm"), strName);
				Seconds[strName] += StatCpuSeconds(strTask + "/stat");
			}
			closedir(pTasks);
		}
		return Seconds;
	}

	void StartRecording()
	{
		m_pFrames->m_bRecording.store(false);
		std::this_thread::sleep_for(20ms);
		m_pFrames->m_uiCount.store(0);
		m_pFrames->m_bRecording.store(true, std::memory_order_release);
	}

	// The frames recorded since StartRecording.
	std::vector<tFrame> StopRecording()
	{
		m_pFrames->m_bRecording.store(false);
		std::this_thread::sleep_for(20ms);
		const uint32_t uiCount = m_pFrames->m_uiCount.load(std::memory_order_acquire);
		return std::vector<tFrame>(m_pFrames->m_rgFrames, m_pFrames->m_rgFrames + uiCount);
	}

  private:
	std::filesystem::path m_Directory;
	pid_t m_Pid = -1;
	uint16_t m_usPort = 0;
	tFrames* m_pFrames = nullptr;
};

using Clients = std::vector<std::unique_ptr<TestClient::CGameClient>>;

// Services every client until done() or the limit; false on the limit.
template <typename F> bool Pump(Clients& clients, F&& done, std::chrono::milliseconds limit)
{
	const auto deadline = Clock::now() + limit;
	for (;;)
	{
		for (auto& pClient : clients)
			pClient->Service();
		if (done())
			return true;
		if (Clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(1ms);
	}
}

bool All(const Clients& clients, bool (*pTest)(const TestClient::CGameClient&))
{
	return std::all_of(clients.begin(), clients.end(), [&](const auto& pClient) { return pTest(*pClient); });
}

// Connects, admits and joins them all at once, each from 127.0.0.(2 + i / 3).
bool JoinClients(Clients& clients, size_t iCount, uint16_t usPort)
{
	for (size_t i = 0; i < iCount; ++i)
	{
		const std::string strAddress = "127.0.0." + std::to_string(2 + i / PEERS_PER_ADDRESS);
		auto pClient = std::make_unique<TestClient::CGameClient>(strAddress.c_str());
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = usPort;
		if (pClient->m_pHost == nullptr ||
		    (pClient->m_pPeer =
		         enet_host_connect(pClient->m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0)) == nullptr)
			return false;
		clients.push_back(std::move(pClient));
	}
	if (!Pump(
	        clients, [&] { return All(clients, [](const auto& c) { return c.m_bConnected; }); }, 20s))
		return false;
	for (size_t i = 0; i < iCount; ++i)
	{
		TestClient::tHandshake handshake;
		handshake.m_strNick = "Player" + std::to_string(i);
		clients[i]->Send(1, handshake.Build());
	}
	if (!Pump(
	        clients, [&] { return All(clients, [](const auto& c) { return c.Find(2) != nullptr; }); }, 20s))
		return false;
	for (auto& pClient : clients)
	{
		pClient->Send(149, TestClient::CBytes().U32(0));
		pClient->Send(3);
	}
	return Pump(
	    clients, [&] { return All(clients, [](const auto& c) { return c.Find(15) != nullptr; }); }, 20s);
}

struct tResult
{
	double m_dCpu = 0;
	std::map<std::string, double> m_ThreadCpu;
	std::vector<tFrame> m_Frames;
	double m_dSeconds = 0;
	uint64_t m_ullPackets = 0;
};

tResult Measure(CServerChild& server, Clients& clients, double dSeconds)
{
	tResult result;
	for (auto& pClient : clients)
		pClient->m_Received.clear();
	const std::map<std::string, double> Before = server.CpuSeconds();
	const auto start = Clock::now();
	server.StartRecording();
	Pump(
	    clients,
	    [&] {
		    for (auto& pClient : clients)
		    {
			    result.m_ullPackets += pClient->m_Received.size();
			    pClient->m_Received.clear();
		    }
		    return false;
	    },
	    std::chrono::milliseconds(int64_t(dSeconds * 1000)));
	result.m_Frames = server.StopRecording();
	result.m_dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
	for (const auto& [strName, dSeconds] : server.CpuSeconds())
		result.m_ThreadCpu[strName] = (dSeconds - Before.at(strName)) / result.m_dSeconds;
	result.m_dCpu = result.m_ThreadCpu[""];
	result.m_ThreadCpu.erase("");
	return result;
}

// The median, 99th percentile and maximum of one field of the frames, in milliseconds.
std::string Spread(const std::vector<tFrame>& Frames, float tFrame::*pField)
{
	std::vector<float> Sorted;
	for (const tFrame& frame : Frames)
		Sorted.push_back(frame.*pField / 1000.0f);
	if (Sorted.empty())
		return "-";
	std::sort(Sorted.begin(), Sorted.end());
	auto At = [&](double dShare) {
		return Sorted[std::min(Sorted.size() - 1, size_t(dShare * double(Sorted.size())))];
	};
	char szText[64];
	snprintf(szText, sizeof(szText), "%.3f %.3f %.3f", At(0.5), At(0.99), Sorted.back());
	return szText;
}

void Print(const char* szLabel, const tResult& result)
{
	printf("%-12s %7.2f%% %8.0f %21s %21s %10.0f   ", szLabel, result.m_dCpu * 100.0,
	       double(result.m_Frames.size()) / result.m_dSeconds, Spread(result.m_Frames, &tFrame::m_fWall).c_str(),
	       Spread(result.m_Frames, &tFrame::m_fCpu).c_str(), double(result.m_ullPackets) / result.m_dSeconds);
	for (const auto& [strName, dShare] : result.m_ThreadCpu)
	{
		if (dShare >= 0.0005)
			printf(" %s %.1f%%", strName.c_str(), dShare * 100.0);
	}
	printf("\n");
	fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
	double dSeconds = 20.0;
	size_t iClients = 127;
	for (int i = 1; i < argc; ++i)
	{
		const std::string strArgument = argv[i];
		if (strArgument == "--seconds" && i + 1 < argc)
			dSeconds = atof(argv[++i]);
		else if (strArgument == "--clients" && i + 1 < argc)
			iClients = size_t(atoi(argv[++i]));
		else
		{
			fprintf(stderr, "usage: %s [--seconds N] [--clients N]\n", argv[0]);
			return 2;
		}
	}
	if (enet_initialize() != 0)
		return 1;
	int iResult = 1;
	{
		CServerChild server;
		Clients clients;
		if (server.Start(iClients))
		{
			printf("game frame: 2000 vehicles, 500 peds, 100 moved per second; %zu clients from 127.0.0.2 and up\n",
			       iClients);
			printf("%-12s %8s %8s %21s %21s %10s   %s\n", "", "CPU/core", "frames/s", "work p50 p99 max ms",
			       "its CPU p50 p99 max", "packets/s", "CPU by thread");
			fflush(stdout);
			std::this_thread::sleep_for(1s);
			const tResult idle = Measure(server, clients, std::max(5.0, dSeconds / 2));
			Print("no client", idle);
			if (JoinClients(clients, iClients, server.Port()))
			{
				// The elements near each player stream in first.
				Pump(
				    clients, [&] { return false; }, 3s);
				for (auto& pClient : clients)
					pClient->m_Received.clear();
				const tResult loaded = Measure(server, clients, dSeconds);
				Print((std::to_string(iClients) + " clients").c_str(), loaded);
				if (idle.m_dCpu > 0)
					printf("CPU with the clients: %.1fx the server without them\n", loaded.m_dCpu / idle.m_dCpu);
				iResult = 0;
			}
			else
				fprintf(stderr, "%zu clients could not all join\n", iClients);
		}
		for (auto& pClient : clients)
			pClient->Disconnect(0);
		Pump(
		    clients, [] { return false; }, 200ms);
	}
	enet_deinitialize();
	return iResult;
}
