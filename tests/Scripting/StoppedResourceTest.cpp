// A stopped resource runs no more code: its functions held by others refuse to run, and a script
// that stops its own resource can leave nothing behind that would.
#include "LanguageResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/ArgumentMap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// One meta per language, each naming a single server-side script: main.lua, main.js or main.nut.
const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";
const char* const SquirrelMeta = R"(<script src="main.nut" type="server" language="squirrel"/>)";

class StoppedResources : public LanguageResourceTest
{
  protected:
	void Fire(const char* szEvent = "OnTest")
	{
		// Every event these tests fire takes no arguments.
		CArgumentArray Arguments;
		m_pManager->GetEventHandlers()->GetEventType(szEvent)->Trigger(Arguments);
	}

	// Tests call this several times in a row so that any timer or interval left behind would get a
	// chance to fire.
	void Frame()
	{
		m_pManager->GetTimerHandlers()->ProcessTimers(1.0);
	}

	bool Console(const char* szLine)
	{
		return m_pManager->GetCommandHandlers()->ConsoleCommand(szLine, nullptr, true);
	}

	void PressKey(uint32_t uiKeyCode)
	{
		// Runs the binds on uiKeyCode; in the self-stop test, key 66 is the one bound with
		// KEYSTATE_DOWN at start.
		m_pManager->GetKeyBinds()->ProcessKeyReport(nullptr, true, 0, uiKeyCode, 0, 0);
	}

	// Every resource that exports "poke", in each language.
	void WriteTargets()
	{
		// Each poke reports "ran" and then sets an interval that reports "tick". Once its resource
		// has stopped, no tick may appear.
		WriteResource(
		    "resources/luares", LuaMeta,
		    {{"main.lua",
		      R"(exportFunction("poke", function() report("ran") setInterval(function() report("tick") end, 1) end))"}});
		WriteResource(
		    "resources/jsres", JSMeta,
		    {{"main.js",
		      R"(exportFunction("poke", function () { report("ran"); setInterval(function () { report("tick"); }, 1); });)"}});
		WriteResource(
		    "resources/sqres", SquirrelMeta,
		    {{"main.nut",
		      R"(exportFunction("poke", function() { report("ran"); setInterval(function() { report("tick"); }, 1); });)"}});
	}
};

// The order of the targets sets the order of the expected reports within each holder.
const char* const Targets[] = {"luares", "jsres", "sqres"};

// Each holder takes the three exports once and calls them on every OnTest; the Lua holder has
// also made the JavaScript one its own handler of OnTest.
TEST_F(StoppedResources, HeldFunctionsOfAStoppedResourceFailWithAnErrorAndRunNothing)
{
	WriteTargets();
	// The exports are taken only on the first OnTest. The JavaScript poke also becomes this
	// resource's OnOther handler. pcall turns a refused call into its message.
	WriteResource("resources/luahold", LuaMeta, {{"main.lua", R"(
local held
addEventHandler("OnTest", function(event)
	if held == nil then
		held = { findResourceByName("luares"):getExport("poke"), findResourceByName("jsres"):getExport("poke"),
		         findResourceByName("sqres"):getExport("poke") }
		addEventHandler("OnOther", held[2])
	end
	for _, f in ipairs(held) do
		local ok, message = pcall(f)
		report(ok and "called" or message)
	end
end)
)"}});
	WriteResource("resources/jshold", JSMeta, {{"main.js", R"(
let held = null;
addEventHandler("OnTest", function (event) {
	if (held === null)
		held = ["luares", "jsres", "sqres"].map(name => findResourceByName(name).getExport("poke"));
	for (const f of held) {
		try { f(); report("called"); } catch (e) { report(e.message); }
	}
});
)"}});
	WriteResource("resources/sqhold", SquirrelMeta, {{"main.nut", R"(
local held = null;
addEventHandler("OnTest", function(event) {
	if (held == null)
		held = [findResourceByName("luares").getExport("poke"), findResourceByName("jsres").getExport("poke"),
		        findResourceByName("sqres").getExport("poke")];
	foreach (f in held) {
		try { f(); report("called"); } catch (e) { report(e); }
	}
});
)"}});
	MakeLanguageManager();
	m_pManager->GetEventHandlers()->CreateEventType("OnTest", nullptr, -1, false);
	m_pManager->GetEventHandlers()->CreateEventType("OnOther", nullptr, -1, false);
	// The targets start before the holders, and the holders' handlers then run in the order
	// luahold, jshold, sqhold.
	for (const char* szName : {"luares", "jsres", "sqres", "luahold", "jshold", "sqhold"})
		Start(szName);
	// Each of the nine calls reports the target's "ran" and then the holder's "called".
	Fire();
	std::vector<std::string> Expected;
	for (const char* szHolder : {"luahold", "jshold", "sqhold"})
	{
		for (const char* szTarget : Targets)
		{
			Expected.push_back(std::string(szTarget) + ": ran");
			Expected.push_back(std::string(szHolder) + ": called");
		}
	}
	EXPECT_EQ(TakeReports(), Expected);

	// Stopping the targets also ends the intervals their pokes set during the first Fire.
	for (const char* szTarget : Targets)
		ASSERT_TRUE(Find(szTarget)->Stop(false));
	Expected.clear();
	for (const char* szHolder : {"luahold", "jshold", "sqhold"})
	{
		for (const char* szTarget : Targets)
			Expected.push_back(std::string(szHolder) + ": Resource " + szTarget +
			                   " has stopped: its functions can no longer be called");
	}
	// Started again, a resource's new functions run; the ones taken before stay refused.
	ASSERT_TRUE(Find("jsres")->Start());
	Fire();
	// The stale JavaScript poke held as luahold's handler adds nothing to the reports.
	Fire("OnOther");
	// No tick appears, and the next line checks that no timers are left at all.
	Frame();
	EXPECT_EQ(TakeReports(), Expected);
	EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 0u);
}

// Each resource stops itself from inside one of its own functions (an event handler, a command, a
// timer, a key bind), then goes on to add a timer, an interval, a handler, a command, a bind and
// an export: each is refused, and nothing of it runs afterwards.
const char* const SelfStopLua = R"(
local function stopHere(how)
	report("stopping from " .. how)
	thisResource:stop()
	local attempts = {
		function() return setTimeout(function() report("late") end, 1) end,
		function() return setInterval(function() report("late") end, 1) end,
		function() return addEventHandler("OnStopHere", function() report("late") end) end,
		function() return addCommandHandler("late", function() report("late") end) end,
		function() return bindKey(65, KEYSTATE_DOWN, function() report("late") end) end,
		function() return exportFunction("late", function() report("late") end) end,
	}
	local refused = 0
	for _, attempt in ipairs(attempts) do
		if not pcall(attempt) then refused = refused + 1 end
	end
	report("refused", refused, select(2, pcall(setTimeout, stopHere, 1)))
end
setInterval(function() report("tick") end, 2500)
exportFunction("stopHere", stopHere)
addEventHandler("OnStopHere", function(event) stopHere("event") end)
addCommandHandler("stophere", function() stopHere("command") end)
addCommandHandler("armtimer", function() setTimeout(function() stopHere("timer") end, 1) end)
bindKey(66, KEYSTATE_DOWN, function(event) stopHere("key") end)
)";

// The refusal text is taken from the first attempt that throws.
const char* const SelfStopJS = R"(
function stopHere(how) {
	report("stopping from " + how);
	thisResource.stop();
	const attempts = [
		() => setTimeout(() => report("late"), 1),
		() => setInterval(() => report("late"), 1),
		() => addEventHandler("OnStopHere", () => report("late")),
		() => addCommandHandler("late", () => report("late")),
		() => bindKey(65, KEYSTATE_DOWN, () => report("late")),
		() => exportFunction("late", () => report("late")),
	];
	let refused = 0, message = null;
	for (const attempt of attempts) {
		try { attempt(); } catch (e) { refused++; message = message || e.message; }
	}
	report("refused", refused, message);
}
setInterval(() => report("tick"), 2500);
exportFunction("stopHere", stopHere);
addEventHandler("OnStopHere", event => stopHere("event"));
addCommandHandler("stophere", () => stopHere("command"));
addCommandHandler("armtimer", () => setTimeout(() => stopHere("timer"), 1));
bindKey(66, KEYSTATE_DOWN, event => stopHere("key"));
)";

// Command handlers take client with a default of null, and the first error caught is the one
// reported.
const char* const SelfStopSquirrel = R"(
function stopHere(how) {
	report("stopping from " + how);
	thisResource.stop();
	local attempts = [
		function() { return setTimeout(function() { report("late"); }, 1); },
		function() { return setInterval(function() { report("late"); }, 1); },
		function() { return addEventHandler("OnStopHere", function(event) { report("late"); }); },
		function() { return addCommandHandler("late", function(command, parameters, client = null) { report("late"); }); },
		function() { return bindKey(65, KEYSTATE_DOWN, function(event) { report("late"); }); },
		function() { return exportFunction("late", function() { report("late"); }); },
	];
	local refused = 0, message = null;
	foreach (attempt in attempts) {
		try { attempt(); } catch (e) { refused++; if (message == null) message = e; }
	}
	report("refused", refused, message);
}
setInterval(function() { report("tick"); }, 2500);
exportFunction("stopHere", stopHere);
addEventHandler("OnStopHere", function(event) { stopHere("event"); });
addCommandHandler("stophere", function(command, parameters, client = null) { stopHere("command"); });
addCommandHandler("armtimer", function(command, parameters, client = null) {
	setTimeout(function() { stopHere("timer"); }, 1);
});
bindKey(66, KEYSTATE_DOWN, function(event) { stopHere("key"); });
)";

TEST_F(StoppedResources, AResourceStoppedByItsOwnFunctionAddsNothingMoreAndRunsNoMore)
{
	const struct
	{
		const char* m_szName;
		const char* m_szMeta;
		const char* m_szFile;
		const char* m_szSource;
	} Languages[] = {
	    {"luaquit", LuaMeta, "main.lua", SelfStopLua},
	    {"jsquit", JSMeta, "main.js", SelfStopJS},
	    {"sqquit", SquirrelMeta, "main.nut", SelfStopSquirrel},
	};
	// The timer way needs a frame after "/armtimer", because stopHere only runs when the armed
	// timer fires.
	const std::function<void()> Triggers[] = {
	    [this] { Fire("OnStopHere"); },
	    [this] { Console("/stophere"); },
	    [this] {
		    Console("/armtimer");
		    Frame();
	    },
	    [this] { PressKey(66); },
	};
	const char* const TriggerNames[] = {"event", "command", "timer", "key"};
	for (const auto& Language : Languages)
	{
		WriteResource(std::string("resources/") + Language.m_szName, Language.m_szMeta,
		              {{Language.m_szFile, Language.m_szSource}});
		// Every language and trigger pair gets a new manager, so no state carries over from one
		// pass to the next.
		for (size_t i = 0; i < std::size(Triggers); i++)
		{
			SCOPED_TRACE(std::string(Language.m_szName) + " from " + TriggerNames[i]);
			MakeLanguageManager();
			m_pManager->GetEventHandlers()->CreateEventType("OnStopHere", nullptr, -1, false);
			CResource* pResource = Start(Language.m_szName);
			ASSERT_NE(pResource, nullptr);
			// The export map and stopHere are held from before the stop, so the test can check
			// afterwards that the map empties and that the held function refuses to run.
			Strong<CArgumentMap> pExports(pResource->GetExports());
			Strong<CArgument> pStopHere(pExports->Get("stopHere"));
			ASSERT_NE(pStopHere, nullptr);
			TakeReports();

			Triggers[i]();
			const std::string strName = Language.m_szName;
			// Each language gives exactly two reports, the stop and "refused 6" with the refusal
			// text, so no "late" ran during the call.
			EXPECT_THAT(TakeReports(), ElementsAre(strName + ": stopping from " + TriggerNames[i],
			                                       strName + ": refused 6 Resource " + strName +
			                                           " has stopped and can add nothing more"));
			EXPECT_FALSE(pResource->IsStarted());

			// Everything it made or tried to make, and its function held from before.
			Fire("OnStopHere");
			Console("/stophere");
			Console("/late");
			PressKey(65);
			PressKey(66);
			for (int iFrame = 0; iFrame < 3; iFrame++)
				Frame();
			CArgumentArray Arguments;
			Arguments.AddString("again");
			// The held stopHere returns false and runs nothing.
			EXPECT_FALSE(static_cast<CArgumentFunction*>(pStopHere.Get())->GetFunction()->Call(Arguments, nullptr));
			EXPECT_THAT(TakeReports(), IsEmpty());
			EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 0u);
			// Zero counts include what the resource made at start: key 66, the OnStopHere handler
			// and the tick interval.
			EXPECT_EQ(m_pManager->GetKeyBinds()->GetBindCount(), 0u);
			EXPECT_EQ(m_pManager->GetEventHandlers()->GetEventType("OnStopHere")->GetHandlerCount(), 0u);
			EXPECT_EQ(m_pManager->GetCommandHandlers()->GetCommandHandler("late"), nullptr);
			EXPECT_EQ(pExports->GetCount(), 0u);
			// Resetting ends this pass before the next one makes its own manager.
			m_pManager.reset();
		}
	}
}

// Promise jobs the resource queued before it stopped itself (reactions, continuations of async
// functions) are dropped with it, wherever in the call the stop came, a job of its own included.
// The jobs that another resource queued in the same call run, as that resource's own.
const char* const PromiseQuitJS = R"(
Promise.resolve().then(() => report("started"));
function stopHere(how) {
	Promise.resolve().then(() => { report("late reaction"); setTimeout(() => report("late timer"), 1); });
	(async () => { await null; report("late continuation"); })();
	findResourceByName("jsother").getExport("later")(how);
	report("stopping from " + how);
	thisResource.stop();
}
addEventHandler("OnStopHere", event => stopHere("event"));
addCommandHandler("stophere", () => stopHere("command"));
addCommandHandler("armtimer", () => setTimeout(() => stopHere("timer"), 1));
addCommandHandler("injob", () => Promise.resolve("job").then(stopHere));
)";

// Queues a reaction, plus a continuation that sets a timer. All of it belongs to jsother, even
// when jsquit makes the call.
const char* const PromiseOtherJS = R"(
exportFunction("later", how => {
	Promise.resolve().then(() => report("reaction after " + how));
	(async () => { await null; setTimeout(() => report("timer after " + how), 1); })();
});
)";

TEST_F(StoppedResources, PromiseJobsOfAResourceThatStoppedItselfNeverRun)
{
	WriteResource("resources/jsquit", JSMeta, {{"main.js", PromiseQuitJS}});
	WriteResource("resources/jsother", JSMeta, {{"main.js", PromiseOtherJS}});
	MakeLanguageManager();
	m_pManager->GetEventHandlers()->CreateEventType("OnStopHere", nullptr, -1, false);
	// jsother stays started across all passes, while jsquit is started anew on each one.
	Start("jsother");
	const struct
	{
		const char* m_szHow;
		std::function<void()> m_Trigger;
	} Triggers[] = {
	    {"event", [this] { Fire("OnStopHere"); }},
	    {"command", [this] { Console("/stophere"); }},
	    {"timer",
	     [this] {
		     Console("/armtimer");
		     Frame();
	     }},
	    {"job", [this] { Console("/injob"); }},
	};
	// Each pass starts the resource again: a restarted resource's jobs run as before.
	for (const auto& Trigger : Triggers)
	{
		SCOPED_TRACE(Trigger.m_szHow);
		CResource* pResource = Start("jsquit");
		ASSERT_NE(pResource, nullptr);
		// The "started" reaction runs, so a resource started again runs its jobs as before.
		EXPECT_THAT(TakeReports(), ElementsAre("jsquit: started"));

		Trigger.m_Trigger();
		const std::string strHow = Trigger.m_szHow;
		// jsother's reaction runs after the synchronous stop. jsquit's own reaction and
		// continuation never report.
		EXPECT_THAT(TakeReports(), ElementsAre("jsquit: stopping from " + strHow, "jsother: reaction after " + strHow));
		EXPECT_FALSE(pResource->IsStarted());
		for (int iFrame = 0; iFrame < 3; iFrame++)
			Frame();
		// Only jsother's timer fires. "late timer" was never set, because the reaction that would
		// set it was dropped.
		EXPECT_THAT(TakeReports(), ElementsAre("jsother: timer after " + strHow));
		EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 0u);
	}
}

// A script that stopped its own resource runs on, but cannot start it again beside itself; a
// script that restarts its own resource ends its call before the new run starts, at the next frame.
TEST_F(StoppedResources, AStoppedScriptCannotStartItsResourceAgainWhileItRuns)
{
	const struct
	{
		const char* m_szName;
		const char* m_szMeta;
		const char* m_szFile;
		const char* m_szSource;
	} Languages[] = {
	    {"luaagain", LuaMeta, "main.lua", R"(
report("running")
addCommandHandler("again", function()
	thisResource:stop()
	report("start", select(2, pcall(thisResource.start, thisResource)), thisResource.isStarted)
end)
addCommandHandler("restartme", function() report("restart", thisResource:restart(), thisResource.isStarted) end)
)"},
	    {"jsagain", JSMeta, "main.js", R"(
report("running");
addCommandHandler("again", () => {
	thisResource.stop();
	let seen;
	try { seen = thisResource.start(); } catch (e) { seen = e.message; }
	report("start", seen, thisResource.isStarted);
});
addCommandHandler("restartme", () => report("restart", thisResource.restart(), thisResource.isStarted));
)"},
	    {"sqagain", SquirrelMeta, "main.nut", R"(
report("running");
addCommandHandler("again", function(command, parameters, client = null) {
	thisResource.stop();
	local seen;
	try { seen = thisResource.start(); } catch (e) { seen = e; }
	report("start", seen, thisResource.isStarted);
});
addCommandHandler("restartme", function(command, parameters, client = null) {
	report("restart", thisResource.restart(), thisResource.isStarted);
});
)"},
	};
	for (const auto& Language : Languages)
	{
		SCOPED_TRACE(Language.m_szName);
		const std::string strName = Language.m_szName;
		WriteResource("resources/" + strName, Language.m_szMeta, {{Language.m_szFile, Language.m_szSource}});
		MakeLanguageManager();
		CResource* pResource = Start(Language.m_szName);
		ASSERT_NE(pResource, nullptr);
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": running"));

		// The start attempt inside the handler is refused with the text of the
		// can-add-nothing-more rule, and isStarted stays false.
		Console("/again");
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": start Resource " + strName +
		                                       " has stopped and can add nothing more false"));
		// A frame after the call does not start the resource again.
		m_pManager->Process(0.1);
		EXPECT_FALSE(pResource->IsStarted());
		EXPECT_THAT(TakeReports(), IsEmpty());

		// Starting from outside the script works and runs the script again.
		ASSERT_TRUE(pResource->Start());
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": running"));
		Console("/restartme");
		// restart returns true, yet the resource is not started within the call; the new run
		// begins at the next Process.
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": restart true false"));
		m_pManager->Process(0.1);
		EXPECT_TRUE(pResource->IsStarted());
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": running"));
		// Resetting drops this language's manager before the next pass makes its own.
		m_pManager.reset();
	}
}

} // namespace
