// The file server under load: 64 concurrent downloads of a 20 MB client file from the running
// server (32 game clients joined), against a bare civetweb serving the same file in the same run;
// the server's frame time (a resource records the time of each frame) with and without the
// downloads; and the legacy query: replies per second through the network thread's path, and a
// flood from one address against its rate limit.
//
//   bench_HttpDownloads [--benchmark_min_time=...]
#include "RatioReporter.h"

#include "../tests/Server/GameClient.h"
#include "../tests/Server/ServerProcess.h"

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <Network/HttpServer.h>
#include <Network/NetSystem.h>

#include <civetweb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

using namespace Talvex3D;
using namespace std::chrono_literals;

namespace
{

constexpr size_t FILE_SIZE = 20 * 1024 * 1024;
constexpr int DOWNLOADS = 64;
constexpr int JOINED_CLIENTS = 32;
const std::string FILE_PATH = "/resources/bench/big.bin";

// One HTTP/1.0 GET to the end of the answer; the bytes received.
size_t Download(unsigned short usPort, const std::string& strPath)
{
	int iSocket = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(usPort);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	size_t iTotal = 0;
	if (connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0)
	{
		const std::string strRequest = "GET " + strPath + " HTTP/1.0\r\n\r\n";
		send(iSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
		static thread_local std::vector<char> s_Buffer(256 * 1024);
		ssize_t iRead;
		while ((iRead = recv(iSocket, s_Buffer.data(), s_Buffer.size(), 0)) > 0)
			iTotal += size_t(iRead);
	}
	close(iSocket);
	return iTotal;
}

// DOWNLOADS at once; false when any came back short.
bool DownloadAll(unsigned short usPort)
{
	std::atomic<int> iShort{0};
	std::vector<std::thread> Threads;
	for (int i = 0; i < DOWNLOADS; i++)
		Threads.emplace_back([&] {
			// The downloaders stand for machines elsewhere: they yield to the server under test.
			setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
			if (Download(usPort, FILE_PATH) < FILE_SIZE)
				iShort++;
		});
	for (std::thread& Thread : Threads)
		Thread.join();
	return iShort == 0;
}

// The running server with its joined clients, and a bare civetweb on the same document root.
struct tSetup
{
	CServerProcess m_Server;
	unsigned short m_usGamePort = 0;
	unsigned short m_usHttpPort = 0;
	unsigned short m_usBarePort = 0;
	mg_context* m_pBare = nullptr;
	std::vector<std::unique_ptr<TestClient::CGameClient>> m_Clients;
	std::thread m_ClientPump;
	std::atomic<bool> m_bStop{false};
	bool m_bReady = false;

	tSetup()
	{
		enet_initialize();
		const std::string strFile(FILE_SIZE, 'x');
		m_Server.WriteFile("htdocs" + FILE_PATH, strFile);
		// Frame times as the game sees them: each OnProcess gets the last frame's length.
		m_Server.WriteFile("resources/frames/meta.xml",
		                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
		m_Server.WriteFile("resources/frames/main.lua",
		                   "local t = {}\n"
		                   "addEventHandler('OnProcess', function(event, dt) t[#t + 1] = dt end)\n"
		                   "addCommandHandler('framestats', function()\n"
		                   "  table.sort(t)\n"
		                   "  local p99 = #t > 0 and t[math.max(1, math.floor(#t * 0.99))] or 0\n"
		                   "  io.write(string.format('FRAMES %d p99 %.3f ms\\n', #t, p99 * 1000)) io.flush()\n"
		                   "  t = {}\n"
		                   "end)\n");
		m_usHttpPort = TestNet_FreePort();
		m_Server.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>"
		                                 "<maxplayers>127</maxplayers><httpport>" +
		                                     std::to_string(m_usHttpPort) +
		                                     "</httpport><resources><resource src=\"frames\" /></resources></server>");
		if (!m_Server.Start({}) || !m_Server.WaitForOutput("Resources loaded", 15s))
		{
			fprintf(stderr, "the server did not start:\n%s\n", m_Server.GetOutput().c_str());
			return;
		}
		std::smatch Match;
		const std::string strOutput = m_Server.GetOutput();
		std::regex_search(strOutput, Match, std::regex("listening on port ([0-9]+)"));
		m_usGamePort = uint16_t(std::stoi(Match[1]));
		for (int i = 0; i < JOINED_CLIENTS; i++)
		{
			auto pClient = std::make_unique<TestClient::CGameClient>();
			TestClient::tHandshake Handshake;
			Handshake.m_strNick = "Bench" + std::to_string(i);
			if (!pClient->Connect(m_usGamePort))
				return;
			pClient->Send(1, Handshake.Build());
			TestClient::CBytes NoFiles;
			NoFiles.U32(0);
			if (!pClient->WaitForPacket(2))
				return;
			pClient->Send(149, NoFiles);
			pClient->Send(3);
			if (!pClient->WaitForPacket(15))
				return;
			m_Clients.push_back(std::move(pClient));
		}
		m_ClientPump = std::thread([this] {
			while (!m_bStop)
			{
				for (auto& pClient : m_Clients)
				{
					pClient->Service();
					pClient->m_Received.clear();
				}
				std::this_thread::sleep_for(5ms);
			}
		});

		CHttpServer::InitLibrary();
		m_usBarePort = TestNet_FreePort();
		const std::string strListen = "127.0.0.1:" + std::to_string(m_usBarePort);
		const std::string strRoot = (m_Server.GetDirectory() / "htdocs").string();
		const char* rgszOptions[] = {"listening_ports", strListen.c_str(), "document_root", strRoot.c_str(), nullptr};
		mg_callbacks Callbacks = {};
		m_pBare = mg_start(&Callbacks, nullptr, rgszOptions);
		m_bReady = m_pBare != nullptr;
	}

	~tSetup()
	{
		m_bStop = true;
		if (m_ClientPump.joinable())
			m_ClientPump.join();
		if (m_pBare != nullptr)
			mg_stop(m_pBare);
	}

	static unsigned short TestNet_FreePort()
	{
		int iSocket = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t Length = sizeof(Address);
		bind(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
		getsockname(iSocket, reinterpret_cast<sockaddr*>(&Address), &Length);
		close(iSocket);
		return ntohs(Address.sin_port);
	}

	// The p99 frame time since the last call, from the resource's report.
	double FrameP99()
	{
		const size_t iBefore = m_Server.GetOutput().size();
		m_Server.WriteInput("framestats\n");
		std::smatch Match;
		const auto Deadline = std::chrono::steady_clock::now() + 5s;
		while (std::chrono::steady_clock::now() < Deadline)
		{
			const std::string strNew = m_Server.GetOutput().substr(iBefore);
			if (std::regex_search(strNew, Match, std::regex("FRAMES [0-9]+ p99 ([0-9.]+) ms")))
				return std::stod(Match[1]);
			std::this_thread::sleep_for(10ms);
		}
		fprintf(stderr, "no frame report:\n%s\n", m_Server.GetOutput().substr(iBefore).c_str());
		return -1;
	}
};

tSetup& Setup()
{
	static tSetup s_Setup;
	return s_Setup;
}

void BM_DownloadsBareCivetweb(benchmark::State& State)
{
	if (!Setup().m_bReady)
		return State.SkipWithError("no set-up");
	for (auto _ : State)
		if (!DownloadAll(Setup().m_usBarePort))
			return State.SkipWithError("a download came back short");
	State.SetBytesProcessed(int64_t(State.iterations()) * DOWNLOADS * int64_t(FILE_SIZE));
}

void BM_DownloadsFromServer(benchmark::State& State)
{
	if (!Setup().m_bReady)
		return State.SkipWithError("no set-up");
	for (auto _ : State)
		if (!DownloadAll(Setup().m_usHttpPort))
			return State.SkipWithError("a download came back short");
	State.SetBytesProcessed(int64_t(State.iterations()) * DOWNLOADS * int64_t(FILE_SIZE));
}

BENCHMARK(BM_DownloadsBareCivetweb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadsFromServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A datagram as the network thread hands it over, from one of many addresses or from one.
class CFakeSocket : public CNetSocket
{
  public:
	explicit CFakeSocket(const std::vector<uint8_t>& Request) : m_Request(Request)
	{
	}
	const void* GetData(size_t& size) override
	{
		size = m_Request.size();
		return m_Request.data();
	}
	bool Send(Packet* pPacket) override
	{
		m_iSent++;
		m_iBytes += pPacket->GetLength();
		return true;
	}
	void GetSender(uint32_t& uiAddress, uint16_t& usPort) override
	{
		uiAddress = m_uiAddress;
		usPort = 1;
	}

	std::vector<uint8_t> m_Request;
	uint32_t m_uiAddress = 0;
	size_t m_iSent = 0;
	size_t m_iBytes = 0;
};

// What a query reply reads, without a server.
struct CQueryParts
{
	CServerSettings m_Settings;
	CServerIdentity m_Identity{m_Settings};
	CClientRegistry m_Clients;
};

const std::vector<uint8_t> FULL_REQUEST = {0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 1, 0x0F, 0x7F, 0, 3};

void BM_QueryReplies(benchmark::State& State)
{
	CQueryParts Parts;
	CBrimwoldGameProtocolHandler Handler(Parts.m_Settings, Parts.m_Identity, Parts.m_Clients, CClock::System());
	Handler.SetEnabled(true);
	CFakeSocket Socket(FULL_REQUEST);
	uint32_t uiSender = 0;
	for (auto _ : State)
	{
		// Addresses spread over more than the tracked set: the table is worked as under a crowd.
		Socket.m_uiAddress = ++uiSender * 2654435761u;
		Handler.ReceiveDatagram(&Socket);
	}
	State.counters["replies/s"] = benchmark::Counter(double(Socket.m_iSent), benchmark::Counter::kIsRate);
}

// The baseline: the same reply bytes copied into a packet and handed to the socket.
void BM_QueryBareCopy(benchmark::State& State)
{
	CQueryParts Parts;
	CBrimwoldGameProtocolHandler Handler(Parts.m_Settings, Parts.m_Identity, Parts.m_Clients, CClock::System());
	std::vector<uint8_t> Reply;
	Handler.BuildReply(FULL_REQUEST.data(), FULL_REQUEST.size(), Reply);
	CFakeSocket Socket(FULL_REQUEST);
	for (auto _ : State)
	{
		Packet Out;
		Out.Write(Reply.data(), Reply.size());
		Socket.Send(&Out);
	}
}

BENCHMARK(BM_QueryReplies);
BENCHMARK(BM_QueryBareCopy);

} // namespace

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		// Throughput is the inverse of the time: the bare server's time over ours.
		Reporter.PrintRatio("download throughput, server vs bare civetweb",
		                    "BM_DownloadsBareCivetweb/iterations:3/real_time",
		                    "BM_DownloadsFromServer/iterations:3/real_time");
		Reporter.PrintRatio("query reply vs a bare copy of the reply", "BM_QueryReplies", "BM_QueryBareCopy");

		// Frame time: idle with the clients joined, then during one round of downloads.
		tSetup& S = Setup();
		if (S.m_bReady)
		{
			S.FrameP99();
			std::this_thread::sleep_for(3s);
			const double dIdle = S.FrameP99();
			std::thread Downloads([&] { DownloadAll(S.m_usHttpPort); });
			std::this_thread::sleep_for(1s);
			Downloads.join();
			const double dLoaded = S.FrameP99();
			printf("frame time p99: %.3f ms idle, %.3f ms during %d downloads (%d clients joined)\n", dIdle, dLoaded,
			       DOWNLOADS, JOINED_CLIENTS);
		}

		// A flood from one address: one second of datagrams as fast as they come.
		CQueryParts Parts;
		CBrimwoldGameProtocolHandler Handler(Parts.m_Settings, Parts.m_Identity, Parts.m_Clients, CClock::System());
		Handler.SetEnabled(true);
		CFakeSocket Socket({0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 2});
		Socket.m_uiAddress = 0x0100007F;
		size_t iSent = 0;
		const auto End = std::chrono::steady_clock::now() + 1s;
		while (std::chrono::steady_clock::now() < End)
		{
			Handler.ReceiveDatagram(&Socket);
			iSent++;
		}
		printf("flood from one address: %zu of %zu datagrams answered in 1 s (burst %.0f, then %.0f/s)\n",
		       Socket.m_iSent, iSent, CBrimwoldGameProtocolHandler::BURST, CBrimwoldGameProtocolHandler::RATE);
	});
}
