#include "../Engine/LogCapture.h"
#include "LocalPorts.h"
#include "WebSocketTestClient.h"

#include <Network/Packet.h>
#include <Network/WebConnection.h>

#include <Engine/Stream.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Talvex3D;
using namespace std::chrono_literals;

namespace
{

// Records what reaches the main thread, as the remote console would see it.
class CRecordingConnection : public WebConnection
{
  public:
	struct tReceived
	{
		unsigned int m_uiId;
		std::vector<uint8_t> m_Payload;
	};

	void ProcessPacket(CWebPeer* pPeer, unsigned int uiId, Stream* pStream) override
	{
		tReceived Received{uiId, {}};
		uint8_t c;
		while (pStream->Read(&c, 1) == 1)
			Received.m_Payload.push_back(c);
		m_Received.push_back(Received);
		m_pLastPeer = pPeer;
		if (m_bStopOnPacket)
			StopServer();
	}
	void OnPlayerConnect(CWebPeer* pPeer) override
	{
		m_iConnects++;
		m_pLastPeer = pPeer;
	}
	// The peer is valid only until this returns: what the test needs of it is checked here.
	void OnPlayerDisconnect(CWebPeer* pPeer) override
	{
		m_iDisconnects++;
		m_bClosingPeerWasLast = pPeer == m_pLastPeer;
		Packet Probe(1);
		m_bSentToClosingPeer = Send(pPeer, &Probe);
		if (pPeer == m_pLastPeer)
			m_pLastPeer = nullptr;
	}

	// Polls as the main loop would until the condition holds; false after the time-out.
	bool PumpUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds Timeout = 15s)
	{
		auto End = std::chrono::steady_clock::now() + Timeout;
		while (std::chrono::steady_clock::now() < End)
		{
			UpdateNetwork();
			if (fnDone())
				return true;
			std::this_thread::sleep_for(2ms);
		}
		return false;
	}

	std::vector<tReceived> m_Received;
	int m_iConnects = 0;
	int m_iDisconnects = 0;
	CWebPeer* m_pLastPeer = nullptr;
	bool m_bClosingPeerWasLast = false;
	bool m_bSentToClosingPeer = true;
	bool m_bStopOnPacket = false;
};

std::vector<uint8_t> Message(unsigned int uiId, const std::vector<uint8_t>& Payload, bool bMarker = true)
{
	std::vector<uint8_t> Bytes;
	if (bMarker)
		Bytes.push_back(0x86);
	const uint8_t rgHeader[8] = {
	    0x02, 0x34, 0x52, 0x54, uint8_t(uiId), uint8_t(uiId >> 8), uint8_t(uiId >> 16), uint8_t(uiId >> 24)};
	Bytes.insert(Bytes.end(), rgHeader, rgHeader + 8);
	Bytes.insert(Bytes.end(), Payload.begin(), Payload.end());
	return Bytes;
}

class WebConnectionTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		m_usPort = TestNet::FreeTcpPort();
		ASSERT_TRUE(m_Server.StartServer("127.0.0.1", m_usPort, nullptr));
	}

	bool ConnectClient(TestNet::CWebSocketTestClient& Client)
	{
		const int iBefore = m_Server.m_iConnects;
		return Client.Connect(m_usPort) && m_Server.PumpUntil([&] { return m_Server.m_iConnects > iBefore; });
	}

	unsigned short m_usPort = 0;
	CRecordingConnection m_Server;
};

TEST_F(WebConnectionTest, MessagesReachTheMainThreadAndPacketsGoOut)
{
	TestNet::CWebSocketTestClient Client;
	ASSERT_TRUE(ConnectClient(Client));

	// Without the marker byte the message is dropped; a short one too.
	ASSERT_TRUE(Client.SendBinary(Message(7, {1, 2}, false)));
	ASSERT_TRUE(Client.SendBinary({0x86, 0x02, 0x34, 0x52}));
	// A message in three fragments, with a ping between them, is one packet.
	const std::vector<uint8_t> Whole = Message(9, {'a', 'b', 'c', 'd', 'e'});
	ASSERT_TRUE(Client.SendFrame(0x2, {Whole.begin(), Whole.begin() + 4}, false));
	ASSERT_TRUE(Client.SendFrame(0x9, {'p', 'i', 'n', 'g'}));
	ASSERT_TRUE(Client.SendFrame(0x0, {Whole.begin() + 4, Whole.begin() + 10}, false));
	ASSERT_TRUE(Client.SendFrame(0x0, {Whole.begin() + 10, Whole.end()}, true));
	// Text frames carry packets as well.
	ASSERT_TRUE(Client.SendFrame(0x1, Message(3, {'x'})));

	ASSERT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_Received.size() >= 2; }));
	ASSERT_EQ(m_Server.m_Received.size(), 2u);
	EXPECT_EQ(m_Server.m_Received[0].m_uiId, 9u);
	EXPECT_EQ(m_Server.m_Received[0].m_Payload, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
	EXPECT_EQ(m_Server.m_Received[1].m_uiId, 3u);

	std::optional<TestNet::tFrame> Pong = Client.ReadFrame();
	ASSERT_TRUE(Pong);
	EXPECT_EQ(Pong->m_ucOpcode, 0xA);
	EXPECT_EQ(Pong->m_Payload, (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));

	Packet Out(42);
	uint8_t ucValue = 0x5A;
	Out.Write(&ucValue, 1);
	EXPECT_TRUE(m_Server.SendPacket(&Out));
	std::optional<TestNet::tFrame> Frame = Client.ReadFrame();
	ASSERT_TRUE(Frame);
	EXPECT_EQ(Frame->m_ucOpcode, 0x2);
	EXPECT_EQ(Frame->m_Payload, (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 42, 0, 0, 0, 0x5A}));
	// One pong, nothing else.
	EXPECT_FALSE(Client.ReadFrame(100ms));

	Client.Disconnect();
	ASSERT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_iDisconnects == 1; }));
	// The closing peer is the one that talked, and nothing more goes to it.
	EXPECT_TRUE(m_Server.m_bClosingPeerWasLast);
	EXPECT_FALSE(m_Server.m_bSentToClosingPeer);
}

TEST_F(WebConnectionTest, OversizedOrBrokenMessagesEndOnlyTheirConnection)
{
	TestNet::CWebSocketTestClient Other;
	ASSERT_TRUE(ConnectClient(Other));

	struct tCase
	{
		const char* m_szName;
		std::function<void(TestNet::CWebSocketTestClient&)> m_fnSend;
	};
	const tCase rgCases[] = {
	    {"one oversized frame",
	     [](TestNet::CWebSocketTestClient& c) {
		     c.SendBinary(std::vector<uint8_t>(WebConnection::MAX_MESSAGE_SIZE + 1, 0x86));
	     }},
	    {"fragments growing past the cap",
	     [](TestNet::CWebSocketTestClient& c) {
		     for (int i = 0; i < 5; i++)
			     c.SendFrame(i == 0 ? 0x2 : 0x0, std::vector<uint8_t>(WebConnection::MAX_MESSAGE_SIZE / 4, 1), false);
	     }},
	    {"a continuation without a start",
	     [](TestNet::CWebSocketTestClient& c) {
		     c.SendFrame(0x0, {1, 2, 3});
	     }},
	    {"a frame that is not masked",
	     [](TestNet::CWebSocketTestClient& c) {
		     std::vector<uint8_t> Frame = {0x82, 9};
		     const std::vector<uint8_t> Bytes = Message(4, {});
		     Frame.insert(Frame.end(), Bytes.begin(), Bytes.end());
		     c.SendAll(Frame.data(), Frame.size());
	     }},
	    {"a reserved bit set without an extension",
	     [](TestNet::CWebSocketTestClient& c) { c.SendFrame(0x40 | 0x2, Message(4, {})); }},
	    {"a new message inside an unfinished one",
	     [](TestNet::CWebSocketTestClient& c) {
		     c.SendFrame(0x2, {1}, false);
		     c.SendFrame(0x2, {2});
	     }},
	};
	for (const tCase& Case : rgCases)
	{
		TestNet::CWebSocketTestClient Client;
		ASSERT_TRUE(ConnectClient(Client)) << Case.m_szName;
		Case.m_fnSend(Client);
		EXPECT_TRUE(Client.WaitForClose()) << Case.m_szName;
	}
	EXPECT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_iDisconnects == int(std::size(rgCases)); }));
	EXPECT_TRUE(m_Server.m_Received.empty());

	// The well-behaved connection still works.
	ASSERT_TRUE(Other.SendBinary(Message(5, {})));
	EXPECT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_Received.size() == 1; }));
}

// While the main loop is busy, a connection may have only so much waiting for it: one that sends
// more is ended, with a warning, and what it sent within its share still arrives. Another
// connection with a full share goes on.
TEST_F(WebConnectionTest, AConnectionThatOutrunsTheMainLoopIsEnded)
{
	struct tCase
	{
		const char* m_szName;
		size_t m_iPayload;
		size_t m_iShare;
	};
	const tCase rgCases[] = {
	    {"many small messages", 0, WebConnection::MAX_QUEUED_MESSAGES},
	    {"a few of the largest messages", WebConnection::MAX_MESSAGE_SIZE - 9,
	     WebConnection::MAX_QUEUED_BYTES / WebConnection::MAX_MESSAGE_SIZE},
	};
	for (const tCase& Case : rgCases)
	{
		SCOPED_TRACE(Case.m_szName);
		TestNet::CWebSocketTestClient Flooder, Other;
		ASSERT_TRUE(ConnectClient(Flooder));
		ASSERT_TRUE(ConnectClient(Other));
		m_Server.m_Received.clear();
		const int iDisconnects = m_Server.m_iDisconnects;
		Talvex3D::Testing::CLogCapture Capture;
		// No UpdateNetwork meanwhile. The pong comes after every message before it was queued.
		for (size_t i = 0; i < Case.m_iShare; i++)
			ASSERT_TRUE(Other.SendBinary(Message(2, std::vector<uint8_t>(Case.m_iPayload, 2))));
		ASSERT_TRUE(Other.SendFrame(0x9, {}));
		std::optional<TestNet::tFrame> Pong = Other.ReadFrame();
		ASSERT_TRUE(Pong);
		EXPECT_EQ(Pong->m_ucOpcode, 0xA);
		// Sends fail once the server has ended the connection.
		const std::vector<uint8_t> Flood = Message(1, std::vector<uint8_t>(Case.m_iPayload, 1));
		for (size_t i = 0; i < Case.m_iShare + 10; i++)
			Flooder.SendBinary(Flood);
		EXPECT_TRUE(Flooder.WaitForClose());

		ASSERT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_iDisconnects == iDisconnects + 1; }));
		// By sender (the third is none of them).
		size_t rgReceived[3] = {};
		for (const CRecordingConnection::tReceived& Received : m_Server.m_Received)
			rgReceived[std::min(Received.m_uiId, 2u)]++;
		EXPECT_EQ(rgReceived[1], Case.m_iShare);
		EXPECT_EQ(rgReceived[2], Case.m_iShare);
		const std::string strLog = Capture.Take();
		EXPECT_NE(strLog.find("Websocket connection from 127.0.0.1 ended: it sent messages faster than the server "
		                      "took them"),
		          std::string::npos)
		    << strLog;
		// The other connection is still served.
		ASSERT_TRUE(Other.SendBinary(Message(3, {})));
		EXPECT_TRUE(m_Server.PumpUntil([&] { return m_Server.m_Received.back().m_uiId == 3; }));
	}
}

TEST_F(WebConnectionTest, StopInsideAPollWaitsForThePollToReturn)
{
	TestNet::CWebSocketTestClient Client;
	ASSERT_TRUE(ConnectClient(Client));
	m_Server.m_bStopOnPacket = true;
	// Two messages: the stop during the first ends the poll before the second.
	ASSERT_TRUE(Client.SendBinary(Message(1, {})));
	ASSERT_TRUE(Client.SendBinary(Message(2, {})));
	// The worker reads the frames in order: once it answers the ping, both messages are queued.
	ASSERT_TRUE(Client.SendFrame(0x9, {'q'}));
	std::optional<TestNet::tFrame> Pong = Client.ReadFrame();
	ASSERT_TRUE(Pong);
	ASSERT_EQ(Pong->m_ucOpcode, 0xA);
	ASSERT_TRUE(m_Server.PumpUntil([&] { return !m_Server.m_Received.empty(); }));
	EXPECT_EQ(m_Server.m_Received.size(), 1u);
	EXPECT_FALSE(m_Server.IsRunning());
	m_Server.UpdateNetwork();
	Packet Out(1);
	EXPECT_FALSE(m_Server.SendPacket(&Out));
	EXPECT_TRUE(Client.WaitForClose());
}

TEST(WebConnection, PlainHttpOnTheSamePortGetsTheProbe)
{
	CRecordingConnection Server;
	unsigned short usPort = TestNet::FreeTcpPort();
	ASSERT_TRUE(Server.StartServer("", usPort, nullptr));
	EXPECT_EQ(TestNet::CurlGet(usPort, "/sig").m_strBody, "TRMP");
	// No document tree: no files.
	EXPECT_EQ(TestNet::CurlGet(usPort, "/index.html").m_iStatus, 404);
	CRecordingConnection Second;
	EXPECT_FALSE(Second.StartServer("", usPort, nullptr));
}

} // namespace
