#include "LocalPorts.h"

#include <Network/ConnectionSocket.h>
#include <Network/HttpServer.h>

#include <Engine/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <vector>

using namespace Talvex3D;

namespace
{

class HttpServerTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		char szTemplate[] = "/tmp/talvex-http-XXXXXX";
		ASSERT_NE(mkdtemp(szTemplate), nullptr);
		m_Base = szTemplate;
		m_Root = m_Base / "htdocs";
		Write("resources/demo/0123abcd", "client file bytes");
		Write("resources/demo/run.cgi", "#!/bin/sh\necho executed\n");
		Write("resources/demo/page.shtml", "<!--#exec cmd=\"echo executed\" -->");
		Write("resources/demo/half.part", "not yet complete");
		Write("../secret.txt", "outside the root");
		Write("../gz.gz", "outside the root");
		namespace fs = std::filesystem;
		fs::create_symlink(m_Base / "secret.txt", m_Root / "resources/demo/out");
		fs::create_symlink("../../../secret.txt", m_Root / "resources/demo/relative");
		fs::create_symlink("/etc/passwd", m_Root / "resources/demo/passwd");
		fs::create_directory_symlink(m_Base, m_Root / "resources/escape");
		fs::create_symlink(m_Base / "gz.gz", m_Root / "resources/demo/gz.gz");
		fs::create_symlink("0123abcd", m_Root / "resources/demo/alias");
		m_usPort = TestNet::FreeTcpPort();
		ASSERT_TRUE(m_Server.StartServer("127.0.0.1", m_usPort, m_Root.c_str()));
	}

	void TearDown() override
	{
		m_Server.StopServer();
		std::error_code Error;
		std::filesystem::remove_all(m_Base, Error);
	}

	void Write(const std::string& strName, const std::string& strContents)
	{
		std::filesystem::path Path = m_Root / strName;
		std::filesystem::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary) << strContents;
	}

	std::filesystem::path m_Base;
	std::filesystem::path m_Root;
	unsigned short m_usPort = 0;
	// The idle-connection rules and the slow-reader window come when the test advances it.
	CManualClock m_Clock;
	CHttpServer m_Server{m_Clock};
};

TEST_F(HttpServerTest, ServesClientFilesAndAnswersTheProbe)
{
	TestNet::tHttpReply File = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd");
	EXPECT_EQ(File.m_iStatus, 200);
	EXPECT_EQ(File.m_strBody, "client file bytes");

	for (const char* szProbe : {"/sig", "/SIG", "/Sig"})
	{
		TestNet::tHttpReply Probe = TestNet::CurlGet(m_usPort, szProbe);
		EXPECT_EQ(Probe.m_iStatus, 200) << szProbe;
		EXPECT_EQ(Probe.m_strBody, "TRMP") << szProbe;
	}
	EXPECT_EQ(TestNet::CurlGet(m_usPort, "/resources/demo/missing").m_iStatus, 404);

	// Parts of a file, headers alone, and nothing but reading.
	TestNet::tHttpReply Part = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd", "-r 7-10");
	EXPECT_EQ(Part.m_iStatus, 206);
	EXPECT_EQ(Part.m_strBody, "file");
	TestNet::tHttpReply Head = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd", "-I");
	EXPECT_EQ(Head.m_iStatus, 200);
	EXPECT_NE(Head.m_strBody.find("Content-Length: 17"), std::string::npos) << Head.m_strBody;
	EXPECT_EQ(TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd", "-X DELETE").m_iStatus, 405);
	EXPECT_TRUE(std::filesystem::exists(m_Root / "resources/demo/0123abcd"));
}

// Links are followed only while they stay inside the root: their real path decides.
TEST_F(HttpServerTest, LinksOutOfTheRootAreNotFollowed)
{
	for (const char* szPath : {"/resources/demo/out", "/resources/demo/relative", "/resources/demo/passwd",
	                           "/resources/escape/secret.txt", "/resources/escape/", "/resources/demo/gz"})
	{
		TestNet::tHttpReply Reply = TestNet::CurlGet(m_usPort, szPath, "-H 'Accept-Encoding: gzip'");
		EXPECT_EQ(Reply.m_iStatus, 404) << szPath;
		EXPECT_EQ(Reply.m_strBody.find("outside the root"), std::string::npos) << szPath;
		EXPECT_EQ(Reply.m_strBody.find("root:"), std::string::npos) << szPath;
	}
	TestNet::tHttpReply Inside = TestNet::CurlGet(m_usPort, "/resources/demo/alias");
	EXPECT_EQ(Inside.m_iStatus, 200);
	EXPECT_EQ(Inside.m_strBody, "client file bytes");
}

// Scripts and includes are sent as their bytes, never run; a file being written is invisible.
TEST_F(HttpServerTest, RunsNothingAndHidesPartialFiles)
{
	TestNet::tHttpReply Cgi = TestNet::CurlGet(m_usPort, "/resources/demo/run.cgi");
	EXPECT_EQ(Cgi.m_iStatus, 200);
	EXPECT_EQ(Cgi.m_strBody, "#!/bin/sh\necho executed\n");
	TestNet::tHttpReply Ssi = TestNet::CurlGet(m_usPort, "/resources/demo/page.shtml");
	EXPECT_EQ(Ssi.m_iStatus, 200);
	EXPECT_EQ(Ssi.m_strBody, "<!--#exec cmd=\"echo executed\" -->");
	EXPECT_EQ(TestNet::CurlGet(m_usPort, "/resources/demo/half.part").m_iStatus, 404);
}

TEST_F(HttpServerTest, NothingOutsideTheRootAndNoListings)
{
	const char* rgszAttempts[] = {
	    "/../secret.txt",
	    "/resources/../../secret.txt",
	    "/%2e%2e/secret.txt",
	    "/%2E%2E%2Fsecret.txt",
	    "/resources/%2e%2e%2f%2e%2e%2fsecret.txt",
	    "/..%5csecret.txt",
	    "/resources%5c..%5c..%5csecret.txt",
	    "/%252e%252e/secret.txt",
	};
	for (const char* szAttempt : rgszAttempts)
	{
		TestNet::tHttpReply Reply = TestNet::CurlGet(m_usPort, szAttempt);
		EXPECT_NE(Reply.m_iStatus, 200) << szAttempt;
		EXPECT_EQ(Reply.m_strBody.find("outside the root"), std::string::npos) << szAttempt;
	}
	for (const char* szDirectory : {"/", "/resources/", "/resources/demo/", "/resources/demo"})
	{
		TestNet::tHttpReply Reply = TestNet::CurlGet(m_usPort, szDirectory, "-L");
		EXPECT_NE(Reply.m_iStatus, 200) << szDirectory;
		EXPECT_EQ(Reply.m_strBody.find("0123abcd"), std::string::npos) << szDirectory;
	}
}

// A connection to 127.0.0.1:usPort that has sent strText; -1 when it could not connect.
int OpenAndSend(unsigned short usPort, const std::string& strText)
{
	int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(usPort);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
	    send(iSocket, strText.data(), strText.size(), MSG_NOSIGNAL) != ssize_t(strText.size()))
	{
		close(iSocket);
		return -1;
	}
	return iSocket;
}

// Whether the server ends the connection (after any answer) within the limit.
bool ClosedWithin(int iSocket, std::chrono::milliseconds Limit)
{
	const auto Deadline = std::chrono::steady_clock::now() + Limit;
	char Buffer[4096];
	while (std::chrono::steady_clock::now() < Deadline)
	{
		pollfd Pending = {iSocket, POLLIN, 0};
		if (poll(&Pending, 1, 100) > 0 && recv(iSocket, Buffer, sizeof(Buffer), 0) <= 0)
			return true;
	}
	return false;
}

// Requests whose headers never end hold the server only for the header timeout: a download
// made meanwhile still arrives, and the stragglers are dropped.
TEST_F(HttpServerTest, UnfinishedRequestsAreDroppedAfterTheHeaderTimeout)
{
	std::vector<int> Unfinished;
	for (int i = 0; i < 60; i++)
	{
		const int iSocket = OpenAndSend(m_usPort, "GET /resources/demo/0123abcd HTTP/1.1\r\nHost: x\r\n");
		ASSERT_GE(iSocket, 0);
		Unfinished.push_back(iSocket);
	}
	TestNet::tHttpReply File = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd");
	EXPECT_EQ(File.m_iStatus, 200);
	EXPECT_EQ(File.m_strBody, "client file bytes");
	for (int iSocket : Unfinished)
	{
		EXPECT_TRUE(ClosedWithin(iSocket, std::chrono::milliseconds(CHttpServer::HEADER_TIMEOUT_MS * 3)));
		close(iSocket);
	}
}

// A connection to 127.0.0.1:usPort that sends nothing, with a small receive window; -1 when none.
int OpenQuiet(unsigned short usPort)
{
	const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const int iWindow = 2048;
	setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iWindow, sizeof(iWindow));
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(usPort);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
	{
		close(iSocket);
		return -1;
	}
	return iSocket;
}

// Which of the sockets the server has ended by now (what it sent before is read and dropped).
std::vector<bool> EndedNow(const std::vector<int>& Sockets)
{
	std::vector<bool> Ended;
	for (int iSocket : Sockets)
	{
		char Buffer[4096];
		ssize_t iRead;
		while ((iRead = recv(iSocket, Buffer, sizeof(Buffer), MSG_DONTWAIT)) > 0)
		{
		}
		Ended.push_back(iRead == 0 || (iRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
	}
	return Ended;
}

// Idle connections of one address beyond its cap are ended once they have waited the grace; those
// beyond twice the cap at once. The clock is advanced a grace at a time
// until the sweeps (a few a second of real time) have done it.
TEST_F(HttpServerTest, IdleConnectionsBeyondTheCapAreEndedAfterTheGrace)
{
	const size_t CAP = CUnfinishedRequests::MAX_PER_ADDRESS;
	// Twice the cap and more: those beyond twice the cap go without the clock moving.
	std::vector<int> Flood;
	for (size_t i = 0; i < 2 * CAP + 5; i++)
		Flood.push_back(OpenQuiet(m_usPort));
	ASSERT_EQ(std::count(Flood.begin(), Flood.end(), -1), 0);
	const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(15);
	std::vector<bool> Ended;
	do
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		Ended = EndedNow(Flood);
	} while (std::count(Ended.begin(), Ended.end(), true) < 5 && std::chrono::steady_clock::now() < End);
	EXPECT_EQ(std::count(Ended.begin(), Ended.end(), true), 5);
	for (int iSocket : Flood)
		close(iSocket);
	// The server lets go of them before the next round.
	size_t iLeft;
	do
	{
		iLeft = 0;
		ForEachConnection(m_usPort, [&](int, const char*, int) { iLeft++; });
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (iLeft != 0 && std::chrono::steady_clock::now() < End);
	ASSERT_EQ(iLeft, 0u);

	// Within twice the cap: those beyond the cap go once they have waited the grace.
	std::vector<int> Idle;
	for (size_t i = 0; i < CAP + 4; i++)
		Idle.push_back(OpenQuiet(m_usPort));
	ASSERT_EQ(std::count(Idle.begin(), Idle.end(), -1), 0);
	const auto IdleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(15);
	do
	{
		m_Clock.Advance(CUnfinishedRequests::GRACE.count());
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		Ended = EndedNow(Idle);
	} while (std::count(Ended.begin(), Ended.end(), true) < 4 && std::chrono::steady_clock::now() < IdleEnd);
	EXPECT_EQ(std::count(Ended.begin(), Ended.end(), true), 4);
	for (int iSocket : Idle)
		close(iSocket);
}

// Clients that ask for a large file and then take nothing in hold their answers until the window
// of the slowest pace has passed on the clock, then lose them: they cannot hold the workers while
// joining players wait for their files. More readers than workers, from one address.
TEST_F(HttpServerTest, SlowReadersLoseTheirAnswersAfterTheWindow)
{
	Write("resources/demo/big", std::string(4 << 20, 'x'));
	std::vector<int> Readers;
	const std::string strRequest = "GET /resources/demo/big HTTP/1.1\r\nHost: x\r\n\r\n";
	for (int i = 0; i < CHttpServer::WORKER_THREADS + 10; i++)
	{
		const int iSocket = OpenQuiet(m_usPort);
		ASSERT_GE(iSocket, 0);
		ASSERT_EQ(send(iSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL), ssize_t(strRequest.size()));
		Readers.push_back(iSocket);
	}
	// The address's share of answers is the readers' (the rest were refused at once) ...
	const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(15);
	int iStatus = 0;
	while ((iStatus = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd").m_iStatus) != 503 &&
	       std::chrono::steady_clock::now() < End)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(iStatus, 503);
	// ... until the window has passed: the next sweep ends them, and the client asking again is served.
	m_Clock.Advance(CUnfinishedRequests::SLOW_WINDOW.count());
	TestNet::tHttpReply File;
	while ((File = TestNet::CurlGet(m_usPort, "/resources/demo/0123abcd")).m_iStatus != 200 &&
	       std::chrono::steady_clock::now() < End + std::chrono::seconds(15))
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(File.m_iStatus, 200);
	EXPECT_EQ(File.m_strBody, "client file bytes");
	for (int iSocket : Readers)
		close(iSocket);
}

TEST(HttpServer, EmptyAddressListensAndStopIsHarmlessTwice)
{
	char szTemplate[] = "/tmp/talvex-http-XXXXXX";
	ASSERT_NE(mkdtemp(szTemplate), nullptr);
	std::filesystem::path Root = std::filesystem::path(szTemplate) / "htdocs";
	CHttpServer Server;
	unsigned short usPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(Server.StartServer("", usPort, Root.c_str()));
	EXPECT_TRUE(std::filesystem::is_directory(Root));
	EXPECT_FALSE(Server.StartServer("", usPort, Root.c_str()));
	EXPECT_EQ(TestNet::CurlGet(usPort, "/sig").m_strBody, "TRMP");

	// A second server cannot take the same port.
	CHttpServer Second;
	EXPECT_FALSE(Second.StartServer("", usPort, Root.c_str()));
	Server.StopServer();
	Server.StopServer();
	EXPECT_EQ(TestNet::CurlGet(usPort, "/sig").m_iStatus, 0);
	std::filesystem::remove_all(szTemplate);
}

} // namespace
