// The frame of the main loop, driven in-process: which clients are managed, when console lines
// run, and where a stop takes effect.

#include "../../Engine/LogCapture.h"

#include <Server/Game/RovikServer.h>

#include <Engine/Context.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

// Records, in m_Log, each client the frame manages and each call to OnProcess, and ends the loop
// by queuing "quit" on the frame numbered m_iStopAfter.
class CRecordingServer : public CRovikServer
{
  public:
	using CRovikServer::CRovikServer;

	void ManageElements(CNetMachine* pClient) override
	{
		// The slot index is logged before the base call, so the log shows the order in which the
		// frame visits clients.
		m_Log.push_back("manage " + std::to_string(pClient->GetIndex()));
		CRovikServer::ManageElements(pClient);
	}

	void OnProcess(const FrameTimeInfo* pFrame) override
	{
		m_Log.push_back("process");
		// Every frame handed to the game must already be capped at the clock's MAX_FRAME_TIME.
		EXPECT_LE(pFrame->m_dFrameTime, CFrameClock::MAX_FRAME_TIME);
		// Pre-increment makes the first frame number 1: with m_iStopAfter at 2, the second frame
		// queues "quit", which only runs after that frame ends.
		if (++m_iFrames == m_iStopAfter)
			GetConsole().QueueLine("quit");
		CRovikServer::OnProcess(pFrame);
	}

	std::vector<std::string> m_Log;
	int m_iFrames = 0;
	// The frame on which "quit" is queued; CServiceServer lowers it to 1.
	int m_iStopAfter = 2;
};

} // namespace

TEST(MainLoopTest, FramesManageJoinedClientsAndStopAfterTheConsoleQuit)
{
	Context TestContext;
	CRecordingServer Server(&TestContext);
	// Slot 7 stays unjoined, so only 3 and 200 are expected in the log, in ascending slot order.
	for (int iSlot : {3, 7, 200})
	{
		Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(Server.NewMachine(Server.GetElementManager()));
		pClient->SetJoined(iSlot != 7);
		ASSERT_TRUE(Server.GetClients().GetNetMachines().SetMachine(iSlot, pClient));
	}

	Testing::CLogCapture Capture;
	// Queued before the loop, an unknown command is reported in the log but does not stop the
	// loop, since two frames still follow.
	Server.GetConsole().QueueLine("nosuchcommand");
	// Returns only after a stop request, here the "quit" that the second frame queued.
	Server.MainLoop();
	std::string strLog = Capture.Take();

	// Two whole frames; "quit", queued by the second, runs after it, and the third frame returns
	// at its stop check before any client is managed.
	const std::vector<std::string> Expected = {"manage 3", "manage 200", "process",
	                                           "manage 3", "manage 200", "process"};
	EXPECT_EQ(Server.m_Log, Expected);
	EXPECT_TRUE(Server.GetFrame().GetStop().IsRequested());
	EXPECT_NE(strLog.find("'nosuchcommand' is not recognized"), std::string::npos) << strLog;
}

TEST(MainLoopTest, AStopRequestedBeforeTheLoopEndsItAtOnce)
{
	Context TestContext;
	CRecordingServer Server(&TestContext);
	// A stop already requested makes the first stop check return before any OnProcess call, so the
	// log stays empty.
	Server.GetFrame().GetStop().Request();
	Server.MainLoop();
	EXPECT_TRUE(Server.m_Log.empty());
}

namespace
{

// Appends "start", "pulse" or "stop" plus its name to a log it shares with the other services, and
// reports the start result given at construction.
class CRecordingService : public CService
{
  public:
	// Log is held by reference: the tests declare it outside the server's block, so entries
	// written while the server ends can still be read afterwards.
	CRecordingService(const char* szName, std::vector<std::string>& Log, bool bStarts)
	    : m_szName(szName), m_Log(Log), m_bStarts(bStarts)
	{
	}
	const char* GetName() const override
	{
		return m_szName;
	}
	bool Start() override
	{
		m_Log.push_back(std::string("start ") + m_szName);
		// False makes StartServer fail, as the last service test shows.
		return m_bStarts;
	}
	void Pulse() override
	{
		m_Log.push_back(std::string("pulse ") + m_szName);
	}
	void Stop() override
	{
		m_Log.push_back(std::string("stop ") + m_szName);
	}

  private:
	const char* m_szName;
	std::vector<std::string>& m_Log;
	bool m_bStarts;
};

// Two services at the end of the frame list, after the game's per-frame work.
class CServiceServer : public CRecordingServer
{
  public:
	// Port 0 lets the system choose and the loopback address keeps the listener local; with
	// m_iStopAfter at 1, "quit" is queued during the first frame.
	CServiceServer(Context* pContext, std::vector<std::string>& Log, bool bSecondStarts)
	    : CRecordingServer(pContext), m_ServiceLog(Log)
	{
		GetFrame().Add(std::make_unique<CRecordingService>("first", Log, true));
		GetFrame().Add(std::make_unique<CRecordingService>("second", Log, bSecondStarts));
		SetSetting("port", "0");
		SetSetting("bindip", "127.0.0.1");
		// The file server's fixed port would collide with tests running beside this one.
		SetSetting("httpserver", "false");
		m_iStopAfter = 1;
	}

	void OnProcess(const FrameTimeInfo* pFrame) override
	{
		m_ServiceLog.push_back("process");
		CRecordingServer::OnProcess(pFrame);
	}

	std::vector<std::string>& m_ServiceLog;
};

} // namespace

TEST(MainLoopTest, ServicesStartInListOrderPulseEachFrameAndStopInReverse)
{
	Context TestContext;
	std::vector<std::string> Log;
	{
		CServiceServer Server(&TestContext, Log, true);
		Testing::CLogCapture Capture;
		ASSERT_TRUE(Server.StartServer());
		ASSERT_NE(Server.GetFrame().Get("second"), nullptr);
		EXPECT_STREQ(Server.GetFrame().Get("second")->GetName(), "second");
		EXPECT_NE(Server.GetFrame().Get("stop check"), nullptr);
		EXPECT_EQ(Server.GetFrame().Get("nosuchservice"), nullptr);
		Server.MainLoop();
		Capture.Take();
	}
	// The services pulse after the game's work of the frame; the frame after "quit" ends at its
	// stop check, before them.
	const std::vector<std::string> Expected = {"start first",  "start second", "process",   "pulse first",
	                                           "pulse second", "stop second",  "stop first"};
	EXPECT_EQ(Log, Expected);
}

TEST(MainLoopTest, AServiceThatFailsToStartFailsTheStartAndLaterServicesNeverStart)
{
	Context TestContext;
	std::vector<std::string> Log;
	{
		CServiceServer Server(&TestContext, Log, false);
		Server.GetFrame().Add(std::make_unique<CRecordingService>("third", Log, true));
		Testing::CLogCapture Capture;
		// A service whose Start fails is still stopped, after which the ones started before it
		// stop in reverse; "third" never starts.
		EXPECT_FALSE(Server.StartServer());
		Capture.Take();
	}
	const std::vector<std::string> Expected = {"start first", "start second", "stop second", "stop first"};
	EXPECT_EQ(Log, Expected);
}

TEST(MainLoopTest, TheResourceCountIsAWarningOnlyWhenAResourceFailed)
{
	const std::pair<std::vector<std::string>, const char*> Cases[] = {
	    {{}, "\033[32;1m0/0 Resources loaded, 0 failed\033[0;0m\n"},
	    {{"missing"}, "\033[33;1m0/1 Resources loaded, 1 failed\033[0;0m\n"},
	};
	for (const auto& [Names, szLine] : Cases)
	{
		Context TestContext;
		CRovikServer Server(&TestContext);
		Server.SetSetting("port", "0");
		Server.SetSetting("bindip", "127.0.0.1");
		Server.SetSetting("httpserver", "false");
		// StartServer consumes this list, which is empty afterwards whether or not a resource
		// loaded.
		Server.m_ResourcesToStart = Names;
		Testing::CLogCapture Capture;
		EXPECT_TRUE(Server.StartServer());
		std::string strLog = Capture.Take();
		// The whole line is matched, colour escape included, and the escape differs between no
		// failures and one.
		EXPECT_NE(strLog.find(szLine), std::string::npos) << strLog;
		EXPECT_TRUE(Server.m_ResourcesToStart.empty());
	}
}
