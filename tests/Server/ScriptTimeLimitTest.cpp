// The time limit of one call into scripts, on the server's clock, with the server in this process:
// a call that never returns is stopped once the clock has passed its limit, with a line naming its
// resource, and the server goes on. The test moves the clock while the script spins.
#include "../Engine/LogCapture.h"
#include "ClockedServer.h"

#include <Engine/ScriptBudget.h>

#include <chrono>

using namespace Talvex3D;

namespace
{

class ScriptTimeLimitTest : public ClockedServer
{
  protected:
	// Whether the text has been logged since the test began (waiting for it within the limit).
	bool WaitForLog(const std::string& strText, std::chrono::milliseconds Limit = TestClient::WAIT_LIMIT)
	{
		const auto End = std::chrono::steady_clock::now() + Limit;
		for (;;)
		{
			m_strLog += m_Capture.Take();
			if (m_strLog.find(strText) != std::string::npos)
				return true;
			if (std::chrono::steady_clock::now() >= End)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
	bool Logged(const std::string& strText)
	{
		m_strLog += m_Capture.Take();
		return m_strLog.find(strText) != std::string::npos;
	}

	static constexpr uint64_t LIMIT_MS = CScriptBudget::DefaultLimit.count();
	// A call is stopped this soon after the clock passed its limit: well before the limit would
	// pass in real time.
	static constexpr std::chrono::milliseconds STOP_WAIT = CScriptBudget::DefaultLimit - std::chrono::seconds(1);

	Testing::CLogCapture m_Capture;
	std::string m_strLog;
};

} // namespace

TEST_F(ScriptTimeLimitTest, EndlessScriptsAreStopped)
{
	WriteResource("spin", "main.lua", "print('spinning') while true do end\n");
	WriteResource("jsloop", "main.js",
	              "addCommandHandler('jsspin', function() { console.log('jsspinning');"
	              " function again() { Promise.resolve().then(again); } again(); });\n");
	WriteResource("alive", "main.lua",
	              "addCommandHandler('ping', function(command, text) print('pong ' .. text) end)\n");

	// A resource's script that never returns: its start fails once the limit has passed. The clock
	// moves whatever happens: the start would otherwise never end.
	std::chrono::steady_clock::time_point Moved;
	std::thread Mover([&] {
		const bool bSpinning = WaitForLog("spinning");
		Moved = std::chrono::steady_clock::now();
		m_Clock.Advance(LIMIT_MS);
		EXPECT_TRUE(bSpinning);
	});
	const bool bStarted = StartServer({}, {"spin", "jsloop", "alive"});
	Mover.join();
	ASSERT_TRUE(bStarted) << m_strLog;
	EXPECT_LT(std::chrono::steady_clock::now() - Moved, STOP_WAIT);
	EXPECT_TRUE(Logged("Script of resource spin ran for more than 5 seconds and was stopped")) << m_strLog;
	EXPECT_TRUE(Logged("START: Resource spin failed to load!")) << m_strLog;
	EXPECT_TRUE(Logged("2/3 Resources loaded")) << m_strLog;

	// Promise jobs that queue one another without end, from a command; then the server still
	// serves its console.
	m_pServer->GetConsole().QueueLine("jsspin");
	const bool bSpinning = WaitForLog("jsspinning");
	m_Clock.Advance(LIMIT_MS);
	ASSERT_TRUE(bSpinning) << m_strLog;
	EXPECT_TRUE(WaitForLog("Script of resource jsloop ran for more than 5 seconds and was stopped", STOP_WAIT))
	    << m_strLog;
	m_pServer->GetConsole().QueueLine("ping after the loops");
	EXPECT_TRUE(WaitForLog("pong after the loops")) << m_strLog;
}
