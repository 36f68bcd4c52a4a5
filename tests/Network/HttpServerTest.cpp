#include "LocalPorts.h"

#include <Network/HttpServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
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
	CHttpServer m_Server;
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
