/*
 * Tests the HTTP file service against the running server process. A started resource's client file
 * is served under its hash name, and "/SIG" answers a fixed body. Directory and ".." paths are
 * refused. A server.xml without a bind address still serves. An HTTP port already held by another
 * process makes the start fail.
 */
#include "ServiceServer.h"

#include <filesystem>

namespace
{

// The hash name of the client file "abc" in the download tree.
const std::string ABC_HASH = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

class HttpFileService : public ServiceServer
{
  protected:
	// Must run before the server starts, so the resource named in server.xml exists.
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

	// The file is requested by its hash name rather than "abc"; status 200 with the written text
	// shows the download tree holds a copy.
	TestNet::tHttpReply File = TestNet::CurlGet(usHttpPort, "/resources/demo/" + ABC_HASH);
	EXPECT_EQ(File.m_iStatus, 200);
	EXPECT_EQ(File.m_strBody, "the client file");
	EXPECT_EQ(TestNet::CurlGet(usHttpPort, "/SIG").m_strBody, "TRMP");
	// A bare directory and a path climbing out with ".." must not answer 200, so no listing and no
	// meta.xml are reachable.
	EXPECT_NE(TestNet::CurlGet(usHttpPort, "/resources/demo/").m_iStatus, 200);
	EXPECT_NE(TestNet::CurlGet(usHttpPort, "/resources/demo/../../resources/demo/meta.xml").m_iStatus, 200);
	// The file lies beside the executable, whatever the working directory.
	EXPECT_TRUE(std::filesystem::exists(m_Server.GetDirectory() / "htdocs/resources/demo" / ABC_HASH));
}

TEST_F(HttpFileService, AnEmptyBindAddressListensOnEveryInterface)
{
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	m_Server.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port>" +
	                                     Key("httpport", std::to_string(usHttpPort)) + "</server>");
	// Waiting for "Resources loaded" before requesting ensures the HTTP server is up.
	ASSERT_TRUE(m_Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
	// The lowercase path gets the same body as "/SIG" in the first test.
	EXPECT_EQ(TestNet::CurlGet(usHttpPort, "/sig").m_strBody, "TRMP");
}

TEST_F(HttpFileService, APortInUseFailsTheStart)
{
	const unsigned short usHttpPort = TestNet::FreeTcpPort();
	// First keeps the HTTP port bound for the whole test, so the second process's identical config
	// collides.
	CServerProcess First;
	First.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>" +
	                                  Key("httpport", std::to_string(usHttpPort)) + "</server>");
	ASSERT_TRUE(First.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	ASSERT_TRUE(First.WaitForOutput("Resources loaded")) << First.GetOutput();

	m_Server.WriteFile("server.xml", "<server><game>rovik:iii</game><port>0</port><bindip>127.0.0.1</bindip>" +
	                                     Key("httpport", std::to_string(usHttpPort)) + "</server>");
	ASSERT_TRUE(m_Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	// Launching succeeds; the failure shows only as exit code 1 and the message.
	EXPECT_EQ(m_Server.WaitForExit(), 1);
	EXPECT_NE(m_Server.GetOutput().find("Failed to start the HTTP server!"), std::string::npos) << m_Server.GetOutput();
}

} // namespace
