// A resource that stops leaves nothing running in the server: resources of the three languages
// stop themselves from inside an HTTP callback, a timer and a command, with requests (and in
// JavaScript promise jobs) in flight, and another resource still holds their exports.
#include "../Multiplayer/LocalHTTPServer.h"
#include "RunningServer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each test here is run against a server process that the RunningServer fixture starts and stops.
class StoppedResourceServerTest : public RunningServer
{
  protected:
	// The meta lists only main.nut as a Squirrel server script, which is what the "sqend" resource
	// needs.
	void WriteSquirrel(const std::string& strName, const std::string& strCode)
	{
		m_Server.WriteFile("resources/" + strName + "/meta.xml",
		                   "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\" /></meta>");
		m_Server.WriteFile("resources/" + strName + "/main.nut", strCode);
	}

	// Whether the text appears after the resource's stop line.
	bool AfterStop(const std::string& strResource, const std::string& strText)
	{
		// Only text after the first stop line counts; with no stop line at all the answer is
		// false, so a resource that never stopped fails the check.
		const std::string strOutput = m_Server.GetOutput();
		const size_t iStop = strOutput.find("STOP: Resource " + strResource + " stopped.");
		return iStop != std::string::npos && strOutput.find(strText, iStop) != std::string::npos;
	}
};

TEST_F(StoppedResourceServerTest, NothingOfAStoppedResourceRunsOrStays)
{
	// The scripts send their requests to this local server, so every callback goes off within the
	// test.
	TestHTTP::CLocalHTTPServer Http(TestHTTP::CLocalHTTPServer::ANSWER, "answer");
	const std::string strURL = Http.URL();
	// Each made a vehicle and runs an interval; each tries six ways to leave something behind
	// after its stop, and has a request (the JavaScript one also promise jobs) in flight that
	// would make a vehicle.
	WriteResource("luaend", "main.lua",
	              R"(
rovik.createVehicle(90)
setInterval(function() print('luaend tick') end, 100)
exportFunction('revive', function() setInterval(function() print('luaend revived') end, 100) return 'alive' end)
local function late() print('luaend late') rovik.createVehicle(90) end
addCommandHandler('luaend', function()
	httpGet(')" + strURL +
	                  R"(', '', function(data)
		thisResource:stop()
		local refused = 0
		for _, attempt in ipairs({
			function() setInterval(late, 100) end,
			function() rovik.createVehicle(90) end,
			function() httpGet(')" +
	                  strURL + R"(', '', late, late) end,
			function() addCommandHandler('late', late) end,
			function() addNetworkHandler('late', late) end,
			function() bindKey(65, KEYSTATE_DOWN, late) end,
		}) do
			if not pcall(attempt) then refused = refused + 1 end
		end
		print('luaend refused ' .. refused)
	end, function() end)
	httpGet(')" + strURL +
	                  R"(', '', late, late)
end)
)");
	// The stop runs inside a 10 ms timer, after a request, a resolved promise and an async
	// function have each queued a call to late().
	WriteResource("jsend", "main.js", R"(
rovik.createVehicle(90);
setInterval(() => console.log("jsend tick"), 100);
exportFunction("revive", () => { setInterval(() => console.log("jsend revived"), 100); return "alive"; });
function late() { console.log("jsend late"); rovik.createVehicle(90); }
addCommandHandler("jsend", () => setTimeout(() => {
	httpGet(")" + strURL + R"(", "", late, late);
	Promise.resolve().then(late);
	(async () => { await null; late(); })();
	thisResource.stop();
	let refused = 0;
	for (const attempt of [
		() => setInterval(late, 100),
		() => rovik.createVehicle(90),
		() => httpGet(")" + strURL + R"(", "", late, late),
		() => addCommandHandler("late", late),
		() => addNetworkHandler("late", late),
		() => bindKey(65, KEYSTATE_DOWN, late),
	]) {
		try { attempt(); } catch (e) { refused++; }
	}
	console.log("jsend refused " + refused);
}, 10));
)");
	// The Squirrel resource stops inside the command handler itself, with its request still in
	// flight.
	WriteSquirrel("sqend", R"(
rovik.createVehicle(90);
setInterval(function() { print("sqend tick"); }, 100);
exportFunction("revive", function() { setInterval(function() { print("sqend revived"); }, 100); return "alive"; });
function late(...) { print("sqend late"); rovik.createVehicle(90); }
addCommandHandler("sqend", function(command, parameters, client) {
	httpGet(")" + strURL + R"(", "", late, late);
	thisResource.stop();
	local refused = 0;
	foreach (attempt in [
		function() { setInterval(late, 100); },
		function() { rovik.createVehicle(90); },
		function() { httpGet(")" +
	                           strURL + R"(", "", late, late); },
		function() { addCommandHandler("late", late); },
		function() { addNetworkHandler("late", late); },
		function() { bindKey(65, KEYSTATE_DOWN, late); },
	]) {
		try { attempt(); } catch (e) { refused++; }
	}
	print("sqend refused " + refused);
});
)");
	// The watcher resource is never stopped. It keeps the three "revive" exports and later calls
	// them after their owners have stopped, then counts vehicles 1.5 s later, after the late
	// callbacks would have run.
	WriteResource("watcher", "main.lua", R"(
local names = { 'luaend', 'jsend', 'sqend' }
local held = {}
addCommandHandler('hold', function()
	for _, name in ipairs(names) do held[name] = findResourceByName(name):getExport('revive') end
	print('holding ' .. getVehicleCount())
end)
addCommandHandler('check', function()
	for _, name in ipairs(names) do
		local ok, message = pcall(held[name])
		print('poke ' .. name .. ': ' .. tostring(message))
	end
	setTimeout(function() print('checked ' .. getVehicleCount()) end, 1500)
end)
)");
	// The console input is a pipe, so commands can be written to the server while it runs.
	ASSERT_TRUE(StartServer("<resources><resource src=\"luaend\"/><resource src=\"jsend\"/><resource src=\"sqend\"/>"
	                        "<resource src=\"watcher\"/></resources>",
	                        {}, CServerProcess::INPUT_PIPE));
	m_Server.WriteInput("hold\n");
	// "holding 3" is the vehicle each of the three stopping resources made when it started.
	ASSERT_TRUE(m_Server.WaitForOutput("holding 3")) << m_Server.GetOutput();

	for (const std::string strName : {"luaend", "jsend", "sqend"})
	{
		m_Server.WriteInput(strName + "\n");
		// "refused 6" means each of the six attempts threw after the stop. The next check also
		// places that line after the stop line, so the stop had already happened.
		ASSERT_TRUE(m_Server.WaitForOutput(strName + " refused 6")) << m_Server.GetOutput();
		ASSERT_TRUE(AfterStop(strName, strName + " refused 6")) << m_Server.GetOutput();
	}
	m_Server.WriteInput("check\n");
	// "checked " comes from the watcher's 1.5 s timeout, so the late requests and promise jobs
	// have had time to act.
	ASSERT_TRUE(m_Server.WaitForOutput("checked ")) << m_Server.GetOutput();
	const std::string strOutput = m_Server.GetOutput();
	// Zero vehicles means both the starting vehicles and any made by late() were removed with
	// their resources.
	EXPECT_NE(strOutput.find("checked 0"), std::string::npos) << strOutput;
	for (const std::string strName : {"luaend", "jsend", "sqend"})
	{
		// Calling a held export of a stopped resource gives this error to pcall and runs nothing.
		EXPECT_NE(strOutput.find("poke " + strName + ": Resource " + strName +
		                         " has stopped: its functions can no longer be called"),
		          std::string::npos)
		    << strOutput;
		// After the stop there is no interval tick, no late callback and no interval set up by
		// revive.
		for (const char* szLate : {" tick", " late", " revived"})
			EXPECT_FALSE(AfterStop(strName, strName + szLate)) << strName << szLate << "\n" << strOutput;
	}

	// The server must still shut down cleanly and exit with status 0 after all this.
	m_Server.Signal(SIGINT);
	EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
}

} // namespace
