#include "../RunningServer.h"
#include "FakeListingService.h"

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

	// The listing goes away: the server says so and comes back some seconds later.
	m_Listing.CloseConnection();
	EXPECT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
	ASSERT_TRUE(m_Listing.Accept(15s)) << m_Server.GetOutput();
	EXPECT_EQ(m_Listing.ReadMessage(), Announcement);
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

} // namespace
