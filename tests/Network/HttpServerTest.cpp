#include "LocalPorts.h"

#include <Network/HttpServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
