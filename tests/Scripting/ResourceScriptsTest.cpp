/*
 * Runs resources whose scripts execute in the real Lua machine, and in the JavaScript one where
 * asked. The tests check what starting, restarting and stopping do to the handlers, commands and
 * timers that scripts register. A stop event handler can veto the stop by calling preventDefault.
 * A script that fails to compile fails the start, and both languages can run in one resource. The
 * fixture builds its own server-side manager instead of the shared one, and the helpers write a
 * single-script resource and run console lines.
 */
#include "ResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/TimerHandlers.h>

#include <JSScripting/JSScripting.h>
#include <LuaScripting/LuaScripting.h>

#include <gmock/gmock.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;

namespace
{

// Resources whose scripts run in the real Lua machine (and the JavaScript one, where asked).
class ResourceScripts : public ResourceTest
{
  protected:
	// The manager is marked server side before any resource exists, because every script here is
	// declared type="server". DefineClasses must succeed so that scripts can see the engine's
	// global classes.
	void SetUp() override
	{
		ResourceTest::SetUp();
		m_pManager = std::make_unique<CResourceMgr>(m_pContext.get());
		m_pManager->SetServerSide(true);
		CLuaScripting* pLua = RegisterLuaVM(m_pManager->GetScripting());
		ASSERT_NE(pLua, nullptr);
		ASSERT_TRUE(pLua->DefineClasses());
	}

	// Called only by tests that need JavaScript. The class definitions are looked up on the
	// registered machine by its name.
	void AddJavaScript()
	{
		ASSERT_TRUE(RegisterJSVM(m_pManager->GetScripting()));
		ASSERT_TRUE(m_pManager->GetScripting()->GetVM("SpiderMonkey")->DefineClasses());
	}

	// Writes the resource, rescans quietly and drops the log, so the caller's TakeLog sees only
	// what its own steps produce. Returns nullptr if the resource failed to load.
	CResource* WriteLuaResource(const char* szName, const std::string& strSource)
	{
		WriteResource(std::string("resources/") + szName, R"(<script src="main.lua" type="server" language="lua" />)",
		              {{"main.lua", strSource}});
		m_pManager->RefreshResources(false);
		TakeLog();
		return Find(szName);
	}

	// Returns whether a handler took the line, which turns false once the resource that registered
	// it has stopped.
	bool Console(const char* szLine)
	{
		return m_pManager->GetCommandHandlers()->ConsoleCommand(szLine, nullptr, true);
	}
};

// Logs once while loading and once on the start event, logs the restarting flag on stop, adds the
// hello command, and adds one interval timer. That timer gives a timer count of 1 while the
// resource runs.
const char* const GREETER = R"(
print("loading")
addEventHandler("OnResourceStart", function(event, resource)
	print("started")
end)
addEventHandler("OnResourceStop", function(event, resource, restarting)
	print("stopping", restarting)
end)
addCommandHandler("hello", function(command, parameters)
	print("hello " .. tostring(parameters))
end)
setInterval(function() end, 1000)
)";

// Everything a script registers must disappear on stop. The stop handler sees restarting as true
// during Restart and false on a plain Stop; print separates its arguments with a tab.
TEST_F(ResourceScripts, ScriptsRegisterWhatTheirStopTakesAway)
{
	CResource* pGreeter = WriteLuaResource("greeter", GREETER);
	ASSERT_NE(pGreeter, nullptr);

	ASSERT_TRUE(pGreeter->Start());
	EXPECT_TRUE(pGreeter->IsStarted());
	EXPECT_THAT(TakeLog(), ElementsAre("INFO START: Starting resource greeter...", "INFO loading", "INFO started",
	                                   "INFO START: Resource greeter started."));
	EXPECT_TRUE(Console("/hello world"));
	EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 1u);
	// A second Start on a running resource fails and logs "already running" instead of reloading.
	EXPECT_FALSE(pGreeter->Start());

	ASSERT_TRUE(pGreeter->Restart());
	ASSERT_TRUE(pGreeter->Stop(false));

	EXPECT_FALSE(Console("/hello again"));
	EXPECT_EQ(m_pManager->GetTimerHandlers()->GetCount(), 0u);
	EXPECT_THAT(TakeLog(),
	            IsSupersetOf({"INFO hello world", "WARN START: Resource greeter already running!",
	                          "INFO stopping\ttrue", "INFO stopping\tfalse", "INFO STOP: Resource greeter stopped."}));
}

// The first stop is vetoed (vetoes goes from 1 to 0), so Stop returns false and the resource keeps
// running. The second stop finds no veto left.
TEST_F(ResourceScripts, ScriptCanVetoItsStop)
{
	CResource* pStubborn = WriteLuaResource("stubborn", R"(
vetoes = 1
addEventHandler("OnResourceStop", function(event, resource, restarting)
	if vetoes > 0 then
		vetoes = vetoes - 1
		event:preventDefault()
	end
end)
)");
	ASSERT_TRUE(pStubborn->Start());
	EXPECT_FALSE(pStubborn->Stop(false));
	EXPECT_TRUE(pStubborn->IsStarted());
	EXPECT_TRUE(pStubborn->Stop(false));
	EXPECT_FALSE(pStubborn->IsStarted());
}

// Source that does not compile makes Start return false. The partly started resource still goes
// through the stop path, as its stop line shows.
TEST_F(ResourceScripts, ScriptErrorFailsTheStart)
{
	CResource* pBroken = WriteLuaResource("broken", "this is not lua");
	EXPECT_FALSE(pBroken->Start());
	EXPECT_FALSE(pBroken->IsStarted());
	const std::vector<std::string> Log = TakeLog();
	EXPECT_THAT(Log, Contains("ERROR START: Resource broken failed to load!"));
	EXPECT_THAT(Log, Contains("INFO STOP: Resource broken stopped."));
}

// One resource with a Lua and a JavaScript script gets both environments. The commands of each
// language work until stop, and afterwards the JavaScript environment is gone and its command is
// unhandled.
TEST_F(ResourceScripts, BothLanguagesRunSideBySide)
{
	AddJavaScript();
	WriteResource("resources/mixed", R"(<script src="main.lua" type="server" language="lua" />
		<script src="main.js" type="server" language="javascript" />)",
	              {{"main.lua", GREETER}, {"main.js", R"(
console.log("js loading");
addEventHandler("OnResourceStop", function(event, resource, restarting) {
	console.log("js stopping " + restarting);
});
addCommandHandler("hi", function(command, parameters) {
	console.log("hi " + parameters);
});
)"}});
	m_pManager->RefreshResources(false);
	CResource* pMixed = Find("mixed");
	TakeLog();

	ASSERT_TRUE(pMixed->Start());
	EXPECT_TRUE(pMixed->IsStarted());
	EXPECT_NE(pMixed->GetLuaEnvironment(), nullptr);
	EXPECT_NE(pMixed->GetJSEnvironment(), nullptr);
	EXPECT_TRUE(Console("/hi there"));
	EXPECT_TRUE(Console("/hello world"));
	ASSERT_TRUE(pMixed->Stop(false));

	EXPECT_FALSE(pMixed->IsStarted());
	EXPECT_EQ(pMixed->GetJSEnvironment(), nullptr);
	EXPECT_FALSE(Console("/hi again"));
	EXPECT_THAT(TakeLog(),
	            IsSupersetOf({"INFO loading", "INFO js loading", "INFO started", "INFO hi there", "INFO hello world",
	                          "INFO stopping\tfalse", "INFO js stopping false", "INFO STOP: Resource mixed stopped."}));
}

} // namespace
