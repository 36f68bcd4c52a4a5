// The query handler built from the three parts it reads, with no server around it.

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <Multiplayer/NetMachine.h>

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

	CBrimwoldGameProtocolHandler Handler(Settings, Identity, Clients);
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
