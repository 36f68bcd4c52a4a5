/*
 * Exercises the resource natives that scripts use, in Lua, JavaScript and Squirrel. Each test
 * writes resource folders, builds the manager with MakeLanguageManager so that it scans them,
 * starts them in a chosen order and compares TakeReports() with the lines the scripts reported. A
 * main script runs while its resource starts, so the order of the Start calls decides what each
 * script can see. The last test calls the natives directly through CallNative, with no script
 * behind the call.
 */
#include "LanguageResourceFixture.h"
#include "ScriptingTestHelpers.h"

#include <Scripting/EventHandlers.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";

using ResourceApi = LanguageResourceTest;

TEST_F(ResourceApi, ScriptsSeeTheirResourceAndFindOthersInAnyLetterCase)
{
	// Lua looks up "BETA" and "Gamma" in other letter cases. gamma is found even though its empty
	// meta gives it no script and it is never started.
	WriteResource("resources/alpha", LuaMeta, {{"main.lua", R"(
report("this", thisResource, thisResource.name, thisResource.isStarted, thisResource.isStarting)
report("find", findResourceByName("BETA"), findResourceByName("Gamma"), findResourceByName("nothing"))
report("platform", type(platform), platform.name)
local all = {}
for i, r in ipairs(getResources()) do all[i] = r.name .. "=" .. tostring(r.isStarted) end
report("all", table.concat(all, " "))
)"}});
	// The "[group]" folder only groups: the resource is still named beta, as the reports below
	// show.
	WriteResource("resources/[group]/beta", JSMeta, {{"main.js", R"(
report("this", thisResource, thisResource.name, thisResource.isStarted, thisResource.isStarting);
report("find", findResourceByName("ALPHA"), findResourceByName(""));
report("platform", typeof platform, platform.name);
report("all", getResources().map(r => r.name + "=" + r.isStarted).join(" "));
)"}});
	WriteResource("resources/gamma", "");
	MakeLanguageManager();
	Start("alpha");
	Start("beta");

	std::string strAll;
	// Builds the expected getResources() listing in the manager's own iteration order, with every
	// resource started except gamma. Reports 3 and 7 must match it.
	for (const auto& [uiKey, pResource] : m_pManager->GetResources())
		strAll += std::string(strAll.empty() ? "" : " ") + pResource->GetName() + "=" +
		          (std::string(pResource->GetName()) == "gamma" ? "false" : "true");
	std::vector<std::string> Reports = TakeReports();
	// Each script reports four times, alpha first because it is started first, so reports 0 to 3
	// are alpha's and 4 to 7 are beta's.
	ASSERT_EQ(Reports.size(), 8u);
	// isStarted and isStarting are both true while the resource's own main script runs.
	EXPECT_EQ(Reports[0], "alpha: this Resource:alpha alpha true true");
	EXPECT_EQ(Reports[1], "alpha: find Resource:beta Resource:gamma null");
	EXPECT_EQ(Reports[4], "beta: this Resource:beta beta true true");
	// An empty name finds nothing and reports null.
	EXPECT_EQ(Reports[5], "beta: find Resource:alpha null");
	// beta was not yet started when alpha looked.
	std::string strAllBefore = strAll;
	// 9 is the length of "beta=true". alpha's listing shows beta stopped because beta was started
	// after alpha's script ran.
	strAllBefore.replace(strAllBefore.find("beta=true"), 9, "beta=false");
	EXPECT_EQ(Reports[3], "alpha: all " + strAllBefore);
	EXPECT_EQ(Reports[7], "beta: all " + strAll);
	// The namespace "platform" that scripts already use keeps its name; the root property of the
	// same name is published first and the namespace takes its place.
	EXPECT_EQ(Reports[2], "alpha: platform table Linux");
	EXPECT_EQ(Reports[6], "beta: platform object Linux");
	// The root property stays registered on the global namespace, and calling its getter straight
	// from C++ gives the same name that the scripts read.
	const ReflectedProperty* pPlatform = m_pManager->GetScripting()->m_Global.GetProperty("platform");
	ASSERT_NE(pPlatform, nullptr);
	CNativeState State;
	ASSERT_TRUE(pPlatform->m_Getter.Call(&State, 0, pPlatform->m_pUser));
	EXPECT_STREQ(State.m_RVal.Get(0)->ToString(), "Linux");
}

} // namespace

namespace
{

TEST_F(ResourceApi, ScriptsStartStopAndRestartOtherResources)
{
	// Every call runs inside one OnTest handler, so other starts, restarts and stops while
	// control's handler is still on the stack. The two resources' reports interleave in call
	// order.
	WriteResource("resources/control", JSMeta, {{"main.js", R"(
addEventHandler("OnTest", function (event) {
	const other = findResourceByName("other");
	report("start", other.start(), other.isStarted, other.isStarting);
	report("again", other.start());
	report("restart", other.restart(), other.isStarted);
	report("stop", other.stop(), other.isStarted);
	report("stopped", other.stop(), other.restart());
});
)"}});
	// The main script reports on every start, so the expected list shows it once for the first
	// start and once more for the restart.
	WriteResource("resources/other", LuaMeta, {{"main.lua", R"(
report("running", thisResource.isStarting)
addEventHandler("OnResourceStop", function(event, resource, restarting)
	report("stopping", resource, restarting)
end)
)"}});
	MakeLanguageManager();
	m_pManager->GetEventHandlers()->CreateEventType("OnTest", nullptr, -1, false);
	Start("control");
	// Clears the startup log so that the lines checked below come from the trigger.
	TakeLog();
	CArgumentArray Arguments;
	m_pManager->GetEventHandlers()->GetEventType("OnTest")->Trigger(Arguments);

	// Once start returns, isStarting is false. A restart reports the stop with restarting true,
	// and a plain stop reports it with false. Once other is stopped, both stop and restart return
	// false.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("other: running true", "control: start true true false", "control: again false",
	                        "other: stopping Resource:other true", "other: running true", "control: restart true true",
	                        "other: stopping Resource:other false", "control: stop true false",
	                        "control: stopped false false"));
	EXPECT_THAT(TakeLog(),
	            testing::IsSupersetOf(
	                {"WARN START: Resource other already running!", "INFO RESTART: Restarting resource other...",
	                 "INFO STOP: Resource other stopped.", "WARN STOP: Resource other already stopped!"}));
}

TEST_F(ResourceApi, ResourceMethodsWantAResource)
{
	// Taking stop with a dot and passing a plain table makes that table the 'this', which is
	// refused. pcall catches the error, and only the leading "false " is checked.
	WriteResource("resources/alpha", LuaMeta, {{"main.lua", R"(
local stop = thisResource.stop
report(pcall(stop, {}))
report(pcall(thisResource.getExport, thisResource, 1))
)"}});
	MakeLanguageManager();
	Start("alpha");
	std::vector<std::string> Reports = TakeReports();
	ASSERT_EQ(Reports.size(), 2u);
	EXPECT_EQ(Reports[0].rfind("alpha: false ", 0), 0u) << Reports[0];
	EXPECT_EQ(Reports[1], "alpha: false Expected string for argument 1");
	// The caught errors leave the resource running.
	EXPECT_TRUE(Find("alpha")->IsStarted());
}

} // namespace

namespace
{

// The resource natives called with a wrong 'this' or wrong arguments: each language's script sees
// the same text.
TEST_F(ResourceApi, WrongThisAndArgumentsReadAlikeInEveryLanguage)
{
	// Lua passes the wrong 'this' by calling with a dot instead of a colon, while JavaScript and
	// Squirrel pass it explicitly with call.
	ExpectSeenInEveryLanguage({
	    {"thisResource.start(Vec3(1, 2, 3))", "thisResource.start.call(new Vec3(1, 2, 3))",
	     "thisResource.start.call(Vec3(1, 2, 3))", "Resource expected for 'this'"},
	    {"thisResource.stop(Vec2(1, 2))", "thisResource.stop.call(new Vec2(1, 2))",
	     "thisResource.stop.call(Vec2(1, 2))", "Resource expected for 'this'"},
	    {"thisResource.restart(nil)", nullptr, "thisResource.restart.call(null)", "'this' is null"},
	    {"findResourceByName(1)", "findResourceByName(1)", "findResourceByName(1)", "Expected string for argument 1"},
	    {"findResourceByName()", "findResourceByName()", "findResourceByName()", "Expected string for argument 1"},
	});
}

} // namespace

namespace
{

// A cancellable event's methods called on something else: each language sees the same text.
TEST_F(ResourceApi, CancellableEventMethodsWantTheEventInEveryLanguage)
{
	// try strips the "file:line: " place that Lua puts before an error. The parentheses keep only
	// the first of the two values that gsub returns.
	WriteResource("resources/lua", LuaMeta, {{"main.lua", R"(
local function try(f) local ok, e = pcall(f) report(ok and 'ok' or (e:gsub('^[^:]*:%d+: ', ''))) end
addEventHandler("OnCancel", function(event)
	try(function() event.preventDefault(Vec3(1, 2, 3)) end)
	try(function() event.isDefaultPrevented(Vec2(1, 2)) end)
	try(function() event:preventDefault() end)
	report(event:isDefaultPrevented())
end)
)"}});
	// JavaScript reports the thrown error's message, whereas Squirrel reports the thrown value
	// itself.
	WriteResource("resources/js", JSMeta, {{"main.js", R"(
function attempt(f) { try { f(); report("ok"); } catch (e) { report(e.message); } }
addEventHandler("OnCancel", function (event) {
	attempt(function () { event.preventDefault.call(new Vec3(1, 2, 3)); });
	attempt(function () { event.isDefaultPrevented.call(new Vec2(1, 2)); });
	attempt(function () { event.preventDefault(); });
	report(event.isDefaultPrevented());
});
)"}});
	WriteResource("resources/sq", R"(<script src="main.nut" type="server" language="squirrel"/>)", {{"main.nut", R"(
function attempt(f) { try { f(); report("ok"); } catch (e) { report(e); } }
addEventHandler("OnCancel", function(event) {
	attempt(function() { event.preventDefault.call(Vec3(1, 2, 3)); });
	attempt(function() { event.isDefaultPrevented.call(Vec2(1, 2)); });
	attempt(function() { event.preventDefault(); });
	report(event.isDefaultPrevented());
});
)"}});
	MakeLanguageManager();
	// Unlike OnTest, this event is made with true as its last argument and triggered with
	// bPrevented, which the handlers' preventDefault is expected to set.
	m_pManager->GetEventHandlers()->CreateEventType("OnCancel", nullptr, -1, true);
	// Each resource is started alone and stopped at the end of its turn, so each trigger reaches
	// the handler of one language only.
	for (const char* szName : {"lua", "js", "sq"})
	{
		Start(szName);
		CArgumentArray Arguments;
		bool bPrevented = false;
		m_pManager->GetEventHandlers()->GetEventType("OnCancel")->Trigger(Arguments, bPrevented);
		EXPECT_TRUE(bPrevented) << szName;
		const std::string strName = szName;
		// The first two calls pass a vector as 'this' and are refused. The third, with the event
		// as 'this', succeeds, so isDefaultPrevented then reports true.
		EXPECT_THAT(TakeReports(), ElementsAre(strName + ": CancellableEvent expected for 'this'",
		                                       strName + ": CancellableEvent expected for 'this'", strName + ": ok",
		                                       strName + ": true"));
		ASSERT_TRUE(Find(szName)->Stop(false));
	}
}

} // namespace

namespace
{

// Engine code calling these natives outside any script has no resource to act for.
TEST_F(ResourceApi, FunctionsOfTheCallingResourceRefuseCallsWithoutOne)
{
	MakeLanguageManager();
	ReflectedNamespace& Global = m_pManager->GetScripting()->m_Global;
	// Any function value serves here: the test expects exportFunction to fail on the missing
	// resource, not on its arguments.
	Strong<CRecordingFunction> pFunction = Strong<CRecordingFunction>::Adopt(new CRecordingFunction());
	for (const char* szName : {"openFile", "createFile", "loadTextFile", "fileExists"})
	{
		// The null second argument stands for no calling script, so each file function has no
		// resource folder to resolve "meta.xml" in.
		tNativeCall Call = CallNative(Global, szName, nullptr, "meta.xml");
		EXPECT_FALSE(Call.m_bSucceeded) << szName;
		EXPECT_EQ(Call.m_strError, "No calling resource") << szName;
	}
	EXPECT_EQ(CallNative(Global, "saveTextFile", nullptr, "a.txt", "text").m_strError, "No calling resource");
	EXPECT_EQ(CallNative(Global, "exportFunction", nullptr, "f", pFunction.Get()).m_strError, "No calling resource");
	// getResources needs no calling resource and still returns an array.
	EXPECT_EQ(CallNative(Global, "getResources", nullptr).Result(), "array");
}

} // namespace
