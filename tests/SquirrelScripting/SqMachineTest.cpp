// The Squirrel machine's lifetime against the engine values that hold Squirrel objects.
#include "../Engine/LogCapture.h"

#include <SquirrelScripting/ArgumentSqRef.h>
#include <SquirrelScripting/SqFunction.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeState.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace Talvex3D;

namespace
{

// Returns a clone of the first argument. When no argument is given it returns nothing but still
// reports success.
bool FunctionEcho(CNativeState* pState, int, void*)
{
	if (CArgument* pArgument = pState->GetArgument(0))
		pState->Return(pArgument->Clone());
	return true;
}

class SqMachine : public testing::Test
{
  protected:
	void SetUp() override
	{
		m_pScripting = std::make_unique<CScripting>();
		m_pScripting->m_Global.RegisterFunction("echo", "*", FunctionEcho);
		m_pVM = RegisterSqVM(m_pScripting.get());
		ASSERT_NE(m_pVM, nullptr);
		ASSERT_TRUE(m_pVM->DefineClasses());
		// The cast relies on this VM's CreateEnvironment returning a CSqScriptEnvironment.
		m_pEnvironment = static_cast<CSqScriptEnvironment*>(m_pVM->CreateEnvironment("test"));
	}

	bool Run(const char* szSource)
	{
		// Adopt takes the stream's initial reference, so the stream is released when pStream goes
		// out of scope after DoFile.
		Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
		    new CMemoryStream(const_cast<char*>(szSource), std::strlen(szSource), true, false));
		return m_pEnvironment->DoFile(pStream, "test.nut");
	}

	// The engine value of a global of the environment.
	Strong<CArgument> Global(const char* szName)
	{
		// The stack goes root, then name; sq_get replaces the name with its value; the value is
		// converted; and popping 2 removes both the value and the root, leaving the thread's stack
		// as it was.
		HSQUIRRELVM v = m_pEnvironment->GetThread();
		sq_pushroottable(v);
		sq_pushstring(v, szName, -1);
		EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << szName;
		// Adopt takes ownership of the reference CreateArgument returns, so the engine value
		// outlives the pop below.
		Strong<CArgument> pValue = Strong<CArgument>::Adopt(m_pVM->CreateArgument(v, -1));
		sq_pop(v, 2);
		return pValue;
	}

	std::unique_ptr<CScripting> m_pScripting;
	CSqScripting* m_pVM = nullptr;
	CSqScriptEnvironment* m_pEnvironment = nullptr;
};

TEST_F(SqMachine, FunctionsRunInTheirEnvironmentUntilItGoes)
{
	ASSERT_TRUE(Run("function twice(x) { return x * 2; }"));
	Strong<CArgument> pFunction = Global("twice");
	ASSERT_EQ(pFunction->GetType(), ARGUMENT_FUNCTION);
	CFunction* pCallable = static_cast<CArgumentFunction*>(pFunction.Get())->GetFunction();

	CArgumentArray Arguments;
	Arguments.AddNumber(21);
	CReturnValue Result;
	ASSERT_TRUE(pCallable->Call(Arguments, &Result));
	ASSERT_NE(Result.GetReturnArgument(), nullptr);
	EXPECT_EQ(Result.GetReturnArgument()->GetNumber<int>(), 42);

	// Destroying the environment leaves the engine-side function object in place, but calling it
	// now fails instead of running. The pointer is cleared so that nothing uses the destroyed
	// environment afterwards.
	m_pEnvironment->Destroy();
	m_pEnvironment = nullptr;
	EXPECT_FALSE(pCallable->Call(Arguments, nullptr));
}

TEST_F(SqMachine, EngineValuesOutliveTheMachine)
{
	ASSERT_TRUE(Run("function f() {} t <- {a = 1};"));
	Strong<CArgument> pFunction = Global("f");
	Strong<CArgument> pTable = Global("t");
	// A script table has no native engine type and is held as a reference to the Squirrel object.
	ASSERT_EQ(pTable->GetType(), ARGUMENT_SQREF);
	Strong<CArgument> pClone = Strong<CArgument>::Adopt(pTable->Clone());
	ASSERT_EQ(pClone->GetType(), ARGUMENT_SQREF);

	// The machine closes with the environment still alive and values still held by the engine.
	m_pScripting.reset();

	CArgumentArray Arguments;
	// With the whole machine gone, the held function returns false, and cloning the held table
	// yields nil instead of a dangling reference.
	EXPECT_FALSE(static_cast<CArgumentFunction*>(pFunction.Get())->GetFunction()->Call(Arguments, nullptr));
	Strong<CArgument> pLateClone = Strong<CArgument>::Adopt(pTable->Clone());
	EXPECT_EQ(pLateClone->GetType(), ARGUMENT_NIL);
}

TEST_F(SqMachine, ScriptThreadsReachTheMachine)
{
	// A coroutine is a thread the script made: natives called on it still find their machine.
	ASSERT_TRUE(Run(R"(
local co = newthread(function(a) { return echo(a + 1); });
result <- co.call(41);
)"));
	// echo ran on the coroutine with 41 + 1 and handed back 42 through co.call.
	Strong<CArgument> pResult = Global("result");
	ASSERT_TRUE(pResult->IsNumber());
	EXPECT_EQ(pResult->GetNumber<int>(), 42);
}

} // namespace

// Every call has a time budget; past it the call ends with a script error, even inside the
// script's own try, and the machine works on.
TEST_F(SqMachine, EndlessLoopsEndWithAScriptError)
{
	// Each Run gets 200 ms, which the log message below reports as 0.2 seconds.
	m_pScripting->m_Budget.SetLimit(std::chrono::milliseconds(200));
	m_pEnvironment->m_strResourceName = "looper";
	// Each loop tries to escape the budget in a different way: catching the stop inside its own
	// try, running on a separate thread, looping in the error handler, and recursing so that every
	// catch starts a new call.
	const char* const Loops[] = {
	    "while (true) {}",
	    "while (true) { try { while (true) {} } catch (e) {} }",
	    "local t = newthread(function() { while (true) {} }); t.call();",
	    "seterrorhandler(function(e) { while (true) {} }); while (true) {}",
	    "function f() { try { f(); } catch (e) { f(); } } while (true) f();",
	};
	for (const char* szLoop : Loops)
	{
		auto Start = std::chrono::steady_clock::now();
		// A new capture for each loop keeps one loop's log from matching the next loop's check.
		Testing::CLogCapture Capture;
		bool bResult = Run(szLoop);
		std::string strLog = Capture.Take();
		EXPECT_FALSE(bResult) << szLoop;
		// Three seconds of wall time is far above the 200 ms budget, so a loop that was never
		// stopped shows up here.
		EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3)) << szLoop;
		EXPECT_NE(strLog.find("sqvm: Script of resource looper ran for more than 0.2 seconds and was stopped."),
		          std::string::npos)
		    << szLoop << ": " << strLog;
		// The next call runs in full.
		EXPECT_TRUE(Run("local n = 0; for (local i = 1; i <= 100000; i++) n += i; assert(n == 5000050000);")) << szLoop;
	}
}
