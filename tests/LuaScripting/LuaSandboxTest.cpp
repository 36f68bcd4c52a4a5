#include "LuaTestFixture.h"

#include <filesystem>

namespace LuaTest
{

using LuaSandbox = LuaFixture;

TEST_F(LuaSandbox, NothingReachesFilesProgramsOrTheProcess)
{
	EXPECT_TRUE(Run(R"(
		assert(os.execute == nil and os.getenv == nil and os.remove == nil and os.rename == nil)
		assert(os.tmpname == nil and os.exit == nil)
		assert(io.open == nil and io.lines == nil and io.popen == nil and io.tmpfile == nil)
		assert(require == nil and dofile == nil and loadfile == nil and package == nil)
		assert(debug.getregistry == nil and debug.debug == nil)
		assert(os.clock and os.date and os.time and io.write and io.read and debug.traceback)
		assert(string.format and table.concat and math.floor and utf8.char and coroutine.wrap)
		assert(_G == _ENV and _VERSION == "Lua 5.3")
	)")) << m_strLog;
}

TEST_F(LuaSandbox, FilesCannotBeOpenedByName)
{
	std::filesystem::path path = std::filesystem::temp_directory_path() / "lua-sandbox-output.txt";
	std::filesystem::remove(path);
	std::string strPath = path.string();
	EXPECT_TRUE(Run(R"(
		local path = ")" +
	                strPath + R"("
		for _, open in ipairs({io.input, io.output}) do
			local ok, err = pcall(open, path)
			assert(not ok and err:find("opening files is not allowed"), err)
			assert(not pcall(open, 42))
			assert(not pcall(open, {}))
		end
		assert(io.output(io.stderr) == io.stderr and io.output() == io.stderr)
		assert(io.output(io.stdout) == io.stdout and io.input() == io.stdin)
		local ok, err = io.stdout:close()
		assert(ok == nil and err:find("cannot close standard file"))
	)")) << m_strLog;
	EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LuaSandbox, OnlyTextChunksLoad)
{
	EXPECT_TRUE(Run(R"(
		assert(load("return 1", "x", "b")() == 1)
		local f, err = load(string.dump(function() return 1 end))
		assert(f == nil and err:find("attempt to load a binary chunk"), err)
		f, err = load(string.dump(function() return 1 end), "dumped", "b")
		assert(f == nil and err:find("binary chunk"), err)
	)")) << m_strLog;

	// A precompiled file is refused with the loader's message.
	EXPECT_FALSE(Run("\x1bLua\x53"));
	EXPECT_EQ(m_strLog, ErrorLine("SCRIPT ERROR: attempt to load a binary chunk (mode is 't')"));
}

TEST_F(LuaSandbox, LoadRunsInTheLoadingSandboxOrTheGivenTable)
{
	EXPECT_TRUE(Run(R"(
		secret = 7
		assert(load("return secret")() == 7)
		assert(load("return secret", "chunk", "t", {secret = 8})() == 8)
		assert(load("return secret", "chunk", "t", nil) ~= nil)
		assert(not pcall(load("return secret", "chunk", "t", nil)))
		local parts = {"return ", "1 + ", "2"}
		local i = 0
		assert(load(function() i = i + 1 return parts[i] end)() == 3)
		local f, err = load("syntax error here")
		assert(f == nil and err:find([[%[string "syntax error here"%]:1:]]), err)
		f, err = load(function() return {} end)
		assert(f == nil and err:find("reader function must return a string"), err)
	)")) << m_strLog;
}

TEST_F(LuaSandbox, InternalsOfCFunctionsAndUserdataStayHidden)
{
	EXPECT_TRUE(Run(R"(
		-- natives are closures over native pointers: to scripts they have no upvalues
		assert(select("#", debug.getupvalue(sif, 1)) == 0)
		assert(select("#", debug.setupvalue(sif, 1, 5)) == 0)
		assert(sif("ab", 1, 2.5) == 5)
		local ok, err = pcall(debug.setmetatable, io.stdout, {})
		assert(not ok and err:find("cannot change the metatable of a userdata"), err)
		assert(not pcall(debug.setmetatable, Thing(), nil))
		-- the locals of a running C function cannot be replaced
		local s = string.gsub(string.rep("a", 3), "a", function()
			assert(debug.setlocal(2, 1, "zz") == nil)
		end)
		assert(s == "aaa")
		-- Lua functions keep their full debug access
		local x = 1
		local function f() return x end
		assert(debug.getupvalue(f, 1) == "x" and debug.setupvalue(f, 1, 2) == "x" and f() == 2)
		local function g() local y = 1; (function() debug.setlocal(2, 1, 5) end)(); return y end
		assert(g() == 5)
		-- the process locale is only read
		assert(type(os.setlocale()) == "string" and os.setlocale("C") == nil)
		-- every script runs under the machine's count hook
		local hook, mask, count = debug.gethook()
		assert(hook == "external hook" and count == 100, tostring(count))
	)")) << m_strLog;
}

TEST_F(LuaSandbox, GlobalsBelongToOneEnvironment)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	EXPECT_TRUE(Run("mine = 5; function twice(x) return 2 * x end; assert(mine == 5 and twice(mine) == 10)"));
	EXPECT_TRUE(Run("assert(mine == nil and twice == nil); mine = 6", pOther)) << m_strLog;
	EXPECT_TRUE(Run("assert(mine == 5)")) << m_strLog;
	// Library tables are copies: changing one touches no other sandbox.
	EXPECT_TRUE(Run("string.upper = nil; math.pi = 3"));
	EXPECT_TRUE(Run("assert(string.upper('a') == 'A' and math.pi > 3.14)", pOther)) << m_strLog;
	pOther->Destroy();
}

TEST_F(LuaSandbox, ScriptsLongerThanOneReadBlockRunWhole)
{
	std::string strCode;
	for (int i = 1; i <= 300; i++)
		strCode += "counted = (counted or 0) + 1 -- line " + std::to_string(i) + "\n";
	strCode += "assert(counted == 300)\nerror('at the end')";
	EXPECT_FALSE(Run(strCode));
	EXPECT_EQ(m_strLog, ErrorLine("SCRIPT ERROR: [string \"test.lua\"]:302: at the end"));
}

TEST_F(LuaSandbox, ConstantsAreIntegersOfTheirKind)
{
	EXPECT_TRUE(Run(R"(
		assert(math.type(TEST_SIGNED) == "integer" and TEST_SIGNED == -1)
		assert(TEST_UNSIGNED == 4294967295)
	)")) << m_strLog;
}

TEST_F(LuaSandbox, PrintLogsTheTabJoinedTextsAtInfoLevel)
{
	EXPECT_TRUE(Run("print()"));
	EXPECT_EQ(m_strLog, InfoLine(""));
	EXPECT_TRUE(Run("print(1, nil, 'a', 2.5, setmetatable({}, {__tostring = function() return 'T' end}))"));
	EXPECT_EQ(m_strLog, InfoLine("1\tnil\ta\t2.5\tT"));
	EXPECT_FALSE(Run("print(setmetatable({}, {__tostring = function() return {} end}))"));
	EXPECT_NE(m_strLog.find("SCRIPT ERROR: "), std::string::npos) << m_strLog;
}

TEST_F(LuaSandbox, ErrorsAreLoggedAsScriptErrors)
{
	const struct
	{
		const char* m_szCode;
		const char* m_szLine;
	} rgCases[] = {
	    {"fail()", "SCRIPT ERROR: [string \"test.lua\"]:1: boom 42"},
	    {"\n\nerror('bad')", "SCRIPT ERROR: [string \"test.lua\"]:3: bad"},
	    {"error({})", "SCRIPT ERROR: (error object is a table value)"},
	    {"x = = 1", "SCRIPT ERROR: [string \"test.lua\"]:1: unexpected symbol near '='"},
	    {"sif(1, 2, 3)", "SCRIPT ERROR: [string \"test.lua\"]:1: Expected string for argument 1"},
	    {"sif('a', 'b', 3)", "SCRIPT ERROR: [string \"test.lua\"]:1: Expected integer for argument 2"},
	};
	for (const auto& test : rgCases)
	{
		EXPECT_FALSE(Run(test.m_szCode)) << test.m_szCode;
		EXPECT_EQ(m_strLog, ErrorLine(test.m_szLine)) << test.m_szCode;
	}
	// A failed script leaves the machine usable.
	EXPECT_TRUE(Run("assert(sif('ab', 1, 2) == 5)")) << m_strLog;
	EXPECT_EQ(lua_gettop(m_pVM->GetState()), 0);
}

} // namespace LuaTest
