// The Lua state's memory limit: a script that grows without end gets "not enough memory", which it
// may catch; the server's own pushes into a state at its limit never fail.
#include "../Engine/LogCapture.h"
#include "LuaTestFixture.h"

#include <LuaScripting/LuaFunction.h>

namespace LuaTest
{

class LuaMemory : public LuaFixture
{
  public:
	static constexpr size_t Limit = 16 << 20;

	LuaMemory()
	{
		m_pVM->SetMemoryLimit(Limit);
	}

	// Fills the state up to its limit with a global that stays, then leaves about 250 KB free.
	void FillToTheLimit()
	{
		ASSERT_TRUE(Run("hog = {} pcall(function() while true do hog[#hog + 1] = string.rep('h', 10000) .. #hog end "
		                "end)"))
		    << m_strLog;
		ASSERT_GT(m_pVM->GetMemoryUsed(), Limit - 64 * 1024);
		ASSERT_TRUE(Run("for i = 1, 25 do hog[#hog] = nil end collectgarbage()")) << m_strLog;
		ASSERT_LT(m_pVM->GetMemoryUsed(), Limit - 200 * 1024);
	}
};

TEST_F(LuaMemory, EndlessGrowthEndsTheCallWithAnError)
{
	const char* const Scripts[] = {
	    "local t = {} while true do t[#t + 1] = string.rep('x', 100000) .. #t end",
	    "local s = 'x' while true do s = s .. s end",
	    "local t = {} local i = 0 while true do i = i + 1 t[i] = i end",
	    "local t = {} while true do t[#t + 1] = {} end",
	    "local s = string.rep('x', 1 << 30)",
	    "local t = {} while true do t[#t + 1] = function() return t end end",
	};
	for (const char* szScript : Scripts)
	{
		EXPECT_FALSE(Run(szScript)) << szScript;
		EXPECT_NE(m_strLog.find("was stopped: not enough memory"), std::string::npos) << szScript << "\n" << m_strLog;
		EXPECT_LE(m_pVM->GetMemoryUsed(), Limit) << szScript;
		// What the call made was garbage once it ended.
		EXPECT_TRUE(Run("local t = {} for i = 1, 100 do t[i] = string.rep('y', 10000) .. i end print(#t)")) << m_strLog;
		EXPECT_EQ(m_strLog, InfoLine("100")) << szScript;
	}
}

TEST_F(LuaMemory, ACaughtErrorLetsTheScriptGoOn)
{
	EXPECT_TRUE(Run("local ok, e = pcall(function() local t = {} while true do t[#t + 1] = string.rep('x', 100000) "
	                ".. #t end end)\n"
	                "local u = {} for i = 1, 100 do u[i] = string.rep('z', 1000) .. i end\n"
	                "print(tostring(ok) .. ' ' .. (e:match('not enough memory') or e) .. ' ' .. #u)"))
	    << m_strLog;
	EXPECT_EQ(m_strLog, InfoLine("false not enough memory 100"));
}

// What a native returns and what the server passes to a script function enter the state even at
// its limit: the script's call goes on (or fails with a script error), the server never aborts.
TEST_F(LuaMemory, TheServersPushesIntoAFullStateNeverFail)
{
	ASSERT_TRUE(Run("given, seen = 0, 0 capture(function(s) seen = #s end)")) << m_strLog;
	FillToTheLimit();
	std::string strBig(1 << 20, 'b');
	m_Given.push_back(new CArgumentString(strBig.c_str()));
	EXPECT_TRUE(Run("given = #give(0)")) << m_strLog;

	CFunction* pFunction = static_cast<CArgumentFunction*>(m_Captured[0])->GetFunction();
	CArgumentArray Arguments;
	Arguments.AddString(strBig.c_str(), strBig.size());
	EXPECT_TRUE(pFunction->Call(Arguments, nullptr));
	EXPECT_EQ(lua_gettop(m_pVM->GetState()), 0);

	EXPECT_TRUE(Run("hog = nil print(given .. ' ' .. seen)")) << m_strLog;
	EXPECT_EQ(m_strLog, InfoLine("1048576 1048576"));
}

// Each block is counted against the environment whose code made it: when one environment is
// refused memory that another holds, the holder is named and its stop asked for; one that only
// fills the machine itself is not blamed on anyone.
TEST_F(LuaMemory, TheEnvironmentThatHoldsWhatAnotherNeedsIsNamedForStopping)
{
	CLuaScriptEnvironment* pHolder = CreateEnvironment();
	pHolder->m_strResourceName = "holder";
	m_pEnvironment->m_strResourceName = "worker";
	ASSERT_TRUE(Run("held = {} local block = string.rep('h', 100000)\n"
	                "pcall(function() while true do held[#held + 1] = block .. #held end end)",
	                pHolder))
	    << m_strLog;
	EXPECT_EQ(m_pScripting->TakeStopRequest(), nullptr);
	EXPECT_GT(m_pVM->GetMemoryHeld(pHolder->GetAccount()), Limit - 512 * 1024);

	EXPECT_FALSE(Run("local t = {} for i = 1, 100 do t[i] = string.rep('w', 10000) .. i end"));
	EXPECT_NE(m_strLog.find("Resource holder holds 15."), std::string::npos) << m_strLog;
	EXPECT_NE(m_strLog.find(" MB of the 16 MB that Lua scripts share, so that resource worker gets no memory: "
	                        "resource holder is stopped"),
	          std::string::npos)
	    << m_strLog;
	EXPECT_EQ(m_pScripting->TakeStopRequest(), pHolder);
	EXPECT_LT(m_pVM->GetMemoryHeld(m_pEnvironment->GetAccount()), 256 * 1024u);
	pHolder->Destroy();
}

} // namespace LuaTest
