/*
 * Checks the console commands start, stop, stopall, restart and refresh. SetUp swaps in a manager
 * that records each state change it would send to clients, registers the five handlers and routes
 * their replies into m_Replies. It then scans two resources: game, whose Lua script handles
 * OnResourceStop, and idle, which has no script. Console runs one line as the server console and
 * returns the replies as "level text", where the expected lines read 3 for success and 5 for a
 * refusal.
 */
#include "ResourceFixture.h"
#include "ScriptingTestHelpers.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/ResourceCommands.h>

#include <gmock/gmock.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace
{

// Counts the state changes that the server would send to its clients.
class CRefreshingManager : public CResourceMgr
{
  public:
	using CResourceMgr::CResourceMgr;
	// Records the state the resource has at the moment of the call, so a restart that ends started
	// shows as "started".
	void RefreshResourceState(CResource* pResource) override
	{
		m_Refreshed.push_back(std::string(pResource->GetName()) + (pResource->IsStarted() ? " started" : " stopped"));
	}
	std::vector<std::string> m_Refreshed;
};

class ResourceCommands : public ResourceTest
{
  protected:
	void SetUp() override
	{
		ResourceTest::SetUp();
		// m_pManager takes ownership, and m_pRefreshing is only a typed view of the same object.
		m_pRefreshing = new CRefreshingManager(m_pContext.get());
		m_pManager.reset(m_pRefreshing);
		m_pManager->SetServerSide(true);
		AddVM("Lua");
		CCommandHandlers* pCommands = m_pManager->GetCommandHandlers();
		pCommands->AddCommandHandler(new CStartResourceCommandHandler(m_pManager.get()), "start");
		pCommands->AddCommandHandler(new CStopResourceCommandHandler(m_pManager.get()), "stop");
		pCommands->AddCommandHandler(new CStopAllResourcesCommandHandler(m_pManager.get()), "stopall");
		pCommands->AddCommandHandler(new CRestartResourceCommandHandler(m_pManager.get()), "restart");
		pCommands->AddCommandHandler(new CRefreshResourcesCommandHandler(m_pManager.get()), "refresh");
		pCommands->SetLogger(&m_Replies);

		WriteResource("resources/game", R"(<script src="main.lua" type="server" language="lua" />)",
		              {{"main.lua", "on OnResourceStop"}});
		WriteResource("resources/idle", "");
		m_pManager->RefreshResources(false);
	}

	void TearDown() override
	{
		// Detaches m_Replies, which belongs to this class and is destroyed before the base class's
		// members, so the manager keeps no pointer to it.
		m_pManager->GetCommandHandlers()->SetLogger(nullptr);
		ResourceTest::TearDown();
	}

	// The replies to one console line, as "level text".
	std::vector<std::string> Console(const char* szLine)
	{
		m_Replies.m_Lines.clear();
		// true runs the line as the server console. The last test shows that false is refused.
		EXPECT_TRUE(m_pManager->GetCommandHandlers()->ConsoleCommand(szLine, nullptr, true)) << szLine;
		std::vector<std::string> Replies;
		for (const auto& [eType, strText] : m_Replies.m_Lines)
			Replies.push_back(std::to_string(eType) + " " + strText);
		return Replies;
	}

	CRefreshingManager* m_pRefreshing = nullptr;
	CRecordingLogger m_Replies;
};

TEST_F(ResourceCommands, StartStopAndRestartReplyAndTellTheManager)
{
	EXPECT_THAT(Console("/start game"), ElementsAre("3 Started resource game"));
	EXPECT_TRUE(Find("game")->IsStarted());
	// The name is found in any letter case, and the reply echoes it as typed. A restart sends one
	// "started" refresh, not a stop followed by a start.
	EXPECT_THAT(Console("/restart GAME"), ElementsAre("3 Restarted resource GAME"));
	EXPECT_THAT(Console("/stop game"), ElementsAre("3 Stopped resource game"));
	EXPECT_FALSE(Find("game")->IsStarted());
	EXPECT_THAT(m_pRefreshing->m_Refreshed, ElementsAre("game started", "game started", "game stopped"));
	// Three collections, matching the three commands that changed game.
	EXPECT_EQ(m_Record.m_iCollections, 3);
}

TEST_F(ResourceCommands, RefusalsLeaveTheResourcesAlone)
{
	// "/start" alone reaches the handler with an empty name. "/stop  idle" keeps the second space
	// as part of the name, so nothing matches. None of these refusals sends a refresh.
	const struct
	{
		const char* m_szLine;
		const char* m_szReply;
	} Cases[] = {
	    {"/start", "5 Unable to find the resource !"},
	    {"/start nothing", "5 Unable to find the resource nothing!"},
	    {"/stop idle", "5 Failed to stop resource idle"},
	    {"/restart idle", "5 Failed to restart resource idle"},
	    {"/stop  idle", "5 Unable to find the resource  idle!"},
	};
	for (const auto& Case : Cases)
		EXPECT_THAT(Console(Case.m_szLine), ElementsAre(Case.m_szReply)) << Case.m_szLine;
	EXPECT_THAT(m_pRefreshing->m_Refreshed, IsEmpty());
	EXPECT_FALSE(Find("idle")->IsStarted());

	CStartResourceCommandHandler Start(m_pManager.get());
	m_Replies.m_Lines.clear();
	// Null arguments get their own reply, distinct from the one for the empty name of "/start".
	Start.Execute("start", nullptr, nullptr);
	EXPECT_THAT(m_Replies.m_Lines, ElementsAre(Pair(LOGTYPE_ERROR, "No resource specified!")));
}

TEST_F(ResourceCommands, StartOfARunningResourceFailsWithoutTouchingIt)
{
	Console("/start game");
	// Clears the runs of the first start, so an empty list shows that the second start ran
	// nothing.
	m_Record.m_Runs.clear();
	EXPECT_THAT(Console("/start game"), ElementsAre("5 Failed to start resource game"));
	EXPECT_TRUE(Find("game")->IsStarted());
	EXPECT_THAT(m_Record.m_Runs, IsEmpty());
}

TEST_F(ResourceCommands, FailuresOfTheResourceItselfAreReported)
{
	// "fail" makes the script fail while starting. stubborn's script prevents OnResourceStop,
	// which fails both stop and restart and leaves the resource started.
	WriteResource("resources/broken", R"(<script src="main.lua" type="server" language="lua" />)",
	              {{"main.lua", "fail"}});
	WriteResource("resources/stubborn", R"(<script src="main.lua" type="server" language="lua" />)",
	              {{"main.lua", "on OnResourceStop prevent"}});
	m_pManager->RefreshResources(false);
	EXPECT_THAT(Console("/start broken"), ElementsAre("5 Failed to start resource broken"));
	Console("/start stubborn");
	EXPECT_THAT(Console("/stop stubborn"), ElementsAre("5 Failed to stop resource stubborn"));
	EXPECT_TRUE(Find("stubborn")->IsStarted());
	EXPECT_THAT(Console("/restart stubborn"), ElementsAre("5 Failed to restart resource stubborn"));
	// Drops stubborn's handlers so that nothing refuses its stop once the test is over.
	m_pManager->GetEventHandlers()->RemoveHandlers(Find("stubborn"));
}

TEST_F(ResourceCommands, StopAllCountsTheStoppedResources)
{
	// Nothing is running yet, so the count is 0.
	EXPECT_THAT(Console("/stopall"), ElementsAre("3 Stopped 0 resources"));
	Console("/start game");
	EXPECT_THAT(Console("/stopall"), ElementsAre("3 Stopped 1 resources"));
	EXPECT_FALSE(Find("game")->IsStarted());
}

TEST_F(ResourceCommands, RefreshScansVerbosely)
{
	WriteResource("resources/fresh", "");
	// Clears the earlier log so that the lines checked come from /refresh alone.
	TakeLog();
	// The scan writes to the log, not to the console replies. The count of 3 is game, idle and
	// fresh.
	EXPECT_THAT(Console("/refresh"), IsEmpty());
	const std::vector<std::string> Log = TakeLog();
	EXPECT_THAT(Log, Contains("INFO Found new resource fresh"));
	EXPECT_THAT(Log, Contains("INFO 3 resources in the resource cache"));
}

TEST_F(ResourceCommands, ClientsAndScriptsCannotRunThem)
{
	EXPECT_FALSE(m_pManager->GetCommandHandlers()->ConsoleCommand("/start game", nullptr, false));
	EXPECT_FALSE(Find("game")->IsStarted());
}

} // namespace
