// Admission's join deadline on a clock the test moves: real game clients of the game server in
// this process, the refusals they receive and the lines the server logs, and no waiting for the
// deadline itself.
#include "../../Engine/LogCapture.h"
#include "../ClockedServer.h"

using namespace Talvex3D;
using TestClient::CGameClient;
using TestClient::tHandshake;

namespace
{

class JoinDeadlineTest : public ClockedServer
{
  protected:
	// The frame's deadline step, run now between two frames.
	void DropLateJoiners()
	{
		Locked([&] { m_pServer->GetAdmission().DropLateJoiners(); });
	}
	uint64_t PlayerCount()
	{
		return Locked([&] { return m_pServer->GetClients().GetPlayerCount(); });
	}

	Testing::CLogCapture m_Log;
};

} // namespace

TEST_F(JoinDeadlineTest, ClientsThatNeverReportReadyLoseTheirSlotAtTheJoinDeadline)
{
	// Half a minute: the refusals come from the clock, well before they would come in real time.
	ASSERT_TRUE(StartServer({{"maxplayers", "4"}, {"jointimeout", "30"}}));
	// Three clients pass the file check and then say nothing more; a fourth joins at once.
	CGameClient stalled[3];
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(Admit(stalled[i], "Stalled" + std::to_string(i)));
	CGameClient player("127.0.0.2");
	ASSERT_TRUE(Join(player, "Player"));
	tHandshake late;
	late.m_strNick = "Late";
	CGameClient full;
	ASSERT_TRUE(full.Connect(m_pServer->GetSettings().m_usPort));
	full.Send(1, late.Build());
	ASSERT_TRUE(full.WaitForDisconnect());
	EXPECT_EQ(full.m_uiReason, 1u);

	// A millisecond before the deadline nobody goes.
	m_Clock.Advance(29999);
	DropLateJoiners();
	EXPECT_EQ(PlayerCount(), 4u);
	EXPECT_EQ(m_Log.Take().find("JOIN TIMEOUT"), std::string::npos);

	// At the deadline the frames refuse each stalled client, which is told why as any refused
	// client is; all are serviced meanwhile, so that none is dropped for not answering instead.
	m_Clock.Advance(1);
	auto allGone = [&] {
		for (CGameClient& client : stalled)
			client.Service();
		player.Service();
		return stalled[0].m_bDisconnected && stalled[1].m_bDisconnected && stalled[2].m_bDisconnected;
	};
	ASSERT_TRUE(stalled[0].WaitFor(allGone));
	const std::string strLog = m_Log.Take();
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(stalled[i].m_uiReason, 5u);
		EXPECT_NE(strLog.find("CONNECT: Stalled" + std::to_string(i) + " revoked connection [JOIN TIMEOUT]"),
		          std::string::npos)
		    << strLog;
	}
	EXPECT_FALSE(player.m_bDisconnected);
	EXPECT_EQ(strLog.find("CONNECT: Player revoked"), std::string::npos) << strLog;
	// Their slots are free again.
	ASSERT_TRUE(player.WaitFor([&] { return PlayerCount() == 1; }));
	CGameClient again;
	EXPECT_TRUE(Admit(again, "Late"));
}
