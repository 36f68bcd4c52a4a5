// Admission's join deadline on a clock the test moves: real game clients of the game server in
// this process, the refusals they receive and the lines the server logs, and no waiting for the
// deadline itself.
#include "../../Engine/LogCapture.h"
#include "../../Network/LocalPorts.h"
#include "../ClockedServer.h"

#include <Server/Services/HttpFileService.h>

#include <limits>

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
	// The tick of the address's last progress on the file server (the largest while an answer is
	// under way).
	uint64_t LastProgress(const char* szAddress)
	{
		return Locked([&] {
			auto* pFiles = dynamic_cast<CHttpFileService*>(m_pServer->GetFrame().Get("http server"));
			return pFiles->GetDownloads().GetLastProgress(szAddress, std::numeric_limits<uint64_t>::max());
		});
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

TEST_F(JoinDeadlineTest, JoiningClientsThatFetchNoFilesLoseTheirSlotLongBeforeTheJoinDeadline)
{
	WriteFile("resources/demo/meta.xml", "<meta><file src=\"abc\" type=\"client\" /></meta>");
	WriteFile("resources/demo/abc", "the client file");
	// The file "abc" in the download tree, under the hash of its name.
	const std::string strFile = "/resources/demo/BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
	const std::string strPort = std::to_string(TestNet::FreeTcpPort());
	// Without progress a joining client goes after a quarter of the join deadline: 1.5 seconds.
	ASSERT_TRUE(StartServer({{"httpserver", "true"}, {"httpport", strPort}, {"jointimeout", "6"}}, {"demo"}));

	// Both pass the file check; a second later only the second one's address fetches a file.
	CGameClient idle, loading("127.0.0.2");
	ASSERT_TRUE(Admit(idle, "Idle"));
	ASSERT_TRUE(Admit(loading, "Loading"));
	m_Clock.Advance(1000);
	ASSERT_EQ(TestNet::CurlGet(uint16_t(std::stoi(strPort)), strFile, "--interface 127.0.0.2").m_iStatus, 200);
	// The file server stamps the end of its answer (the clock stands still until then).
	ASSERT_TRUE(loading.WaitFor([&] { return LastProgress("127.0.0.2") == m_Clock.GetTicks(); }));

	m_Clock.Advance(499);
	DropLateJoiners();
	EXPECT_EQ(PlayerCount(), 2u);
	m_Clock.Advance(1);
	// Long before its 6 seconds are up.
	ASSERT_TRUE(idle.WaitFor([&] {
		loading.Service();
		return idle.m_bDisconnected;
	}));
	EXPECT_EQ(idle.m_uiReason, 5u);
	EXPECT_NE(m_Log.Take().find("CONNECT: Idle revoked connection [JOIN TIMEOUT]"), std::string::npos);

	// Once its fetching has stopped, the loading client goes too, 1.5 seconds after its last file.
	m_Clock.Advance(999);
	DropLateJoiners();
	EXPECT_EQ(m_Log.Take().find("CONNECT: Loading revoked"), std::string::npos);
	m_Clock.Advance(1);
	ASSERT_TRUE(loading.WaitForDisconnect());
	EXPECT_EQ(loading.m_uiReason, 5u);
	EXPECT_NE(m_Log.Take().find("CONNECT: Loading revoked connection [JOIN TIMEOUT]"), std::string::npos);
}
