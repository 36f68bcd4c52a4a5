/*
 * Tests key binds made from real Lua and JavaScript resources, and for argument errors also
 * Squirrel, through the resource manager's CKeyBinds. The fixture writes two resources, builds the
 * language manager so it finds them, and starts luakeys before jskeys. Each test then feeds key
 * reports in through Report or ProcessKeyReport and compares the lines the scripts pass to
 * report(). Every line is prefixed with the name of the resource that made it.
 */
#include "LanguageResourceFixture.h"

#include <Scripting/KeyBinds.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";

constexpr uint32_t KeyA = 97;          // SDLK_a
constexpr uint32_t KeyF1 = 0x4000003A; // SDLK_F1

class KeyBindScripts : public LanguageResourceTest
{
  protected:
	void SetUp() override
	{
		LanguageResourceTest::SetUp();
		// Three things happen here: a down bind, a both bind with the repeat flag set, and a
		// bindKey with state 5 run under pcall. The pcall makes the refusal a reported "false"
		// plus its message instead of a load error, so luakeys still starts.
		WriteResource("resources/luakeys", LuaMeta, {{"main.lua", R"(
bindKey(SDLK_a, KEYSTATE_DOWN, function(event, client)
	report("lua down", event.keyCode, event.scanCode, event.mod, event["repeat"], event.down, client)
	event:preventDefault()
	report("lua prevented", event:isDefaultPrevented())
end)
bindKey(SDLK_a, KEYSTATE_BOTH, function(event) report("lua both", event["repeat"]) end, true)
report("refused", pcall(bindKey, SDLK_a, 5, function() end))
)"}});
		// The F1 handler calls unbindKey twice on purpose. The first call removes the bind that is
		// running and the second finds nothing left.
		WriteResource("resources/jskeys", JSMeta, {{"main.js", R"(
bindKey(SDLK_a, KEYSTATE_UP, function (event, client) {
	report("js up", event.keyCode, event.down, event.isDefaultPrevented(), client);
});
bindKey(SDLK_F1, KEYSTATE_DOWN, function (event) {
	report("js f1", unbindKey(SDLK_F1), unbindKey(SDLK_F1));
});
)"}});
		// The resources must be written before the manager is made, since building it refreshes
		// the resource list. Starting luakeys first puts its binds ahead of jskeys', which is the
		// order the expected reports list them in.
		MakeLanguageManager();
		Start("luakeys");
		Start("jskeys");
		m_pKeyBinds = m_pManager->GetKeyBinds();
	}

	void Report(uint32_t uiKey, bool bDown, uint32_t uiRepeat = 0, CBaseObject* pClient = nullptr)
	{
		// Scan code 4 and modifier 1 are fixed for every report, which is why each "lua down" line
		// reads "97 4 1".
		m_pKeyBinds->ProcessKeyReport(pClient, bDown, 4, uiKey, 1, uiRepeat);
	}

	CKeyBinds* m_pKeyBinds = nullptr;
};

TEST_F(KeyBindScripts, BoundFunctionsOfBothLanguagesSeeTheReport)
{
	// The only startup report is the refused bind. The four binds that remain are lua down, lua
	// both, js up and js f1.
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: refused false Invalid key state 5"));
	EXPECT_EQ(m_pKeyBinds->GetBindCount(), 4u);

	// A press runs the down and both binds but not js up. Client is null because passing the
	// client is off.
	Report(KeyA, true);
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: lua down 97 4 1 0 true null", "luakeys: lua prevented true",
	                                       "luakeys: lua both 0"));
	// With repeat 3 only "lua both" runs, since it alone was bound with the repeat flag.
	Report(KeyA, true, 3);
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: lua both 3"));
	Report(KeyA, false);
	// js up sees isDefaultPrevented false, so the prevention done on the earlier press did not
	// carry over to this event.
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: lua both 0", "jskeys: js up 97 false false null"));

	// A bound function that unbinds its own key: true for the bind, false once nothing is left.
	Report(KeyF1, true);
	EXPECT_THAT(TakeReports(), ElementsAre("jskeys: js f1 true false"));
	// The second F1 press reaches no bind at all, leaving three binds.
	Report(KeyF1, true);
	EXPECT_THAT(TakeReports(), ElementsAre());
	EXPECT_EQ(m_pKeyBinds->GetBindCount(), 3u);
}

TEST_F(KeyBindScripts, WithPassClientTheClientFollowsTheEvent)
{
	TakeReports();
	// Once the client is passed, a bound function gets it as its second argument. Report() still
	// passes null unless given an object, as the press below shows.
	m_pKeyBinds->SetPassClient(true);
	// Any engine object stands in for the client here.
	Report(KeyA, false, 0, Find("luakeys"));
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: lua both 0", "jskeys: js up 97 false false Resource:luakeys"));
	Report(KeyA, true);
	EXPECT_THAT(TakeReports(), ElementsAre("luakeys: lua down 97 4 1 0 true null", "luakeys: lua prevented true",
	                                       "luakeys: lua both 0"));
}

TEST_F(KeyBindScripts, AStoppedResourceLosesItsBindsAndTheOthersStay)
{
	TakeReports();
	// Stopping luakeys drops its two binds and leaves jskeys' two.
	ASSERT_TRUE(Find("luakeys")->Stop(false));
	EXPECT_EQ(m_pKeyBinds->GetBindCount(), 2u);
	Report(KeyA, true);
	Report(KeyA, false);
	EXPECT_THAT(TakeReports(), ElementsAre("jskeys: js up 97 false false null"));

	// A bound function that stops a resource whose binds come later in the same walk: they are
	// skipped, and gone once the walk ends.
	WriteResource("resources/stopper", LuaMeta, {{"main.lua", R"(
bindKey(SDLK_a, KEYSTATE_DOWN, function(event) report("stopping", findResourceByName("luakeys"):stop()) end)
)"}});
	// The refresh picks up the newly written stopper resource. Starting stopper before luakeys
	// puts stopper's bind ahead of luakeys' binds in the walk.
	m_pManager->RefreshResources(false);
	Start("stopper");
	Start("luakeys");
	// This drops luakeys' "refused" line from its restart. The count of five is stopper 1, luakeys
	// 2 and jskeys 2.
	TakeReports();
	EXPECT_EQ(m_pKeyBinds->GetBindCount(), 5u);
	Report(KeyA, true);
	// luakeys' down binds come after stopper's in the walk, so its lines never appear. Its two
	// binds are gone once the walk ends.
	EXPECT_THAT(TakeReports(), ElementsAre("stopper: stopping true"));
	EXPECT_EQ(m_pKeyBinds->GetBindCount(), 3u);
	EXPECT_FALSE(Find("luakeys")->IsStarted());
}

// The key event's members and the bind functions' arguments, in every language: the same errors,
// and codes above INT_MAX come back as the same positive integers.
TEST_F(KeyBindScripts, MembersAndArgumentsBehaveAlikeInEveryLanguage)
{
	TakeReports();
	// try strips the "chunk:line: " prefix from Lua errors so the message matches the other
	// languages. The bound key 3221225530 is KeyF1 (1073741882) plus 0x80000000, a code above
	// INT_MAX.
	WriteResource("resources/luaall", LuaMeta, {{"main.lua", R"(
local function try(f) local ok, e = pcall(f) report(ok and 'ok' or (e:gsub('^[^:]*:%d+: ', ''))) end
try(function() bindKey("a", KEYSTATE_DOWN, function() end) end)
try(function() bindKey(98, KEYSTATE_DOWN) end)
try(function() bindKey(98, KEYSTATE_DOWN, function() end, "yes") end)
try(function() bindKey(98, KEYSTATE_DOWN, function() end, nil) end)
try(function() unbindKey() end)
bindKey(3221225530, KEYSTATE_BOTH, function(event)
	report(tostring(event.keyCode), tostring(event.scanCode), tostring(event.mod), tostring(event["repeat"]), event.down)
	try(function() event.preventDefault(Vec3(1, 2, 3)) end)
	try(function() event.isDefaultPrevented(nil) end)
end, true)
)"}});
	WriteResource("resources/jsall", JSMeta, {{"main.js", R"(
function attempt(f) { try { f(); report("ok"); } catch (e) { report(e.message); } }
attempt(function () { bindKey("a", KEYSTATE_DOWN, function () {}); });
attempt(function () { bindKey(98, KEYSTATE_DOWN); });
attempt(function () { bindKey(98, KEYSTATE_DOWN, function () {}, "yes"); });
attempt(function () { bindKey(98, KEYSTATE_DOWN, function () {}, null); });
attempt(function () { unbindKey(); });
bindKey(3221225530, KEYSTATE_BOTH, function (event) {
	report(String(event.keyCode), String(event.scanCode), String(event.mod), String(event.repeat), event.down);
	attempt(function () { event.preventDefault.call(new Vec3(1, 2, 3)); });
	attempt(function () { event.isDefaultPrevented.call(new Vec2(1, 2)); });
}, true);
)"}});
	WriteResource("resources/sqall", R"(<script src="main.nut" type="server" language="squirrel"/>)", {{"main.nut", R"(
function attempt(f) { try { f(); report("ok"); } catch (e) { report(e); } }
attempt(function() { bindKey("a", KEYSTATE_DOWN, function() {}); });
attempt(function() { bindKey(98, KEYSTATE_DOWN); });
attempt(function() { bindKey(98, KEYSTATE_DOWN, function() {}, "yes"); });
attempt(function() { bindKey(98, KEYSTATE_DOWN, function() {}, null); });
attempt(function() { unbindKey(); });
bindKey(3221225530, KEYSTATE_BOTH, function(event) {
	report(event.keyCode.tostring(), event.scanCode.tostring(), event.mod.tostring(), event.repeat.tostring(), event.down);
	attempt(function() { event.preventDefault.call(Vec3(1, 2, 3)); });
	attempt(function() { event.isDefaultPrevented.call(null); });
}, true);
)"}});
	m_pManager->RefreshResources(false);
	std::vector<std::string> Expected;
	// Each resource reports five results as it starts: three errors, "ok" for an explicit null
	// repeat flag, and the error from unbindKey with no argument.
	for (const char* szName : {"luaall", "jsall", "sqall"})
	{
		Start(szName);
		for (const char* szSeen : {"Expected integer for argument 1", "Expected Function for argument 3",
		                           "Expected boolean for argument 4", "ok", "Expected integer for argument 1"})
			Expected.push_back(std::string(szName) + ": " + szSeen);
	}
	EXPECT_EQ(TakeReports(), Expected);

	// Every field is pushed past INT_MAX or to its maximum. Because the bind has the repeat flag,
	// a repeat of 0xFFFFFFFF still reaches it. The scripts convert the values to strings
	// themselves, so each prints as a full positive integer.
	m_pKeyBinds->ProcessKeyReport(nullptr, true, 0x80000001u, KeyF1 | 0x80000000u, 0xFFFF, 0xFFFFFFFFu);
	Expected.clear();
	// JavaScript passes a Vec2 as 'this' for isDefaultPrevented and so gets the type error. Lua
	// and Squirrel pass null and get "'this' is null".
	for (const char* szName : {"luaall", "jsall", "sqall"})
		for (const char* szSeen : {"3221225530 2147483649 65535 4294967295 true", "KeyEvent expected for 'this'",
		                           szName[0] == 'j' ? "KeyEvent expected for 'this'" : "'this' is null"})
			Expected.push_back(std::string(szName) + ": " + szSeen);
	EXPECT_EQ(TakeReports(), Expected);
}

} // namespace
