#include "../../Engine/LogCapture.h"
#include "../RunningServer.h"
#include "FakeListingService.h"

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/ServerListing.h>

#include <Engine/Clock.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& strText)
{
	Bytes Out;
	Out.push_back(uint8_t(strText.size()));
	for (char c : strText)
		Out.push_back(uint8_t(c));
	return Out;
}

Bytes VarInt(uint32_t uiValue)
{
	Bytes Out;
	do
	{
		uint8_t ucByte = uiValue & 0x7F;
		uiValue >>= 7;
		Out.push_back(uint8_t(ucByte | (uiValue != 0 ? 0x80 : 0)));
	} while (uiValue != 0);
	return Out;
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
	Bytes Out;
	for (const Bytes& Part : Parts)
		Out.insert(Out.end(), Part.begin(), Part.end());
	return Out;
}

class ServerListing : public RunningServer
{
  protected:
	bool Start(const std::string& strBody)
	{
		return StartServer("<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
		                   std::to_string(m_Listing.GetPort()) + "</serverlistingurl>" + strBody);
	}

	CFakeListingService m_Listing;
};

TEST_F(ServerListing, AnnouncesItselfAndEveryChange)
{
	ASSERT_TRUE(Start("<servername>Listed</servername><gamemode>Race</gamemode><password>pw</password>"
	                  "<minclientversion>1.2.3.4</minclientversion>"))
	    << m_Server.GetOutput();
	ASSERT_TRUE(m_Listing.Accept(10s)) << m_Server.GetOutput();
	EXPECT_EQ(m_Listing.GetRequest().rfind("GET / HTTP/1.1\r\n", 0), 0u) << m_Listing.GetRequest();
	EXPECT_EQ(m_Listing.Header("Sec-WebSocket-Protocol"), "ws_serverlisting3");
	EXPECT_EQ(m_Listing.Header("Sec-WebSocket-Version"), "13");
	EXPECT_NE(m_Listing.Header("User-Agent").find("MorvaneServer/1.5.6"), std::string::npos);

	// Flags 15: password and console. The console is listed but not counted.
	const Bytes Announcement = Concat({{0, 15, 1},
	                                   Text("rovik:iii"),
	                                   VarInt(27),
	                                   VarInt(m_usPort),
	                                   VarInt(32),
	                                   VarInt(0),
	                                   VarInt(255),
	                                   Text("Console"),
	                                   Text("rovik:iii"),
	                                   Text("Listed"),
	                                   Text("Race"),
	                                   {1, 2, 3}});
	EXPECT_EQ(m_Listing.ReadMessage(), Announcement);
	EXPECT_TRUE(m_Server.WaitForOutput("Connected to the server listing"));

	TestClient::CGameClient Client;
	TestClient::tHandshake Handshake;
	Handshake.m_strNick = "Ann";
	Handshake.m_strPassword = "pw";
	std::copy_n(std::begin({1u, 2u, 3u, 4u}), 4, Handshake.m_Version);
	ASSERT_TRUE(Admit(Client, Handshake)) << m_Server.GetOutput();
	EXPECT_EQ(m_Listing.ReadMessage(), Concat({{1}, VarInt(0), Text("Ann"), Text("rovik:iii")}));
	Client.Disconnect(0);
	EXPECT_EQ(m_Listing.ReadMessage(), Concat({{2}, VarInt(0)}));

	// Log lines from the listing: a known level with its text as data; other levels are dropped.
	ASSERT_TRUE(m_Listing.SendMessage(Concat({{5, 9}, Text("level nine")})));
	ASSERT_TRUE(m_Listing.SendMessage(Concat({{5, 0x80, 0x01}, Text("level 128")})));
	ASSERT_TRUE(m_Listing.SendMessage(Concat({{5}})));
	// A ping is answered with its payload; a message may come in fragments with a ping between.
	ASSERT_TRUE(m_Listing.SendFrame(0x9, {'h', 'i'}));
	std::optional<CFakeListingService::tFrame> Pong = m_Listing.ReadFrame();
	ASSERT_TRUE(Pong);
	EXPECT_EQ(Pong->m_ucOpcode, 0xA);
	EXPECT_EQ(Pong->m_Payload, (Bytes{'h', 'i'}));
	const Bytes Fragmented = Concat({{5, 4}, Text("100% %s %n listed")});
	ASSERT_TRUE(m_Listing.SendFrame(0x2, {Fragmented.begin(), Fragmented.begin() + 3}, false));
	ASSERT_TRUE(m_Listing.SendFrame(0x9, {}));
	ASSERT_TRUE(m_Listing.SendFrame(0x0, {Fragmented.begin() + 3, Fragmented.end()}));
	EXPECT_TRUE(m_Server.WaitForOutput(Warn("100% %s %n listed"))) << m_Server.GetOutput();
	EXPECT_EQ(m_Server.GetOutput().find("level nine"), std::string::npos);
	EXPECT_EQ(m_Server.GetOutput().find("level 128"), std::string::npos);

	// The listing goes away: the server says so (and comes back later: ServerListingOnAManualClock).
	m_Listing.CloseConnection();
	EXPECT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
}

TEST_F(ServerListing, AListingThatIsNotThereOrAnswersWronglyIsReported)
{
	ASSERT_TRUE(Start("")) << m_Server.GetOutput();
	// An answer for another subprotocol is refused.
	ASSERT_TRUE(m_Listing.Accept(10s, "another_protocol"));
	EXPECT_TRUE(m_Server.WaitForOutput("Failed to connect to the server listing")) << m_Server.GetOutput();
	EXPECT_EQ(m_Server.GetOutput().find("Connected to the server listing"), std::string::npos);
}

// A listing that sends pings and never reads the answers is left, not buffered for without end.
TEST_F(ServerListing, AListingThatDoesNotReadIsLeft)
{
	ASSERT_TRUE(Start("")) << m_Server.GetOutput();
	ASSERT_TRUE(m_Listing.Accept(10s));
	ASSERT_TRUE(m_Server.WaitForOutput("Connected to the server listing")) << m_Server.GetOutput();
	// 64 MiB of pings in all, far beyond what the sockets between the two can hold: the send that
	// fails is the server leaving.
	const Bytes Ping(60 * 1024, 'p');
	bool bLeft = false;
	for (int i = 0; i < 1100 && !bLeft; i++)
		bLeft = !m_Listing.SendFrame(0x9, Ping);
	EXPECT_TRUE(bLeft);
	EXPECT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
}

// The announcer alone, on a clock that the test moves: its retries and its connection's time-out
// come when the test advances the clock. A thread pulses it as the frame would.
class ServerListingOnAManualClock : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(m_Settings.Set("serverbrowser", "true"));
		ASSERT_TRUE(m_Settings.Set("serverlistingurl", ("127.0.0.1:" + std::to_string(m_Listing.GetPort())).c_str()));
		m_Pump = std::thread([this] {
			while (!m_bStop)
			{
				m_Announcer.Pulse();
				m_iPulses++;
				std::this_thread::sleep_for(1ms);
			}
		});
	}
	void TearDown() override
	{
		m_bStop = true;
		if (m_Pump.joinable())
			m_Pump.join();
		m_Announcer.Stop();
	}

	// Returns once the announcer has had two whole pulses: what the clock's new time brings is done.
	void Settle()
	{
		const size_t iFrom = m_iPulses;
		const auto End = std::chrono::steady_clock::now() + 15s;
		while (m_iPulses < iFrom + 2 && std::chrono::steady_clock::now() < End)
			std::this_thread::sleep_for(1ms);
		ASSERT_GE(m_iPulses, iFrom + 2);
	}
	// Whether the log has had the line since the last look, within 15 s.
	bool WaitForLog(const std::string& strLine)
	{
		const auto End = std::chrono::steady_clock::now() + 15s;
		for (;;)
		{
			m_strLog += m_Log.Take();
			const size_t iAt = m_strLog.find(strLine);
			if (iAt != std::string::npos)
			{
				m_strLog.erase(0, iAt + strLine.size());
				return true;
			}
			if (std::chrono::steady_clock::now() >= End)
				return false;
			std::this_thread::sleep_for(1ms);
		}
	}
	bool LogHas(const std::string& strLine)
	{
		m_strLog += m_Log.Take();
		return m_strLog.find(strLine) != std::string::npos;
	}

	Talvex3D::Testing::CLogCapture m_Log;
	std::string m_strLog;
	Talvex3D::CServerSettings m_Settings;
	Talvex3D::CServerIdentity m_Identity{m_Settings};
	Talvex3D::CClientRegistry m_Clients;
	Talvex3D::CManualClock m_Clock;
	CFakeListingService m_Listing;
	Talvex3D::CMasterlistAnnouncer m_Announcer{m_Settings, m_Identity, m_Clients, m_Clock};
	std::thread m_Pump;
	std::atomic<bool> m_bStop = false;
	std::atomic<size_t> m_iPulses = 0;
};

// After the listing goes away the announcer tries again five seconds later, not before.
TEST_F(ServerListingOnAManualClock, ComesBackFiveSecondsAfterTheListingWentAway)
{
	ASSERT_TRUE(m_Listing.Accept(10s));
	const std::optional<Bytes> Announcement = m_Listing.ReadMessage();
	ASSERT_TRUE(Announcement);
	ASSERT_TRUE(WaitForLog("Connected to the server listing"));

	m_Listing.CloseConnection();
	ASSERT_TRUE(WaitForLog("Disconnected from server listing"));
	// The pulse that logged it has ended, and with it the time of the next try set.
	Settle();
	m_Clock.Advance(Talvex3D::CMasterlistAnnouncer::RETRY_MS - 1);
	Settle();
	EXPECT_FALSE(LogHas("Connecting to the server listing"));
	m_Clock.Advance(1);
	ASSERT_TRUE(m_Listing.Accept(10s));
	EXPECT_EQ(m_Listing.ReadMessage(), Announcement);
}

// A listing that takes the connection and never answers the upgrade is left after ten seconds.
TEST_F(ServerListingOnAManualClock, AListingThatNeverAnswersIsLeftAfterItsTimeOut)
{
	// Its connection has come (so the time-out runs from the clock's start).
	ASSERT_TRUE(m_Listing.WaitForPending(10s));
	m_Clock.Advance(Talvex3D::CWebSocketClient::CONNECT_TIMEOUT_MS);
	Settle();
	EXPECT_FALSE(LogHas("Failed to connect to the server listing"));
	m_Clock.Advance(1);
	EXPECT_TRUE(WaitForLog("Failed to connect to the server listing")) << m_strLog;
}

} // namespace
