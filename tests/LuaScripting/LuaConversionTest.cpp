/*
 * Tests how values cross between the engine and Lua in both directions on LuaFixture, where
 * capture hands script values to the test in m_Captured and give(i) returns m_Given[i] to the
 * script. Cases cover integer ranges, strings with NUL bytes, tables turned into arrays or maps,
 * refused endless tables, and functions held across calls and environments. Other cases cover
 * values that travel by reference and the check that refuses arguments whose strings Lua would
 * hash alike. LuaTwin builds those strings by changing only bytes the Lua hash skips.
 */
#include "../Engine/LogCapture.h"
#include "LuaTestFixture.h"

#include <LuaScripting/LuaFunction.h>

#include <Engine/ArgumentMap.h>
#include <Engine/Error.h>
#include <Engine/ObjectValue.h>

#include <functional>
#include <string>
#include <vector>

namespace LuaTest
{

using LuaConversion = LuaFixture;

TEST_F(LuaConversion, ScriptValuesBecomeEngineValues)
{
	// 2147483646 and -2147483648 take the INTEGER tag while 2147483647 and -2147483649 are
	// expected as LONGINTEGER, as rgExpected records; 3.0 stays a DOUBLE because it is a Lua
	// float.
	ASSERT_TRUE(Run(R"(
		capture(nil, true, 2147483646, 2147483647, -2147483648, -2147483649, 1.5, 3.0, "a\0b")
		capture(function() end, coroutine.create(print), io.stdout, Vec3(1, 2, 3), Vec2(4, 5), Thing(7))
	)")) << m_strLog;

	// Expected tag and number for each of the fifteen captured values; the number is compared only
	// where IsNumber is true.
	const struct
	{
		uint8_t m_iType;
		double m_dNumber;
	} rgExpected[] = {
	    {ARGUMENT_NIL, 0},
	    {ARGUMENT_BOOLEAN, 1},
	    {ARGUMENT_INTEGER, 2147483646},
	    {ARGUMENT_LONGINTEGER, 2147483647},
	    {ARGUMENT_INTEGER, -2147483648.0},
	    {ARGUMENT_LONGINTEGER, -2147483649.0},
	    {ARGUMENT_DOUBLE, 1.5},
	    {ARGUMENT_DOUBLE, 3},
	    {ARGUMENT_STRING, 0},
	    {ARGUMENT_FUNCTION, 0},
	    {ARGUMENT_LUAREF, 0},
	    {ARGUMENT_LUAREF, 0},
	    {ARGUMENT_VECTOR3D, 0},
	    {ARGUMENT_VECTOR2D, 0},
	    {ARGUMENT_OBJECT, 0},
	};
	ASSERT_EQ(m_Captured.size(), std::size(rgExpected));
	for (size_t i = 0; i < m_Captured.size(); i++)
	{
		EXPECT_EQ(m_Captured[i]->GetType(), rgExpected[i].m_iType) << i;
		if (m_Captured[i]->IsNumber())
		{
			EXPECT_EQ(m_Captured[i]->GetNumber<double>(), rgExpected[i].m_dNumber) << i;
		}
	}
	EXPECT_TRUE(m_Captured[1]->ToBoolean());
	size_t iLength;
	// The length must come from ToString, since the text holds a NUL.
	const char* szText = m_Captured[8]->ToString(&iLength);
	EXPECT_EQ(std::string(szText, iLength), std::string("a\0b", 3));
	EXPECT_NE(static_cast<CArgumentFunction*>(m_Captured[9])->GetFunction(), nullptr);
	EXPECT_EQ((static_cast<CArgumentVector3D*>(m_Captured[12])->m_Value), CVector3D(1, 2, 3));
	EXPECT_EQ((static_cast<CArgumentVector2D*>(m_Captured[13])->m_Value), CVector2D(4, 5));
	EXPECT_EQ(static_cast<CThing*>(m_Captured[14]->ToObject())->m_iValue, 7);
}

TEST_F(LuaConversion, TablesBecomeArraysOrMaps)
{
	// A sequence becomes an array; other tables become maps that keep only string and number keys,
	// so the second holds just a and 2.5. The empty table becomes an empty map, and the last table
	// an array without x.
	ASSERT_TRUE(Run(R"(
		capture({1, "two", {3}}, {a = 1, [2.5] = "x", [true] = "no key", [{}] = "no key"}, {}, {1, 2, x = "dropped"})
	)")) << m_strLog;
	ASSERT_EQ(m_Captured.size(), 4u);

	ASSERT_EQ(m_Captured[0]->GetType(), ARGUMENT_ARRAY);
	auto* pArray = static_cast<CArgumentArray*>(m_Captured[0]);
	ASSERT_EQ(pArray->GetCount(), 3u);
	EXPECT_EQ(pArray->Get(0)->GetNumber<int>(), 1);
	EXPECT_STREQ(pArray->Get(1)->ToString(), "two");
	ASSERT_EQ(pArray->Get(2)->GetType(), ARGUMENT_ARRAY);
	EXPECT_EQ(static_cast<CArgumentArray*>(pArray->Get(2))->Get(0)->GetNumber<int>(), 3);

	ASSERT_EQ(m_Captured[1]->GetType(), ARGUMENT_MAP);
	auto* pMap = static_cast<CArgumentMap*>(m_Captured[1]);
	EXPECT_EQ(pMap->GetCount(), 2u);
	ASSERT_NE(pMap->Get("a"), nullptr);
	EXPECT_EQ(pMap->Get("a")->GetNumber<int>(), 1);
	// The number key 2.5 is stored under its text "2.5".
	ASSERT_NE(pMap->Get("2.5"), nullptr);
	EXPECT_STREQ(pMap->Get("2.5")->ToString(), "x");

	ASSERT_EQ(m_Captured[2]->GetType(), ARGUMENT_MAP);
	EXPECT_EQ(static_cast<CArgumentMap*>(m_Captured[2])->GetCount(), 0u);
	ASSERT_EQ(m_Captured[3]->GetType(), ARGUMENT_ARRAY);
	EXPECT_EQ(static_cast<CArgumentArray*>(m_Captured[3])->GetCount(), 2u);
}

TEST_F(LuaConversion, EndlessTablesAreRefused)
{
	// Each table either contains itself or shares subtables, so expanding it would copy 2^40
	// leaves; every case must fail the run with a conversion error.
	const char* rgszCases[] = {
	    "local t = {}; t[1] = t; capture(t)",
	    "local t = {}; t.self = t; capture(1, t)",
	    // shared many times over: 2^40 paths
	    "local t = {1}; for i = 1, 40 do t = {t, t} end; capture(t)",
	};
	for (const char* szCode : rgszCases)
	{
		EXPECT_FALSE(Run(szCode)) << szCode;
		EXPECT_NE(m_strLog.find("SCRIPT ERROR: [string \"test.lua\"]:1: Unable to convert argument"), std::string::npos)
		    << m_strLog;
	}
	// Nothing is recorded by any of the three refused calls.
	EXPECT_TRUE(m_Captured.empty());
}

TEST_F(LuaConversion, EngineValuesBecomeScriptValues)
{
	CArgumentArray* pArray = new CArgumentArray();
	pArray->AddNumber(1);
	pArray->AddString("b");
	CArgumentMap* pMap = new CArgumentMap();
	pMap->Set("key", new CArgumentInteger(9));
	pMap->Set("list", pArray);
	const uint8_t rgBytes[] = {0, 255, 'x'};
	CMatrix4x4 matrix;
	// Element i holds i, so the script reads m11 as 0, m12 as 1 and m44 as 15.
	for (int i = 0; i < 16; i++)
		matrix.m[i] = static_cast<float>(i);
	// Adopt keeps the single creation reference in m_pShared, and Create shares the Thing with the
	// argument.
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 3));

	m_Given = {
	    new CArgumentBoolean(true),
	    new CArgumentString("a\0b", 3),
	    new CArgumentInteger(-5),
	    new CArgumentFloat(0.5f),
	    new CArgumentLongInteger(int64_t(1) << 40),
	    new CArgumentDouble(2.25),
	    pMap,
	    new CArgumentBytes(rgBytes, 3),
	    new CArgumentVector2D(CVector2D(1, 2)),
	    new CArgumentVector3D(CVector3D(3, 4, 5)),
	    new CArgumentMatrix4x4(matrix),
	    CArgument::Create(m_pShared),
	    CArgument::Create(ARGUMENT_NIL),
	    CArgument::Create(ARGUMENT_UNDEFINED),
	    new CArgumentFunction(nullptr),
	};
	// Integers and floats keep their Lua subtypes, the map returns as a table holding a list,
	// bytes become a Lua string, and nil, undefined and an empty function all read as nil.
	// select("#") checks that nil comes back as one value, not as none.
	EXPECT_TRUE(Run(R"(
		assert(give(0) == true)
		assert(give(1) == "a\0b")
		assert(math.type(give(2)) == "integer" and give(2) == -5)
		assert(math.type(give(3)) == "float" and give(3) == 0.5)
		assert(give(4) == 1 << 40)
		assert(give(5) == 2.25)
		local map = give(6)
		assert(map.key == 9 and map.list[1] == 1 and map.list[2] == "b" and #map.list == 2)
		assert(give(7) == "\0\255x")
		local v2 = give(8)
		assert(getmetatable(v2) == Vec2 and v2.x == 1 and v2.y == 2)
		local v3 = give(9)
		assert(v3:is_a(Vec3) and v3.x == 3 and v3.y == 4 and v3.z == 5)
		local m = give(10)
		assert(m:is_a(Matrix4x4) and m.m11 == 0 and m.m12 == 1 and m.m44 == 15)
		local thing = give(11)
		assert(thing:is_a(Thing) and thing.value == 3)
		assert(give(12) == nil and select("#", give(12)) == 1)
		assert(give(13) == nil)
		assert(give(14) == nil)
	)")) << m_strLog;
}

TEST_F(LuaConversion, FunctionsCrossBothWays)
{
	// A script function called by a native, with arguments and a result.
	EXPECT_TRUE(Run(R"(
		local got
		local result = callBack(function(n, s) got = {n, s}; return n * 10 end)
		assert(result == 20 and got[1] == 2 and got[2] == "x")
	)")) << m_strLog;

	// A script function kept by the engine and called later; then an engine function handed to
	// the script, which calls it.
	EXPECT_TRUE(
	    Run("capture(function(a, b) return {sum = a + b, env = environmentName} end); environmentName = 'first'"));
	// The function reads environmentName only when called, and it is set after capture returns;
	// getting "first" shows the call sees the environment's current globals.
	ASSERT_EQ(m_Captured.size(), 1u);
	CFunction* pFunction = static_cast<CArgumentFunction*>(m_Captured[0])->GetFunction();
	CArgumentArray Arguments;
	Arguments.AddNumber(3);
	Arguments.AddNumber(4.5);
	CReturnValue Result;
	// 3 + 4.5 = 7.5; the result table has string keys, so it comes back as a map.
	ASSERT_TRUE(pFunction->Call(Arguments, &Result));
	ASSERT_EQ(Result.GetCount(), 1u);
	ASSERT_EQ(Result.Get(0)->GetType(), ARGUMENT_MAP);
	auto* pMap = static_cast<CArgumentMap*>(Result.Get(0));
	EXPECT_EQ(pMap->Get("sum")->GetNumber<double>(), 7.5);
	EXPECT_STREQ(pMap->Get("env")->ToString(), "first");
	// A null result list is accepted, and the results are dropped.
	EXPECT_TRUE(pFunction->Call(Arguments, nullptr));

	// The clone goes back to a script as a callable Lua function, so f(1, 2).sum is 3.
	m_Given = {m_Captured[0]->Clone()};
	EXPECT_TRUE(Run("local f = give(0); assert(type(f) == 'function' and f(1, 2).sum == 3)")) << m_strLog;

	// A failing script function: the engine sees false, the log the script error.
	EXPECT_TRUE(Run("capture(function() error('inside') end)"));
	ASSERT_EQ(m_Captured.size(), 2u);
	Testing::CLogCapture Capture;
	// A Lua error inside the function makes Call return false and logs it once.
	EXPECT_FALSE(static_cast<CArgumentFunction*>(m_Captured[1])->GetFunction()->Call(Arguments, &Result));
	EXPECT_EQ(Capture.Take(), ErrorLine("SCRIPT ERROR: [string \"test.lua\"]:1: inside"));
	// The Lua stack must be empty again after the failing call.
	EXPECT_EQ(lua_gettop(m_pVM->GetState()), 0);
}

// A held function of a destroyed environment (its resource stopped) runs nothing and fails with
// an error that names the resource.
TEST_F(LuaConversion, FunctionsOfADestroyedEnvironmentRefuseToRun)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	pOther->m_strResourceName = "other";
	// calls lives in pOther's globals; the first call succeeds and returns 1.
	ASSERT_TRUE(Run("calls = 0; capture(function() calls = calls + 1 return calls end)", pOther));
	CFunction* pFunction = static_cast<CArgumentFunction*>(m_Captured[0])->GetFunction();
	CReturnValue Result;
	ASSERT_TRUE(pFunction->Call(CArgumentArray(), &Result));
	pOther->Destroy();
	CReturnValue Refused;
	// After Destroy the call fails without running, leaves no results, and sets the error that
	// GetError reads.
	EXPECT_FALSE(pFunction->Call(CArgumentArray(), &Refused));
	EXPECT_STREQ(GetError(), "Resource other has stopped: its functions can no longer be called");
	EXPECT_EQ(Refused.GetCount(), 0u);
	// Handed to a script, it raises that error there.
	m_Given = {m_Captured[0]->Clone()};
	// pcall turns the raised error into a false status plus its message.
	EXPECT_TRUE(Run("local ok, message = pcall(give(0)); assert(not ok and message:find('other has stopped'))"))
	    << m_strLog;
}

TEST_F(LuaConversion, NativesSeeTheResourceOfTheRunningEnvironment)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	// Distinct pointer values act as markers that whoCalls reports back as numbers.
	m_pEnvironment->m_pResource = reinterpret_cast<CResource*>(0x1000);
	pOther->m_pResource = reinterpret_cast<CResource*>(0x2000);
	ASSERT_TRUE(Run("assert(whoCalls() == 0x1000); capture(function() return whoCalls() end)")) << m_strLog;
	m_Given = {m_Captured[0]->Clone()};
	// The function runs in the environment it came from, also when called from another one.
	EXPECT_TRUE(Run("local f = give(0); assert(f() == 0x1000 and whoCalls() == 0x2000)", pOther)) << m_strLog;
	// A function made in pOther and called through callBack reports pOther's resource.
	EXPECT_TRUE(Run("assert(callBack(function() return whoCalls() end) == 0x2000)", pOther)) << m_strLog;
	pOther->Destroy();
}

TEST_F(LuaConversion, OtherValuesTravelByReference)
{
	// A coroutine and a file handle have no engine counterpart and come through as LUAREF.
	ASSERT_TRUE(Run("co = coroutine.create(print); capture(co, io.stdout)")) << m_strLog;
	ASSERT_EQ(m_Captured.size(), 2u);
	// The first is cloned; the second moves, popped from m_Captured so only m_Given holds it. Both
	// must come back as the very same Lua objects.
	m_Given = {m_Captured[0]->Clone(), m_Captured[1]};
	m_Captured.pop_back();
	EXPECT_TRUE(Run("assert(rawequal(give(0), co) and give(1) == io.stdout)")) << m_strLog;
}

// The n-th string of a length whose bytes Lua's hash reads (every ((length >> 5) + 1)-th from the
// end) are all cGroup: n goes into the bytes it skips, so Lua cannot tell these strings apart.
static std::string LuaTwin(size_t iLength, unsigned n, char cGroup = 'g')
{
	std::string strText(iLength, cGroup);
	std::vector<bool> Sampled(iLength);
	// For length 64 the step is 3, so the sampled indexes are 63, 60, 57 and so on down to 3.
	// Below length 32 the step is 1, every byte is sampled, and every n yields the same string.
	const size_t iStep = (iLength >> 5) + 1;
	for (size_t l = iLength; l >= iStep; l -= iStep)
		Sampled[l - 1] = true;
	// n is written in base 26 as letters into the first three unsampled positions, giving up to
	// 17576 distinct twins; for length 64 these are indexes 0, 1 and 2.
	for (size_t i = 0, iDigits = 0; i < iLength && iDigits < 3; i++)
		if (!Sampled[i])
		{
			strText[i] = char('a' + n % 26);
			n /= 26;
			iDigits++;
		}
	return strText;
}

// Arguments of a client that Lua would take in time in the square of their number are refused:
// interned strings (up to 40 bytes) anywhere in them, longer keys within one table.
TEST_F(LuaConversion, StringsLuaCannotTellApartAreRefusedInBulk)
{
	// Builds a map keyed by the given strings, with their full lengths, each mapped to true.
	auto mapOf = [](const std::vector<std::string>& Keys) {
		auto* pMap = new CArgumentMap();
		for (const std::string& strKey : Keys)
			pMap->Set(strKey.data(), strKey.size(), new CArgumentBoolean(true));
		return pMap;
	};
	auto twins = [](size_t iLength, unsigned iCount, unsigned iFrom = 0, char cGroup = 'g') {
		std::vector<std::string> Texts;
		for (unsigned n = iFrom; n < iFrom + iCount; n++)
			Texts.push_back(LuaTwin(iLength, n, cGroup));
		return Texts;
	};
	// The largest number of twins the check accepts; cases sit at it and one past it.
	const size_t Max = CLuaScripting::MaxHashTwins;
	struct tCase
	{
		const char* m_szName;
		std::function<void(CArgumentArray&)> m_Build;
		bool m_bTaken;
	};
	// Each case states whether CanTakeInBulk must accept its arguments. Long keys are counted per
	// table and per group of equal sampled bytes, while short strings are counted over all
	// arguments together, keys and values alike.
	const tCase Cases[] = {
	    {"as many long keys of one table as allowed", [&](CArgumentArray& A) { A.Push(mapOf(twins(64, Max))); }, true},
	    {"one long key more", [&](CArgumentArray& A) { A.Push(mapOf(twins(64, Max + 1))); }, false},
	    {"long keys over two tables",
	     [&](CArgumentArray& A) {
		     A.Push(mapOf(twins(64, Max)));
		     // Starting at Max gives the second table twins different from the first table's.
		     A.Push(mapOf(twins(64, Max, Max)));
	     },
	     true},
	    {"long keys in two groups",
	     [&](CArgumentArray& A) {
		     std::vector<std::string> Keys = twins(100, Max), Others = twins(100, Max, 0, 'h');
		     Keys.insert(Keys.end(), Others.begin(), Others.end());
		     A.Push(mapOf(Keys));
	     },
	     true},
	    {"short strings over values and keys of two tables",
	     [&](CArgumentArray& A) {
		     A.Push(mapOf(twins(36, Max / 2)));
		     // Max/2 keys and Max/2 + 1 string values: for an even Max that is Max + 1 short
		     // twins, one over the limit.
		     for (const std::string& strText : twins(36, Max / 2 + 1, Max))
			     A.AddString(strText.data(), strText.size());
	     },
	     false},
	    {"short byte blocks",
	     [&](CArgumentArray& A) {
		     // Byte blocks count like strings; length 32 gives step 2, so these twins still differ
		     // only in skipped bytes.
		     for (const std::string& strText : twins(32, Max + 1))
			     A.AddBytes(reinterpret_cast<const uint8_t*>(strText.data()), strText.size());
	     },
	     false},
	    {"one short string many times",
	     [&](CArgumentArray& A) {
		     // Two hundred copies of one string must be accepted.
		     for (unsigned i = 0; i < 200; i++)
			     A.AddString(LuaTwin(40, 0).c_str());
	     },
	     true},
	    {"long values, never interned",
	     [&](CArgumentArray& A) {
		     // Length 41 is past the 40 bytes that get interned, so even 200 twins are taken.
		     for (const std::string& strText : twins(41, 200))
			     A.AddString(strText.c_str());
	     },
	     true},
	    {"long keys that differ where Lua reads",
	     [&](CArgumentArray& A) {
		     std::vector<std::string> Keys;
		     for (unsigned n = 0; n < 2000; n++)
		     {
			     // Letters go into indexes 63, 60 and 57, which length 64 samples with step 3, so
			     // the 2000 keys hash apart and are accepted.
			     std::string strKey(64, 'g');
			     strKey[63] = char('a' + n % 26);
			     strKey[60] = char('a' + n / 26 % 26);
			     strKey[57] = char('a' + n / 676);
			     Keys.push_back(strKey);
		     }
		     A.Push(mapOf(Keys));
	     },
	     true},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szName);
		CArgumentArray Arguments;
		Case.m_Build(Arguments);
		// Only the verdict is checked; no script runs.
		EXPECT_EQ(m_pVM->CanTakeInBulk(Arguments), Case.m_bTaken);
	}
}

} // namespace LuaTest
