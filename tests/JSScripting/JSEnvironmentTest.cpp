// Environments: scripts, globals, the console, constants, error reports, promise jobs and the
// life of an environment.

#include "../Engine/LogCapture.h"
#include "JSTestSupport.h"

#include <JSScripting/JSMemory.h>

#include <chrono>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

TEST_F(JSTest, GlobalsStayInTheirEnvironment)
{
	ASSERT_TRUE(Run("var shared = 5; global.viaGlobal = global === this;"));
	Strong<CArgument> pValue = Evaluate("shared + (viaGlobal ? 1 : 0)");
	ASSERT_NE(pValue, nullptr);
	EXPECT_EQ(pValue->GetNumber<int>(), 6);

	CJSScriptEnvironment* pOther = NewEnvironment();
	ASSERT_NE(pOther, nullptr);
	pValue = Evaluate("typeof shared", pOther);
	ASSERT_NE(pValue, nullptr);
	EXPECT_STREQ(pValue->ToString(), "undefined");
}

TEST_F(JSTest, ConsoleLogsTheFirstArgumentAtItsLevel)
{
	std::string strLog = RunLog("console.log(1, 2); console.info('info'); console.warn('careful');"
	                            "console.error({toString() { return 'bad'; }}); console.log();");
	EXPECT_EQ(strLog, Info("1") + Info("info") + Warn("careful") + Error("bad") + Info("undefined"));

	strLog = RunLog("console.assert(1 < 2, 'fine'); console.assert(2 < 1, 'two is not below one');");
	EXPECT_EQ(strLog, Error("two is not below one"));

	// A text that cannot be made fails the call, which the script can catch.
	strLog = RunLog("try { console.log(Symbol('s')); } catch (e) { console.log('caught ' + e.name); }");
	EXPECT_EQ(strLog, Info("caught TypeError"));
}

TEST_F(JSTest, GlobalFunctionsAndConstants)
{
	Strong<CArgument> pValue =
	    Evaluate("[typeof collectGarbage, collectGarbage(), typeof Reflect.parse, SIGNED_CONST, UNSIGNED_CONST,"
	             " Object.getOwnPropertyDescriptor(this, 'console').enumerable]");
	ASSERT_NE(pValue, nullptr);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_ARRAY);
	auto* pArray = static_cast<CArgumentArray*>(pValue.Get());
	ASSERT_EQ(pArray->GetCount(), 6u);
	EXPECT_STREQ(pArray->Get(0)->ToString(), "function");
	EXPECT_EQ(pArray->Get(1)->GetType(), ARGUMENT_UNDEFINED);
	EXPECT_STREQ(pArray->Get(2)->ToString(), "function");
	EXPECT_EQ(pArray->Get(3)->GetNumber<int>(), -5);
	EXPECT_EQ(pArray->Get(4)->GetNumber<int64_t>(), 4000000000);
	EXPECT_FALSE(pArray->Get(5)->ToBoolean());

	// Constants are read-only.
	pValue = Evaluate("'use strict'; try { SIGNED_CONST = 1; 'written'; } catch (e) { e.name; }");
	ASSERT_NE(pValue, nullptr);
	EXPECT_STREQ(pValue->ToString(), "TypeError");
}

TEST_F(JSTest, ErrorsAreReportedWithTheirPlace)
{
	struct tCase
	{
		const char* szScript;
		const char* szMessage;
		const char* szPlace; // null: no place line
	};
	const tCase rgCases[] = {
	    // The engine counts columns of runtime errors from 1, of syntax errors from 0.
	    {"throw new Error('boom');", "Error: boom", "File: test.js Line: 1 Column: 7"},
	    {"\n  undefinedName.field;", "ReferenceError: undefinedName is not defined", "File: test.js Line: 2 Column: 3"},
	    {"var = 1;", "SyntaxError: missing variable name", "File: test.js Line: 1 Column: 4"},
	    {"throw 42;", "uncaught exception: 42", nullptr},
	    {"function f() { return f() + 1; } f();", "InternalError: too much recursion",
	     "File: test.js Line: 1 Column: 16"},
	    {"fail();", "Error: boom 7", "File: test.js Line: 1 Column: 1"},
	};
	for (const tCase& Case : rgCases)
	{
		EXPECT_FALSE(Run(Case.szScript)) << Case.szScript;
		std::string strExpected = Error(Case.szMessage);
		if (Case.szPlace != nullptr)
			strExpected += Error(Case.szPlace);
		EXPECT_EQ(m_strLog, strExpected);
	}
	// The environment goes on working after an error.
	EXPECT_TRUE(Run("var after = 1;"));
	EXPECT_EQ(m_strLog, "");
}

TEST_F(JSTest, PromiseJobsRunAfterEachEntry)
{
	// After the script itself.
	std::string strLog = RunLog("Promise.resolve(1).then(v => console.log('then ' + v));"
	                            "(async function() { await null; console.log('after await'); })();"
	                            "console.log('script end');");
	EXPECT_LT(strLog.find("script end"), strLog.find("then 1")) << strLog;
	EXPECT_EQ(Count(strLog, "after await"), 1) << strLog;

	// After a call from the engine into the script (an event, a timer).
	ASSERT_TRUE(Run("function handler(x) { Promise.resolve(x).then(v => console.log('handled ' + v)); return 1; }"));
	Strong<CFunction> pHandler = GetFunction("handler");
	ASSERT_NE(pHandler, nullptr);
	CArgumentArray Arguments;
	Arguments.AddNumber(5);
	Testing::CLogCapture Capture;
	EXPECT_TRUE(pHandler->Call(Arguments, nullptr));
	strLog = Capture.Take();
	EXPECT_EQ(Count(strLog, "handled 5"), 1) << strLog;
}

TEST_F(JSTest, UnhandledRejectionsAreReportedOnce)
{
	// Rejected and never handled: reported with its place.
	std::string strLog = RunLog("Promise.reject(new Error('nobody cares'));");
	EXPECT_EQ(strLog, Error("Error: nobody cares") + Error("File: test.js Line: 1 Column: 16"));

	// Handled later in the same run of jobs, or by an await: nothing to report.
	strLog = RunLog("var p = Promise.reject(new Error('late'));"
	                "Promise.resolve().then(() => p.catch(e => console.log('caught ' + e.message)));"
	                "(async function() { try { await Promise.reject(new Error('awaited')); } catch (e) {} })();");
	EXPECT_EQ(strLog, Info("caught late"));

	// Handled only in a later entry: reported when the first entry ended, not again.
	strLog = RunLog("var q = Promise.reject(new Error('much later'));");
	EXPECT_EQ(strLog, Error("Error: much later") + Error("File: test.js Line: 1 Column: 24"));
	strLog = RunLog("q.catch(e => console.log('finally ' + e.message));");
	EXPECT_EQ(strLog, Info("finally much later"));
}

TEST_F(JSTest, DestroyedEnvironmentsAreCollected)
{
	for (int i = 0; i < 20; i++)
	{
		CJSScriptEnvironment* pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("loop"));
		ASSERT_NE(pEnvironment, nullptr);
		Weak<CJSScriptEnvironment> pWatch(pEnvironment);
		ASSERT_TRUE(Run("var things = []; for (var i = 0; i < 10; i++) things.push(new Thing(i));"
		                "var v = new Vec3(1, 2, 3); var held = function() { return things; };"
		                "Promise.resolve().then(() => things.push(v));",
		                pEnvironment));
		pEnvironment->Destroy();
		m_pVM->CollectGarbage();
		EXPECT_EQ(pWatch.Get(), nullptr) << "pass " << i;
	}
	EXPECT_EQ(CThing::m_iAlive, 0);
}

// A held function outlives its environment, but once that is destroyed (its resource stopped)
// it runs nothing and fails with an error that names the resource.
TEST_F(JSTest, ScriptFunctionsOfADestroyedEnvironmentRefuseToRun)
{
	CJSScriptEnvironment* pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("short"));
	ASSERT_NE(pEnvironment, nullptr);
	pEnvironment->m_strResourceName = "short";
	ASSERT_TRUE(Run("var n = 0; function count() { return ++n; }", pEnvironment));
	Strong<CFunction> pCount = GetFunction("count", pEnvironment);
	ASSERT_NE(pCount, nullptr);
	CArgumentArray Arguments;
	CReturnValue Results;
	ASSERT_TRUE(pCount->Call(Arguments, &Results));
	pEnvironment->Destroy();
	m_pVM->CollectGarbage();

	CReturnValue Refused;
	EXPECT_FALSE(pCount->Call(Arguments, &Refused));
	EXPECT_STREQ(GetError(), "Resource short has stopped: its functions can no longer be called");
	EXPECT_EQ(Refused.GetCount(), 0u);
}

// Every call has a time budget; past it the call ends, without a chance to catch it, and the
// machine works on.
TEST_F(JSTest, EndlessLoopsEndWithAScriptError)
{
	m_pScripting->m_Budget.SetLimit(std::chrono::milliseconds(200));
	m_pEnvironment->m_strResourceName = "looper";
	const char* const Loops[] = {
	    "for (;;) {}",
	    "for (;;) { try { for (;;) {} } catch (e) {} finally { continue; } }",
	    // each job queues the next one: the queue never runs dry on its own
	    "function again() { Promise.resolve().then(again); } again();",
	    "function twice() { Promise.resolve().then(twice); Promise.resolve().then(twice); } twice();",
	};
	for (const char* szLoop : Loops)
	{
		auto Start = std::chrono::steady_clock::now();
		std::string strLog = RunLog(szLoop);
		EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3)) << szLoop;
		EXPECT_EQ(Count(strLog, "Script of resource looper ran for more than 0.2 seconds and was stopped"), 1)
		    << szLoop << ": " << strLog;
		// The next call runs, with its own promise jobs.
		EXPECT_EQ(RunLog("{ let n = 0; for (let i = 0; i < 100000; i++) n += i;"
		                 "Promise.resolve(n).then(v => console.log('sum ' + v)); }"),
		          Info("sum 4999950000"));
	}

	// An engine call into a looping handler is stopped the same way.
	ASSERT_TRUE(Run("function handler() { while (true) {} }"));
	Strong<CFunction> pHandler = GetFunction("handler");
	ASSERT_NE(pHandler, nullptr);
	Testing::CLogCapture Capture;
	EXPECT_FALSE(pHandler->Call(CArgumentArray(), nullptr));
	std::string strLog = Capture.Take();
	EXPECT_EQ(Count(strLog, "ran for more than 0.2 seconds"), 1) << strLog;
	// The stop is the only line: the ended call has no exception to report.
	EXPECT_EQ(Count(strLog, "\n"), 1) << strLog;
}

// Memory outside the collected heap has a limit too: a call past it ends with one line naming the
// resource, what it held is counted off once it is collected (frees on the engine's helper threads
// included), and the next call runs.
TEST_F(JSTest, AllocationsPastTheMemoryLimitEndTheCall)
{
#ifdef __SANITIZE_ADDRESS__
	GTEST_SKIP() << "the sanitizer's runtime owns malloc: the machine counts nothing";
#endif
	m_pEnvironment->m_strResourceName = "hog";
	const auto Collect = [this] {
		// the second collection waits for the first one's frees
		m_pVM->CollectGarbage();
		m_pVM->CollectGarbage();
		return CJSMemory::GetCounted();
	};
	const size_t iBefore = Collect();
	const char* const Hogs[] = {
	    "{ const a = []; for (;;) a.push(new Uint8Array(1 << 16)); }",
	    "new ArrayBuffer(2 ** 30);",
	    "'x'.repeat(2 ** 29).indexOf('y');",
	    "{ const m = new Map(); for (let i = 0; ; i++) m.set(i, i); }",
	    // small steps again, after calls that stopped at the limit
	    "{ const a = []; for (;;) a.push((1n << 1000000n) + BigInt(a.length)); }",
	};
	for (const char* szHog : Hogs)
	{
		std::string strLog = RunLog(szHog);
		EXPECT_EQ(Count(strLog, "Script of resource hog was stopped: not enough memory"), 1) << szHog << ": " << strLog;
		EXPECT_EQ(Count(strLog, "\n"), 1) << szHog << ": " << strLog;
		EXPECT_LT(Collect(), iBefore + 1024 * 1024) << szHog;
		EXPECT_EQ(RunLog("console.log(new Uint8Array(1 << 20).fill(3).reduce((a, b) => a + b));"), Info("3145728"));
	}
}
