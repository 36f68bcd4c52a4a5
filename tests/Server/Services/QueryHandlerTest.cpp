// The query handler built from the three parts it reads, with no server around it.

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <Multiplayer/NetMachine.h>

#include <Network/NetSystem.h>
#include <Network/Packet.h>

#include <Engine/Clock.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

// Info (every field), players (index and name) and rules.
const std::vector<uint8_t> FULL_REQUEST = {0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 1, 0x0F, 0x7F, 0, 3};

void AddText(std::vector<uint8_t>& Bytes, const std::string& strText)
{
	Bytes.push_back(uint8_t(strText.size() + 1));
	Bytes.insert(Bytes.end(), strText.begin(), strText.end());
	Bytes.push_back(0);
}

std::vector<uint8_t> ExpectedReply(const std::string& strName, uint8_t ucPlayers, const std::string& strPlayer)
{
	std::vector<uint8_t> Bytes = {0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 129, 3, 0x0F, 0x7F};
	AddText(Bytes, "Morvane");
	Bytes.push_back(5); // a password is set
	AddText(Bytes, strName);
	AddText(Bytes, "Race");
	AddText(Bytes, "");
	Bytes.insert(Bytes.end(), {ucPlayers, 20, 0, ucPlayers});
	if (ucPlayers != 0)
	{
		Bytes.insert(Bytes.end(), {3, 4});
		AddText(Bytes, strPlayer);
	}
	Bytes.push_back(1);
	AddText(Bytes, "Owner");
	AddText(Bytes, "me");
	return Bytes;
}

Strong<CNetMachine> MakeClient(const char* szName, bool bConsole)
{
	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(nullptr));
	pClient->SetName(szName);
	pClient->SetConsole(bConsole);
	return pClient;
}

} // namespace

TEST(QueryHandler, RepliesFromItsPartsAsOfTheLastFrame)
{
	CServerSettings Settings;
	ASSERT_TRUE(Settings.Set("maxplayers", "20"));
	CServerIdentity Identity(Settings);
	Identity.m_iGameId = 3;
	Identity.SetName("Alpha");
	Identity.SetGameMode("Race");
	Identity.SetRule("Owner", "me");
	ASSERT_TRUE(Identity.SetPassword("pw"));
	CClientRegistry Clients;
	Clients.SetConsoleClient(MakeClient("Console", true));
	Strong<CNetMachine> pBob = MakeClient("Bob", false);
	Clients.Add(4, pBob, 0);

	CBrimwoldGameProtocolHandler Handler(Settings, Identity, Clients, CClock::System());
	Handler.UpdateResponse();
	std::vector<uint8_t> Reply;
	ASSERT_TRUE(Handler.BuildReply(FULL_REQUEST.data(), FULL_REQUEST.size(), Reply));
	// The console client is no player.
	EXPECT_EQ(Reply, ExpectedReply("Alpha", 1, "Bob"));

	// Changes show once the frame has rebuilt the cache, not before.
	Identity.SetName("Beta");
	Clients.Remove(pBob);
	ASSERT_TRUE(Handler.BuildReply(FULL_REQUEST.data(), FULL_REQUEST.size(), Reply));
	EXPECT_EQ(Reply, ExpectedReply("Alpha", 1, "Bob"));
	Handler.UpdateResponse();
	ASSERT_TRUE(Handler.BuildReply(FULL_REQUEST.data(), FULL_REQUEST.size(), Reply));
	EXPECT_EQ(Reply, ExpectedReply("Beta", 0, ""));
}

namespace
{

// A datagram from one sender as the network thread hands it over; the replies are counted.
class CCountingSocket : public CNetSocket
{
  public:
	const void* GetData(size_t& iSize) override
	{
		iSize = m_Request.size();
		return m_Request.data();
	}
	bool Send(Packet*) override
	{
		m_iSent++;
		return true;
	}
	void GetSender(uint32_t& uiAddress, uint16_t& usPort) override
	{
		uiAddress = m_uiAddress;
		usPort = 1;
	}

	std::vector<uint8_t> m_Request = {0xFF, 0xFF, 'B', 'G', 'P', 0, 1, 2};
	uint32_t m_uiAddress = 0x0100007F;
	size_t m_iSent = 0;
};

} // namespace

// Each sender gets a burst of 20 replies, then 10 a second of the clock the handler was handed.
TEST(QueryHandler, EachSenderIsHeldToItsRate)
{
	CServerSettings Settings;
	CServerIdentity Identity(Settings);
	CClientRegistry Clients;
	CManualClock Clock;
	CBrimwoldGameProtocolHandler Handler(Settings, Identity, Clients, Clock);
	Handler.SetEnabled(true);
	Handler.UpdateResponse();
	CCountingSocket Socket;
	auto Replies = [&](int iAsked) {
		const size_t iBefore = Socket.m_iSent;
		for (int i = 0; i < iAsked; i++)
			EXPECT_TRUE(Handler.ReceiveDatagram(&Socket));
		return Socket.m_iSent - iBefore;
	};
	EXPECT_EQ(Replies(300), 20u);
	// A tenth of a second brings one more, not before.
	Clock.Advance(50);
	EXPECT_EQ(Replies(10), 0u);
	Clock.Advance(50);
	EXPECT_EQ(Replies(10), 1u);
	Clock.Advance(1000);
	EXPECT_EQ(Replies(300), 10u);
	// Another sender has an allowance of its own.
	Socket.m_uiAddress = 0x0200007F;
	EXPECT_EQ(Replies(300), 20u);
	// A quiet sender's allowance fills up to the burst, no further.
	Clock.Advance(60 * 1000);
	Socket.m_uiAddress = 0x0100007F;
	EXPECT_EQ(Replies(300), 20u);
}
