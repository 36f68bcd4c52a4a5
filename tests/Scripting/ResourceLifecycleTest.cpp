/*
 * Drives resource start, stop and restart through the fixture's test machines and checks the
 * effects: which scripts ran in which VM, how many environments are alive, which event handlers,
 * commands and timers are still registered, and the exact log lines. Each test builds the manager,
 * writes resources to disk, scans them and then calls Start, Stop or Restart. Calling TakeLog
 * between steps keeps each log expectation to the lines of one step. Further cases cover
 * dependency order and cycles, vetoed start and stop events, a stop handler that stops its own
 * resource, map loading through an overridden LoadMap, and resources packed as tar archives.
 */
#include "ResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/ElementChunk.h>

#include <gmock/gmock.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace
{

class ResourceLifecycle : public ResourceTest
{
  protected:
	// A resource with one server script of that language and source.
	void WriteScriptResource(const std::string& strName, const std::string& strSource, const std::string& strExtra = "",
	                         const char* szLanguage = "lua")
	{
		// The script is always called main.lua. strExtra follows the script element and is used
		// for dependency elements.
		WriteResource("resources/" + strName,
		              std::string("<script src=\"main.lua\" type=\"server\" language=\"") + szLanguage + "\" />" +
		                  strExtra,
		              {{"main.lua", strSource}});
	}

	// Rescans, then drops the scan's log lines, so the next TakeLog shows only the action under
	// test.
	CResource* Scan(const char* szName)
	{
		m_pManager->RefreshResources(false);
		TakeLog();
		return Find(szName);
	}

	size_t HandlerCount(const char* szEvent)
	{
		// Counts the handlers still registered for that event type, whichever resource owns them.
		return m_pManager->GetEventHandlers()->GetEventType(szEvent)->GetHandlerCount();
	}
};

// Each server script runs in the VM named for its language (lua to Lua, javascript to
// SpiderMonkey, squirrel to Squirrel), and the client script is skipped. The OnResourceStart line
// falls between the starting and started lines, so scripts run before the event fires.
TEST_F(ResourceLifecycle, StartRunsEachScriptInItsLanguageThenFiresTheEvent)
{
	MakeManager(true, true);
	AddVM("Squirrel");
	WriteResource("resources/game", R"(
		<script src="a.lua" type="server" language="lua" />
		<script src="b.js" type="server" language="javascript" />
		<script src="c.nut" type="server" language="squirrel" />
		<script src="client.lua" type="client" language="lua" />)",
	              {{"a.lua", "on OnResourceStart"}, {"b.js", "js"}, {"c.nut", "nut"}, {"client.lua", "client"}});
	CResource* pGame = Scan("game");
	ASSERT_NE(pGame, nullptr);
	EXPECT_FALSE(pGame->IsStarted());

	ASSERT_TRUE(pGame->Start());

	EXPECT_TRUE(pGame->IsStarted());
	EXPECT_FALSE(pGame->IsStarting());
	EXPECT_THAT(m_Record.m_Runs,
	            ElementsAre("Lua game /resources/game/a.lua: on OnResourceStart",
	                        "SpiderMonkey game /resources/game/b.js: js", "Squirrel game /resources/game/c.nut: nut"));
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 3);
	EXPECT_THAT(TakeLog(), ElementsAre("INFO START: Starting resource game...", "INFO game: OnResourceStart",
	                                   "INFO START: Resource game started."));

	ASSERT_TRUE(pGame->Stop(false));
	EXPECT_FALSE(pGame->IsStarted());
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0);
	EXPECT_THAT(TakeLog(), ElementsAre("INFO STOP: Stopping resource game...", "INFO STOP: Resource game stopped."));
	// A second stop returns false and logs a warning.
	EXPECT_FALSE(pGame->Stop(false));
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO STOP: Stopping resource game...", "WARN STOP: Resource game already stopped!"));
}

TEST_F(ResourceLifecycle, ClientSideManagerRunsTheClientScripts)
{
	// A client-side manager runs only the scripts of type client.
	MakeManager(false);
	WriteResource("resources/game", R"(<script src="s.lua" type="server" language="lua" />
		<script src="c.lua" type="client" language="lua" />)",
	              {{"s.lua", "server"}, {"c.lua", "client"}});
	ASSERT_TRUE(Scan("game")->Start());
	EXPECT_THAT(m_Record.m_Runs, ElementsAre("Lua game /resources/game/c.lua: client"));
}

// Until a JavaScript machine exists, a resource started with Lua alone must still count as
// started: otherwise it could start again over its running scripts and never stop.
TEST_F(ResourceLifecycle, LuaOnlyStartNeverStartsTwiceAndStops)
{
	MakeManager();
	WriteScriptResource("game", "on OnResourceStop\ncommand hello\ntimer");
	CResource* pGame = Scan("game");
	ASSERT_TRUE(pGame->Start());
	EXPECT_TRUE(pGame->IsStarted());

	// Starting a running resource returns false without running its script again or adding a
	// second handler.
	EXPECT_FALSE(pGame->Start());
	EXPECT_THAT(TakeLog(), Contains("WARN START: Resource game already running!"));
	EXPECT_EQ(m_Record.m_Runs.size(), 1u);
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 1);
	EXPECT_EQ(HandlerCount("OnResourceStop"), 1u);

	ASSERT_TRUE(pGame->Stop(false));
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0);
	EXPECT_EQ(HandlerCount("OnResourceStop"), 0u);
	// The stop event's boolean argument is false for a plain stop and true inside Restart.
	EXPECT_THAT(TakeLog(), ElementsAre("INFO STOP: Stopping resource game...", "INFO game: OnResourceStop false",
	                                   "INFO STOP: Resource game stopped."));
}

// With a SpiderMonkey VM registered, even a Lua-only resource takes an environment from each
// machine, so a refusal from either one fails the start.
TEST_F(ResourceLifecycle, WithBothMachinesStartedMeansHoldingBothEnvironments)
{
	MakeManager();
	CTestVM* pJS = AddVM("SpiderMonkey");
	pJS->m_bRefuse = true;
	WriteScriptResource("game", "on OnResourceStop");
	CResource* pGame = Scan("game");

	EXPECT_FALSE(pGame->Start());
	EXPECT_FALSE(pGame->IsStarted());
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0) << "the Lua environment made before the refusal is not leaked";
	EXPECT_EQ(HandlerCount("OnResourceStop"), 0u);
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO START: Starting resource game...", "ERROR START: Resource game failed to load!"));

	pJS->m_bRefuse = false;
	// Once the refusal is lifted the same resource starts, holding one environment per VM.
	ASSERT_TRUE(pGame->Start());
	EXPECT_TRUE(pGame->IsStarted());
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 2);
}

TEST_F(ResourceLifecycle, FailedScriptStopsTheResourceAgain)
{
	// Three ways a start fails: the script fails, the language is unknown, or the language has no
	// machine. The same resource folder is rewritten and rescanned for each case.
	const struct
	{
		const char* m_szSource;
		const char* m_szLanguage;
	} Cases[] = {
	    {"on OnResourceStop\nfail", "lua"},
	    {"on OnResourceStop", "python"},
	    {"on OnResourceStop", "javascript"}, // no JavaScript machine here
	};
	MakeManager();
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szLanguage);
		WriteScriptResource("game", Case.m_szSource, "", Case.m_szLanguage);
		CResource* pGame = Scan("game");
		EXPECT_FALSE(pGame->Start());
		EXPECT_FALSE(pGame->IsStarted());
		EXPECT_FALSE(pGame->IsStarting());
		EXPECT_EQ(m_Record.m_iLiveEnvironments, 0);
		const std::vector<std::string> Log = TakeLog();
		EXPECT_THAT(Log, Contains("ERROR START: Resource game failed to load!"));
		EXPECT_THAT(Log, Contains("INFO STOP: Resource game stopped."));
	}
}

TEST_F(ResourceLifecycle, PreventedStartFailsAndFiresTheStopEvent)
{
	MakeManager();
	// A vetoed start event is followed by the full stop sequence, including OnResourceStop, and
	// every handler of the resource is removed.
	WriteScriptResource("game", "on OnResourceStart prevent\non OnResourceStop");
	CResource* pGame = Scan("game");

	EXPECT_FALSE(pGame->Start());
	EXPECT_FALSE(pGame->IsStarted());
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO START: Starting resource game...", "INFO game: OnResourceStart",
	                        "ERROR START: Resource game failed to load!", "INFO STOP: Stopping resource game...",
	                        "INFO game: OnResourceStop false", "INFO STOP: Resource game stopped."));
	EXPECT_EQ(HandlerCount("OnResourceStart"), 0u);
}

TEST_F(ResourceLifecycle, PreventedStopKeepsTheResourceRunning)
{
	MakeManager();
	WriteScriptResource("game", "on OnResourceStop prevent");
	CResource* pGame = Scan("game");
	ASSERT_TRUE(pGame->Start());
	TakeLog();

	// A veto on the stop event leaves the resource started with its handlers in place.
	EXPECT_FALSE(pGame->Stop(false));
	EXPECT_TRUE(pGame->IsStarted());
	EXPECT_EQ(HandlerCount("OnResourceStop"), 1u);
	EXPECT_THAT(TakeLog(), ElementsAre("INFO STOP: Stopping resource game...", "INFO game: OnResourceStop false",
	                                   "ERROR STOP: Resource game failed to stop!"));
	// Still vetoing at the manager's end: its destruction then releases what the resource holds.
}

TEST_F(ResourceLifecycle, StopHandlerStoppingItsOwnResourceDoesNotRecurse)
{
	MakeManager();
	WriteScriptResource("game", "");
	CResource* pGame = Scan("game");
	ASSERT_TRUE(pGame->Start());
	// This handler is attached directly to the manager's stop event, owned by game. Its action
	// stops game again while the stop is already under way.
	auto* pSelfStop = new CLoggingFunction("self stop", false);
	pSelfStop->m_Action = [pGame] { EXPECT_FALSE(pGame->Stop(false)); };
	m_pManager->GetResourceStopEvent()->AddHandler(new EventHandlers::CScriptEventHandler(pGame, nullptr, pSelfStop));
	// The test drops its own reference; pSelfStop is not touched afterwards.
	pSelfStop->Release();
	TakeLog();

	EXPECT_TRUE(pGame->Stop(false));
	// The nested Stop logs its own Stopping line, then warns and returns false, while the outer
	// stop completes.
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO STOP: Stopping resource game...", "INFO self stop false",
	                        "INFO STOP: Stopping resource game...", "WARN STOP: Resource game already stopping!",
	                        "INFO STOP: Resource game stopped."));
}

TEST_F(ResourceLifecycle, RestartStopsWithRestartingThenStarts)
{
	MakeManager();
	WriteScriptResource("game", "on OnResourceStop");
	CResource* pGame = Scan("game");
	// Restart of a resource that is not started logs only the restarting line and returns false.
	EXPECT_FALSE(pGame->Restart());
	EXPECT_THAT(TakeLog(), ElementsAre("INFO RESTART: Restarting resource game..."));
	ASSERT_TRUE(pGame->Start());
	TakeLog();

	EXPECT_TRUE(pGame->Restart());
	EXPECT_TRUE(pGame->IsStarted());
	// A second run of the script re-registers its handler, so the count is back to one after the
	// stop removed it.
	EXPECT_EQ(m_Record.m_Runs.size(), 2u);
	EXPECT_EQ(HandlerCount("OnResourceStop"), 1u);
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO RESTART: Restarting resource game...", "INFO STOP: Stopping resource game...",
	                        "INFO game: OnResourceStop true", "INFO STOP: Resource game stopped.",
	                        "INFO START: Starting resource game...", "INFO START: Resource game started."));
}

TEST_F(ResourceLifecycle, DependenciesStartFirstAndCyclesArePassedOver)
{
	MakeManager();
	// Here a needs b, and b needs a and c. c is started first to show that a running dependency is
	// not started again.
	WriteScriptResource("a", "a", R"(<dependency src="b" />)");
	WriteScriptResource("b", "b", R"(<dependency src="a" /><dependency src="c" />)");
	WriteScriptResource("c", "c");
	m_pManager->RefreshResources(false);
	ASSERT_TRUE(Find("c")->Start());
	m_Record.m_Runs.clear();
	TakeLog();

	ASSERT_TRUE(Find("a")->Start());

	EXPECT_TRUE(Find("b")->IsStarted());
	// b's script runs before a's, the cycle from b back to a is passed over, and c produces no
	// start lines.
	EXPECT_THAT(m_Record.m_Runs, ElementsAre("Lua b /resources/b/main.lua: b", "Lua a /resources/a/main.lua: a"));
	EXPECT_THAT(TakeLog(), ElementsAre("INFO START: Starting resource a...", "INFO START: Starting resource b...",
	                                   "INFO START: Resource b started.", "INFO START: Resource a started."));
}

TEST_F(ResourceLifecycle, FailingDependencyFailsTheStartBeforeAnyScript)
{
	MakeManager();
	WriteScriptResource("a", "a", R"(<dependency src="b" />)");
	WriteScriptResource("b", "fail");
	m_pManager->RefreshResources(false);
	TakeLog();

	// b's script fails, so a's script never runs, a is not left half-started, and b's environment
	// is released as well.
	EXPECT_FALSE(Find("a")->Start());
	EXPECT_FALSE(Find("a")->IsStarting());
	EXPECT_THAT(m_Record.m_Runs, ElementsAre("Lua b /resources/b/main.lua: fail"));
	EXPECT_THAT(TakeLog(), Contains("ERROR START: Failed to start dependant resources for a!"));
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0);
}

TEST_F(ResourceLifecycle, StopRemovesOnlyItsOwnHandlersCommandsAndTimers)
{
	MakeManager();
	// Two resources each register a handler, a command and a timer; stopping a must remove only
	// its own.
	WriteScriptResource("a", "on OnResourceStart\ncommand cmd_a\ntimer");
	WriteScriptResource("b", "on OnResourceStart\ncommand cmd_b\ntimer");
	m_pManager->RefreshResources(false);
	ASSERT_TRUE(Find("a")->Start());
	ASSERT_TRUE(Find("b")->Start());
	EXPECT_EQ(HandlerCount("OnResourceStart"), 2u);
	EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 2u);

	ASSERT_TRUE(Find("a")->Stop(false));

	EXPECT_EQ(HandlerCount("OnResourceStart"), 1u);
	EXPECT_EQ(m_pManager->GetCommandHandlers()->GetCommandHandler("cmd_a"), nullptr);
	EXPECT_NE(m_pManager->GetCommandHandlers()->GetCommandHandler("cmd_b"), nullptr);
	EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 1u);
}

// Records the maps handed to it; refuses those whose root is named "refuse".
class CMapManager : public CResourceMgr
{
  public:
	using CResourceMgr::CResourceMgr;
	bool LoadMap(const CElementChunk* pMap, CResource* pResource) override
	{
		// Records "resource:root element name". Returns false only when the root element is named
		// refuse.
		m_Maps.push_back(std::string(pResource->GetName()) + ":" + pMap->GetName());
		return strcmp(pMap->GetName(), "refuse") != 0;
	}
	std::vector<std::string> m_Maps;
};

TEST_F(ResourceLifecycle, MapsGoToTheManagerAndCanFailTheStart)
{
	// The manager is replaced with the recording subclass and set up by hand, the way MakeManager
	// would.
	auto* pManager = new CMapManager(m_pContext.get());
	m_pManager.reset(pManager);
	m_pManager->SetServerSide(true);
	AddVM("Lua");
	WriteResource("resources/good", R"(<map src="a.xml" type="server" /><map src="b.xml" type="server" />)",
	              {{"a.xml", "<first />"}, {"b.xml", "<second />"}});
	WriteResource("resources/refused", R"(<map src="a.xml" type="server" />)", {{"a.xml", "<refuse />"}});
	WriteResource("resources/broken", R"(<map src="a.xml" type="server" />)", {{"a.xml", "not xml"}});
	m_pManager->RefreshResources(false);

	EXPECT_TRUE(Find("good")->Start());
	EXPECT_FALSE(Find("refused")->Start());
	EXPECT_FALSE(Find("broken")->Start());
	// The unparseable map never reaches LoadMap; the good maps arrive in document order, and the
	// refused map is recorded before its start fails.
	EXPECT_THAT(pManager->m_Maps, ElementsAre("good:first", "good:second", "refused:refuse"));
	EXPECT_FALSE(Find("refused")->IsStarted());
}

TEST_F(ResourceLifecycle, ArchiveResourceRunsFromTheArchive)
{
	MakeManager();
	WriteFile("resources/packed.tar",
	          MakeTar({{"meta.xml", R"(<meta><script src="lib/main.lua" type="server" language="lua" /></meta>)"},
	                   {"lib/main.lua", "packed script"}}));
	CResource* pPacked = Scan("packed");
	ASSERT_NE(pPacked, nullptr);
	ASSERT_TRUE(pPacked->Start());
	// Scripts from an archive are named by their path inside it, not by a /resources/... server
	// path.
	EXPECT_THAT(m_Record.m_Runs, ElementsAre("Lua packed lib/main.lua: packed script"));
	EXPECT_NE(pPacked->GetArchive(), nullptr);
	ASSERT_TRUE(pPacked->Stop(false));
	EXPECT_EQ(pPacked->GetArchive(), nullptr) << "released at stop, opened again when needed";
}

} // namespace
