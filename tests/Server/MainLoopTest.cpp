// The frame of the main loop, driven in-process: which clients are managed, when console lines
// run, and where a stop takes effect.

#include <Server/RovikServer.h>

#include <Engine/Context.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

class CRecordingServer : public CRovikServer
{
  public:
	using CRovikServer::CRovikServer;

	void ManageElements(CNetMachine* pClient) override
	{
		m_Log.push_back("manage " + std::to_string(pClient->GetIndex()));
		CRovikServer::ManageElements(pClient);
	}

	void OnProcess(const FrameTimeInfo* pFrame) override
	{
		m_Log.push_back("process");
		EXPECT_LE(pFrame->m_dFrameTime, CFrameClock::MAX_FRAME_TIME);
		if (++m_iFrames == m_iStopAfter)
			QueueConsoleLine("quit");
		CRovikServer::OnProcess(pFrame);
	}

	std::vector<std::string> m_Log;
	int m_iFrames = 0;
	int m_iStopAfter = 2;
};

} // namespace

TEST(MainLoopTest, FramesManageJoinedClientsAndStopAfterTheConsoleQuit)
{
	Context TestContext;
	CRecordingServer Server(&TestContext);
	for (int iSlot : {3, 7, 200})
	{
		Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(Server.NewMachine(Server.GetElementManager()));
		pClient->SetJoined(iSlot != 7);
		ASSERT_TRUE(Server.GetNetMachines().SetMachine(iSlot, pClient));
	}

	testing::internal::CaptureStdout();
	Server.QueueConsoleLine("nosuchcommand");
	Server.MainLoop();
	std::string strLog = testing::internal::GetCapturedStdout();

	// Two whole frames; "quit", queued by the second, runs after it, and the third frame returns
	// at its stop check before any client is managed.
	const std::vector<std::string> Expected = {"manage 3", "manage 200", "process",
	                                           "manage 3", "manage 200", "process"};
	EXPECT_EQ(Server.m_Log, Expected);
	EXPECT_TRUE(Server.m_bShutdown);
	EXPECT_NE(strLog.find("'nosuchcommand' is not recognized"), std::string::npos) << strLog;
}

TEST(MainLoopTest, AStopRequestedBeforeTheLoopEndsItAtOnce)
{
	Context TestContext;
	CRecordingServer Server(&TestContext);
	Server.RequestStop();
	Server.MainLoop();
	EXPECT_TRUE(Server.m_Log.empty());
}
