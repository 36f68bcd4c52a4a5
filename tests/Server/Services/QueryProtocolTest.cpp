#include "../RunningServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>

using namespace std::chrono_literals;

namespace
{

using Bytes = std::vector<uint8_t>;

// A query tool: one UDP socket on 127.0.0.1.
class CQuerySocket
{
  public:
	explicit CQuerySocket(unsigned short usServerPort)
	{
		m_iSocket = socket(AF_INET, SOCK_DGRAM, 0);
		m_Server.sin_family = AF_INET;
		m_Server.sin_port = htons(usServerPort);
		m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	}
	~CQuerySocket()
	{
		close(m_iSocket);
	}
	void Send(const Bytes& Datagram)
	{
		sendto(m_iSocket, Datagram.data(), Datagram.size(), 0, reinterpret_cast<sockaddr*>(&m_Server),
		       sizeof(m_Server));
	}
	std::optional<Bytes> Receive(std::chrono::milliseconds Timeout = 3s)
	{
		timeval Value = {static_cast<time_t>(Timeout.count() / 1000),
		                 static_cast<suseconds_t>((Timeout.count() % 1000) * 1000)};
		setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &Value, sizeof(Value));
		Bytes Buffer(65536);
		ssize_t iRead = recv(m_iSocket, Buffer.data(), Buffer.size(), 0);
		if (iRead < 0)
			return std::nullopt;
		Buffer.resize(size_t(iRead));
		return Buffer;
	}
	std::optional<Bytes> Ask(const Bytes& Request)
	{
		Send(Request);
		return Receive();
	}

  private:
	int m_iSocket;
	sockaddr_in m_Server = {};
};

const Bytes HEAD = {0xFF, 0xFF, 'B', 'G', 'P', 0x00, 0x01};

Bytes Request(std::initializer_list<uint8_t> Rest)
{
	Bytes Datagram = HEAD;
	Datagram.insert(Datagram.end(), Rest);
	return Datagram;
}

Bytes Text(const std::string& strText)
{
	Bytes Out;
	Out.push_back(uint8_t(strText.size() + 1));
	for (char c : strText)
		Out.push_back(uint8_t(c));
	Out.push_back(0);
	return Out;
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
	Bytes Out;
	for (const Bytes& Part : Parts)
		Out.insert(Out.end(), Part.begin(), Part.end());
	return Out;
}

class QueryProtocol : public RunningServer
{
  protected:
	// Queries are answered once the server's services have started, after the port opened.
	bool Start(const std::string& strBody = "")
	{
		return StartServer(strBody) && m_Server.WaitForOutput("Resources loaded");
	}
};

TEST_F(QueryProtocol, RepliesAreByteExact)
{
	ASSERT_TRUE(Start("<servername>Test</servername><gamemode>Mode</gamemode><password>pw</password>"
	                  "<rule name=\"a\" value=\"b\" />"))
	    << m_Server.GetOutput();
	TestClient::CGameClient Client;
	TestClient::tHandshake Handshake;
	Handshake.m_strNick = "Ann";
	Handshake.m_strPassword = "pw";
	ASSERT_TRUE(Admit(Client, Handshake) && Join(Client));

	CQuerySocket Query(m_usPort);
	// Everything: information (all bits, echoed as 0x7F), the reserved byte, players with both
	// fields (and the extra byte that player flag bit 6 announces), rules.
	const Bytes Everything = Concat({{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 0x0F, 0x7F},
	                                 Text("Morvane"),
	                                 {5},
	                                 Text("Test"),
	                                 Text("Mode"),
	                                 Text(""),
	                                 {1, 32},
	                                 {0},
	                                 {1, 3, 0},
	                                 Text("Ann"),
	                                 {2},
	                                 Text("Version"),
	                                 Text("1.5.6"),
	                                 Text("a"),
	                                 Text("b")});
	// The cache is rebuilt every frame: wait for the joined player to show.
	std::optional<Bytes> Reply;
	for (int i = 0; i < 50 && Reply != Everything; i++)
		Reply = Query.Ask(Request({1, 0x0F, 0xFF, 0x00, 0x43, 0x99}));
	EXPECT_EQ(Reply, Everything);

	struct tCase
	{
		const char* m_szName;
		Bytes m_Request;
		std::optional<Bytes> m_Reply; // none: dropped
	};
	const tCase rgCases[] = {
	    {"another type gets the head", Request({2}), Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 128}},
	    {"no request flags", Request({1, 0}), Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 0}},
	    {"flags above 15 are cleared", Request({1, 0xF0}), Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 0}},
	    {"password indicator and counts", Request({1, 1, 0x62}),
	     Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 1, 0x62, 5, 1, 32}},
	    {"player indexes only", Request({1, 2, 1}), Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 2, 1, 1, 0}},
	    {"just the marker", Bytes{0xFF, 0xFF}, std::nullopt},
	    {"wrong magic", Bytes{0xFF, 0xFF, 'B', 'G', 'Q', 0, 1, 2}, std::nullopt},
	    {"wrong version", Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 2, 2}, std::nullopt},
	    {"no type", HEAD, std::nullopt},
	    {"information flags missing", Request({1, 1}), std::nullopt},
	    {"player flags missing", Request({1, 2}), std::nullopt},
	    {"the byte after player flag bit 6 missing", Request({1, 2, 0x40}), std::nullopt},
	};
	for (const tCase& Case : rgCases)
	{
		Query.Send(Case.m_Request);
		// A dropped request is told apart by the answer to the next one.
		if (!Case.m_Reply)
			Query.Send(Request({7}));
		std::optional<Bytes> Got = Query.Receive();
		EXPECT_EQ(Got, Case.m_Reply ? *Case.m_Reply : (Bytes{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 128})) << Case.m_szName;
	}
	// The game port still serves game clients.
	EXPECT_FALSE(Client.m_bDisconnected);
}

TEST_F(QueryProtocol, TheReplyFollowsTheServer)
{
	m_Server.WriteFile("resources/rules/meta.xml",
	                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	m_Server.WriteFile("resources/rules/main.lua", "addCommandHandler('change', function()\n"
	                                               "  server.name = 'Renamed'\n"
	                                               "  server.setRule('a', 'c')\n"
	                                               "  server.setRule('z', 'new')\n"
	                                               "end)\n");
	ASSERT_TRUE(Start("<servername>Test</servername><rule name=\"a\" value=\"b\" />"
	                  "<resources><resource src=\"rules\" /></resources>"))
	    << m_Server.GetOutput();
	TestClient::CGameClient Ann, Bob;
	ASSERT_TRUE(AdmitAndJoin(Ann, "Ann") && AdmitAndJoin(Bob, "Bob"));

	// The server name and player count, the players' names, the rules.
	CQuerySocket Query(m_usPort);
	const Bytes Ask = Request({1, 0x0B, 0x24, 0x02});
	auto Reply = [](const char* szName, uint8_t ucPlayers, std::initializer_list<const char*> Names,
	                std::initializer_list<const char*> Rules) {
		Bytes Out = Concat({{0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 1, 0x0B, 0x24}, Text(szName), {ucPlayers}});
		Out.push_back(uint8_t(Names.size()));
		if (Names.size() != 0)
			Out.push_back(2);
		for (const char* szPlayer : Names)
			Out = Concat({Out, Text(szPlayer)});
		Out.push_back(uint8_t(Rules.size() / 2));
		for (const char* szText : Rules)
			Out = Concat({Out, Text(szText)});
		return Out;
	};
	auto WaitFor = [&](const Bytes& Expected) {
		std::optional<Bytes> Got;
		for (int i = 0; i < 50 && Got != Expected; i++)
		{
			std::this_thread::sleep_for(20ms);
			Got = Query.Ask(Ask);
		}
		return Got == Expected;
	};
	EXPECT_TRUE(WaitFor(Reply("Test", 2, {"Ann", "Bob"}, {"Version", "1.5.6", "a", "b"})));

	// A player leaves, a script renames the server, changes one rule and adds another.
	Ann.Disconnect(0);
	Bob.Send(7, TestClient::CBytes().U32(6).Text("change").U32(0));
	EXPECT_TRUE(WaitFor(Reply("Renamed", 1, {"Bob"}, {"Version", "1.5.6", "a", "c", "z", "new"})))
	    << m_Server.GetOutput();
}

TEST_F(QueryProtocol, RepliesFitOneDatagram)
{
	std::string strRules;
	for (int i = 0; i < 300; i++)
		strRules += "<rule name=\"rule" + std::to_string(i) + "\" value=\"" + std::string(300, 'v') + "\" />";
	ASSERT_TRUE(Start(strRules)) << m_Server.GetOutput();
	CQuerySocket Query(m_usPort);
	std::optional<Bytes> Reply = Query.Ask(Request({1, 8}));
	ASSERT_TRUE(Reply);
	EXPECT_LE(Reply->size(), 1400u);
	// Head, game id, flags, count; then whole rules only, as many as the count says.
	ASSERT_GE(Reply->size(), 11u);
	const size_t iCount = (*Reply)[10];
	EXPECT_GT(iCount, 0u);
	size_t iAt = 11;
	for (size_t i = 0; i < iCount * 2; i++)
	{
		ASSERT_LT(iAt, Reply->size());
		const size_t iLength = (*Reply)[iAt];
		iAt += 1 + iLength;
		ASSERT_LE(iAt, Reply->size());
		EXPECT_EQ((*Reply)[iAt - 1], 0);
		if (i == 3)
		{
			// The first configured rule (after "Version"): its value cut to 254 bytes.
			EXPECT_EQ(iLength, 255u);
		}
	}
	EXPECT_EQ(iAt, Reply->size());
}

TEST_F(QueryProtocol, OneAddressIsHeldToItsRate)
{
	ASSERT_TRUE(Start()) << m_Server.GetOutput();
	CQuerySocket Query(m_usPort);
	const auto Start = std::chrono::steady_clock::now();
	for (int i = 0; i < 300; i++)
		Query.Send(Request({2}));
	// The burst may take a loaded server a while; after it, a pause ends the count.
	int iReplies = 0;
	while (Query.Receive(iReplies < 20 ? 5s : 300ms))
		iReplies++;
	const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	// A burst of 20, then 10 a second.
	EXPECT_GE(iReplies, 20);
	EXPECT_LE(iReplies, 20 + int(10 * dSeconds) + 2);
}

// The datagrams starting FF FF that reach a game client's host, which sees every datagram first.
std::atomic<int> g_iQueryReplies = 0;
int CountQueryReplies(ENetHost* pHost, ENetEvent*)
{
	if (pHost->receivedDataLength < 2 || pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
		return 0;
	g_iQueryReplies++;
	return 1;
}

TEST_F(QueryProtocol, ServerQueryFalseTurnsQueriesOff)
{
	ASSERT_TRUE(Start("<serverquery>false</serverquery>")) << m_Server.GetOutput();
	// Queries, then a connection request, from one socket: the network thread takes a sender's
	// datagrams in order, so any reply to the queries would come before the connection's answer.
	ENetHost* pHost = enet_host_create(nullptr, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
	ASSERT_NE(pHost, nullptr);
	enet_host_compress_with_range_coder(pHost);
	pHost->intercept = CountQueryReplies;
	g_iQueryReplies = 0;
	ENetAddress Server;
	enet_address_set_host_ip(&Server, "127.0.0.1");
	Server.port = m_usPort;
	for (const Bytes& Query : {Request({2}), Request({1, 0})})
	{
		ENetBuffer Buffer = {const_cast<uint8_t*>(Query.data()), Query.size()};
		ASSERT_EQ(enet_socket_send(pHost->socket, &Server, &Buffer, 1), int(Query.size()));
	}
	ASSERT_NE(enet_host_connect(pHost, &Server, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0), nullptr);
	bool bConnected = false;
	ENetEvent Event;
	const auto End = std::chrono::steady_clock::now() + 15s;
	while (!bConnected && std::chrono::steady_clock::now() < End)
		bConnected = enet_host_service(pHost, &Event, 10) > 0 && Event.type == ENET_EVENT_TYPE_CONNECT;
	EXPECT_TRUE(bConnected);
	EXPECT_EQ(g_iQueryReplies, 0);
	enet_host_destroy(pHost);
}

} // namespace
