// The machine's memory limit: whatever way a script grows without end, it gets "not enough memory"
// near the limit, everything it made is freed, and the machine works on.
#include "StdLibFixture.h"

namespace
{

constexpr SQUnsignedInteger Limit = 16 << 20;

class MemoryLimitTest : public StdLibTest
{
  protected:
	void SetUp() override
	{
		StdLibTest::SetUp();
		sq_setmemorylimit(m_pVM, Limit);
		sq_collectgarbage(m_pVM);
		m_uBaseline = sq_getmemoryused(m_pVM);
	}

	SQUnsignedInteger m_uBaseline = 0;
};

TEST_F(MemoryLimitTest, EndlessGrowthEndsWithAnErrorAndLeavesNothing)
{
	const char* const Scripts[] = {
	    "local a = array(1 << 24);",
	    "local a = [1]; a.resize(1 << 24);",
	    "local b = blob(1 << 24);",
	    "local s = \"x\"; while (true) s = s + s;",
	    "local t = {}; for (local i = 0; ; i++) t[i] <- i;",
	    "local t = {}; for (local i = 0; ; i++) t.rawset(\"k\" + i, i);",
	    "local a = []; for (local i = 0; ; i++) a.append(\"item \" + i);",
	    "local a = []; while (true) a.extend([1, 2, 3, 4, 5, 6, 7, 8]);",
	    "local a = []; while (true) a.insert(a.len(), 1);",
	    "local a = []; while (true) a.append(blob(100000));",
	    "local a = []; while (true) a.append(function() { return a; });",
	    "local a = []; while (true) a.append({x = 1, y = 2});",
	    "class C { x = 1; y = null; } local a = []; while (true) a.append(C());",
	    "local a = []; while (true) a.append(newthread(function() {}));",
	    "local head = null; while (true) { local t = {next = head}; t.self <- t; head = t; }",
	};
	for (const char* szScript : Scripts)
	{
		// Nothing half made stays behind: a second run ends where the first did.
		SQUnsignedInteger uAfter[2];
		for (SQUnsignedInteger& uUsed : uAfter)
		{
			EXPECT_EQ(Run(szScript), "error: not enough memory") << szScript;
			sq_collectgarbage(m_pVM);
			uUsed = sq_getmemoryused(m_pVM);
		}
		EXPECT_EQ(uAfter[1], uAfter[0]) << szScript;
		EXPECT_LT(uAfter[0], m_uBaseline + Limit / 2) << szScript;
		EXPECT_EQ(Run("local a = array(1000, 1); print(a.len() + \" \" + (\"x\" + 1));"), "1000 x1") << szScript;
	}
}

// Garbage in cycles is collected when the limit is reached, without the script asking: a script
// that makes far more than the limit but keeps little never sees the error.
TEST_F(MemoryLimitTest, CyclicGarbageIsCollectedAtTheLimit)
{
	EXPECT_EQ(Run("for (local i = 0; i < 300000; i++) { local t = {x = i}; t.self <- t; } print(\"done\");"), "done");
	EXPECT_EQ(Run("local s = \"\"; for (local i = 0; i < 200; i++) { local a = [array(10000, i)]; a.append(a); } "
	              "print(\"done\");"),
	          "done");
}

// A script that catches the error and lets its values go goes on, in the function that made them
// or in a caller that the error unwound to.
TEST_F(MemoryLimitTest, ACaughtErrorLetsTheScriptGoOn)
{
	EXPECT_EQ(Run("local a = []; try { while (true) a.append(array(1000, 0)); } catch (e) { a = null; print(e); }\n"
	              "local b = []; for (local i = 0; i < 1000; i++) b.append(array(100, 0)); print(\" \" + b.len());"),
	          "not enough memory 1000");
	EXPECT_EQ(Run("function fill() { local a = []; while (true) a.append(array(1000, 0)); }\n"
	              "try { fill(); } catch (e) { print(e); }\n"
	              "local b = []; for (local i = 0; i < 1000; i++) b.append(array(100, 0)); print(\" \" + b.len());"),
	          "not enough memory 1000");
	// Small strings fill the memory up to the limit itself: the catch still has room to make its
	// message while it holds them.
	EXPECT_EQ(Run("local a = array(400000);\n"
	              "try { for (local i = 0; ; i++) a[i] = \"item \" + i; } catch (e) { print(\"caught \" + e); }\n"
	              "print(\", holding \" + (a[1000] != null));"),
	          "caught not enough memory, holding true");
	// Still holding its values, it gets the error again as soon as it grows further.
	EXPECT_EQ(Run("local a = []; local n = 0;\n"
	              "try { while (true) a.append(array(1000, 0)); } catch (e) { n++; }\n"
	              "try { while (true) a.append(array(1000, 0)); } catch (e) { n++; }\n"
	              "print(n);"),
	          "2");
}

} // namespace
