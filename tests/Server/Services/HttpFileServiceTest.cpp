#include "RConTestClient.h"
#include "ServiceServer.h"

#include <Network/HttpServer.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace
{

using Talvex3D::CAnswerLimits;
using Talvex3D::CHttpServer;
using Talvex3D::CUnfinishedRequests;

// The hash name of the client file "abc" in the download tree.
const std::string ABC_HASH = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

class HttpFileService : public ServiceServer
{
  protected:
	void WriteResource()
	{
		m_Server.WriteFile("resources/demo/meta.xml", "<meta><file src=\"abc\" type=\"client\" /></meta>");
		m_Server.WriteFile("resources/demo/abc", "the client file");
	}
};

TEST_F(HttpFileService, ClientsDownloadTheFilesOfStartedResources)
{
	WriteResource();
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(
	    StartServer(Key("httpport", std::to_string(usHttpPort)) + "<resources><resource src=\"demo\" /></resources>"))
	    << m_Server.GetOutput();

	TestNet::tHttpReply File = TestNet::CurlGet(usHttpPort, "/resources/demo/" + ABC_HASH);
	EXPECT_EQ(File.m_iStatus, 200);
	EXPECT_EQ(File.m_strBody, "the client file");
	EXPECT_EQ(TestNet::CurlGet(usHttpPort, "/SIG").m_strBody, "TRMP");
	EXPECT_NE(TestNet::CurlGet(usHttpPort, "/resources/demo/").m_iStatus, 200);
	EXPECT_NE(TestNet::CurlGet(usHttpPort, "/resources/demo/../../resources/demo/meta.xml").m_iStatus, 200);
	// The file lies beside the executable, whatever the working directory.
	EXPECT_TRUE(std::filesystem::exists(m_Server.GetDirectory() / "htdocs/resources/demo" / ABC_HASH));
}

// A connection to 127.0.0.1 from szFrom that sends nothing and is not waited for; -1 when none is
// made.
int OpenIdle(unsigned short usPort, const char* szFrom = "127.0.0.1")
{
	const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	sockaddr_in From = {};
	From.sin_family = AF_INET;
	inet_pton(AF_INET, szFrom, &From.sin_addr);
	if (bind(iSocket, reinterpret_cast<sockaddr*>(&From), sizeof(From)) != 0)
	{
		close(iSocket);
		return -1;
	}
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(usPort);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 && errno != EINPROGRESS)
	{
		close(iSocket);
		return -1;
	}
	return iSocket;
}

// How many of the sockets the server has ended, once iWanted have or at the deadline.
size_t CountEnded(const std::vector<int>& Sockets, size_t iWanted, std::chrono::steady_clock::time_point Deadline)
{
	std::vector<bool> Ended(Sockets.size(), false);
	size_t iEnded = 0;
	while (iEnded < iWanted && std::chrono::steady_clock::now() < Deadline)
	{
		std::vector<pollfd> Pending;
		for (int iSocket : Sockets)
			Pending.push_back({iSocket, POLLIN, 0});
		poll(Pending.data(), Pending.size(), 50);
		for (size_t i = 0; i < Sockets.size(); i++)
		{
			char Byte;
			if (!Ended[i] && (Pending[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
			    recv(Sockets[i], &Byte, 1, 0) <= 0)
			{
				Ended[i] = true;
				iEnded++;
			}
		}
	}
	return iEnded;
}

// Idle connections from one address hold a few of the file server's workers at most: those beyond
// twice the cap are ended as they come, long before the header timeout, and a client from the same
// address still gets its file at once. (Those beyond the cap go after a grace of the server's clock:
// HttpServerTest.IdleConnectionsBeyondTheCapAreEndedAfterTheGrace.)
TEST_F(HttpFileService, IdleConnectionsFromOneAddressDoNotDelayDownloads)
{
	WriteResource();
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(
	    StartServer(Key("httpport", std::to_string(usHttpPort)) + "<resources><resource src=\"demo\" /></resources>"))
	    << m_Server.GetOutput();
	for (size_t iIdle : {60, 272})
	{
		SCOPED_TRACE(iIdle);
		std::vector<int> Idle;
		for (size_t i = 0; i < iIdle; i++)
			Idle.push_back(OpenIdle(usHttpPort));
		ASSERT_EQ(std::count(Idle.begin(), Idle.end(), -1), 0);
		const auto Start = std::chrono::steady_clock::now();
		TestNet::tHttpReply File = TestNet::CurlGet(usHttpPort, "/resources/demo/" + ABC_HASH);
		const auto Took = std::chrono::steady_clock::now() - Start;
		EXPECT_EQ(File.m_iStatus, 200);
		EXPECT_EQ(File.m_strBody, "the client file");
		// Without the cap the download waits for the header timeout at least.
		EXPECT_LT(Took, std::chrono::milliseconds(CHttpServer::HEADER_TIMEOUT_MS * 3 / 4))
		    << std::chrono::duration_cast<std::chrono::milliseconds>(Took).count() << " ms";
		const size_t iWanted = iIdle - 2 * CUnfinishedRequests::MAX_PER_ADDRESS;
		EXPECT_GE(CountEnded(Idle, iWanted, Start + std::chrono::milliseconds(CHttpServer::HEADER_TIMEOUT_MS * 3 / 4)),
		          iWanted);
		for (int iSocket : Idle)
			close(iSocket);
	}
}

// Idle connections from many addresses, each within its address's cap, are capped as a whole: a
// download still finds a worker at once.
TEST_F(HttpFileService, IdleConnectionsFromManyAddressesDoNotDelayDownloads)
{
	WriteResource();
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(
	    StartServer(Key("httpport", std::to_string(usHttpPort)) + "<resources><resource src=\"demo\" /></resources>"))
	    << m_Server.GetOutput();
	// More idle connections than workers, none over its address's cap.
	std::vector<int> Idle;
	for (size_t i = 0; i < CHttpServer::WORKER_THREADS + 2 * CUnfinishedRequests::MAX_PER_ADDRESS; i++)
		Idle.push_back(
		    OpenIdle(usHttpPort, ("127.0.0." + std::to_string(2 + i / CUnfinishedRequests::MAX_PER_ADDRESS)).c_str()));
	ASSERT_EQ(std::count(Idle.begin(), Idle.end(), -1), 0);
	const auto Start = std::chrono::steady_clock::now();
	TestNet::tHttpReply File = TestNet::CurlGet(usHttpPort, "/resources/demo/" + ABC_HASH);
	const auto Took = std::chrono::steady_clock::now() - Start;
	EXPECT_EQ(File.m_iStatus, 200);
	// Without the overall cap the download waits for the header timeout.
	EXPECT_LT(Took, std::chrono::milliseconds(CHttpServer::HEADER_TIMEOUT_MS * 3 / 4))
	    << std::chrono::duration_cast<std::chrono::milliseconds>(Took).count() << " ms";
	for (int iSocket : Idle)
		close(iSocket);
}

// A connection from szFrom with a small receive window that has asked for strPath; -1 when none.
int AskSlowly(unsigned short usPort, const char* szFrom, const std::string& strPath)
{
	const int iSocket = OpenIdle(usPort, szFrom);
	const int iWindow = 2048;
	setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iWindow, sizeof(iWindow));
	pollfd Connected = {iSocket, POLLOUT, 0};
	const std::string strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
	if (iSocket < 0 || poll(&Connected, 1, 5000) != 1 ||
	    send(iSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strRequest.size()))
	{
		close(iSocket);
		return -1;
	}
	return iSocket;
}

// Large downloads read at about 5.5 KB/s each (above the floor on their pace) from one address,
// then from a few, on both ports that serve the files: a joining player's small file and the
// owner's login still go through at once.
TEST_F(HttpFileService, SlowDownloadsFromAFewAddressesLeaveWorkersFree)
{
	WriteResource();
	m_Server.WriteFile("resources/demo/meta.xml",
	                   "<meta><file src=\"abc\" type=\"client\" /><file src=\"big\" type=\"client\" /></meta>");
	m_Server.WriteFile("resources/demo/big", std::string(8 << 20, 'x'));
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	const unsigned short usRConPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(StartServer(Key("httpport", std::to_string(usHttpPort)) + Key("rcon", "true") +
	                        Key("rconport", std::to_string(usRConPort)) + Key("rconpassword", "s3cret") +
	                        "<resources><resource src=\"demo\" /></resources>"))
	    << m_Server.GetOutput();
	std::string strBig;
	for (const auto& Entry : std::filesystem::directory_iterator(m_Server.GetDirectory() / "htdocs/resources/demo"))
		if (Entry.path().filename() != ABC_HASH)
			strBig = "/resources/demo/" + Entry.path().filename().string();
	ASSERT_FALSE(strBig.empty());

	std::mutex ReadersMutex;
	std::vector<int> Readers;
	std::atomic<bool> bStop = false;
	std::thread Trickle([&] {
		while (!bStop)
		{
			{
				std::lock_guard<std::mutex> Lock(ReadersMutex);
				for (int iSocket : Readers)
				{
					char Buffer[550];
					recv(iSocket, Buffer, sizeof(Buffer), MSG_DONTWAIT);
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
	});
	// One address with more downloads than workers on each port; then seven, each at its cap.
	const std::vector<std::pair<std::vector<const char*>, size_t>> Rounds = {
	    {{"127.0.3.1"}, CHttpServer::WORKER_THREADS + 5},
	    {{"127.0.3.2", "127.0.3.3", "127.0.3.4", "127.0.3.5", "127.0.3.6", "127.0.3.7"},
	     CAnswerLimits::MAX_PER_ADDRESS}};
	for (const auto& [Addresses, iEach] : Rounds)
	{
		SCOPED_TRACE(Addresses.size());
		for (const char* szFrom : Addresses)
		{
			for (size_t i = 0; i < iEach; i++)
			{
				for (unsigned short usPort : {usHttpPort, usRConPort})
				{
					const int iSocket = AskSlowly(usPort, szFrom, strBig);
					ASSERT_GE(iSocket, 0);
					std::lock_guard<std::mutex> Lock(ReadersMutex);
					Readers.push_back(iSocket);
				}
			}
		}
		// Their requests are read and answered: each has had bytes (its file's or a 503), or has ended.
		{
			std::vector<bool> Answered(Readers.size(), false);
			const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(15);
			while (std::count(Answered.begin(), Answered.end(), false) != 0 && std::chrono::steady_clock::now() < End)
			{
				{
					std::lock_guard<std::mutex> Lock(ReadersMutex);
					for (size_t i = 0; i < Readers.size(); i++)
					{
						pollfd Ready = {Readers[i], POLLIN, 0};
						Answered[i] = Answered[i] || poll(&Ready, 1, 0) == 1;
					}
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			ASSERT_EQ(std::count(Answered.begin(), Answered.end(), false), 0);
		}
		const auto Start = std::chrono::steady_clock::now();
		TestNet::tHttpReply File = TestNet::CurlGet(usHttpPort, "/resources/demo/" + ABC_HASH, "--max-time 6");
		EXPECT_EQ(File.m_iStatus, 200);
		EXPECT_EQ(File.m_strBody, "the client file");
		CRConClient Owner;
		Owner.ConnectFrom("127.0.0.2");
		EXPECT_TRUE(Owner.Connect(usRConPort) && Owner.Login("s3cret") == 1);
		// Before, both waited until the readers let go of the workers: for ever.
		EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
	}
	bStop = true;
	Trickle.join();
	for (int iSocket : Readers)
		close(iSocket);
}

TEST_F(HttpFileService, AnEmptyBindAddressListensOnEveryInterface)
{
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	m_Server.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port>" +
	                                     Key("httpport", std::to_string(usHttpPort)) + "</server>");
	ASSERT_TRUE(m_Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
	EXPECT_EQ(TestNet::CurlGet(usHttpPort, "/sig").m_strBody, "TRMP");
}

TEST_F(HttpFileService, APortInUseFailsTheStart)
{
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	CServerProcess First;
	First.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>" +
	                                  Key("httpport", std::to_string(usHttpPort)) + "</server>");
	ASSERT_TRUE(First.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(First.WaitForOutput("Resources loaded")) << First.GetOutput();

	m_Server.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>" +
	                                     Key("httpport", std::to_string(usHttpPort)) + "</server>");
	ASSERT_TRUE(m_Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	EXPECT_EQ(m_Server.WaitForExit(), 1);
	EXPECT_NE(m_Server.GetOutput().find("Failed to start the HTTP server!"), std::string::npos) << m_Server.GetOutput();
}

} // namespace
