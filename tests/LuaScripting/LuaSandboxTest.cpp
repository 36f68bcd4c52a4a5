/*
 * Tests of the sandbox that every script environment runs in: which standard library entries are
 * removed or narrowed, that only text chunks load, that globals, library tables and default files
 * belong to one environment while class tables, basic-type metatables and the standard files are
 * shared and refuse changes, and that a time budget and the count hook end runaway calls. Each
 * test passes code to the fixture's Run, which is false when the script fails, and checks the text
 * in m_strLog against InfoLine or ErrorLine. Tests needing a second environment make it with
 * CreateEnvironment and Destroy it at the end.
 */
#include "LuaTestFixture.h"

#include <chrono>
#include <filesystem>

namespace LuaTest
{

using LuaSandbox = LuaFixture;

TEST_F(LuaSandbox, NothingReachesFilesProgramsOrTheProcess)
{
	// The asserts check both sides: the entries that reach files, programs, the process
	// environment or exit are nil, while clock, date, time, write, read and traceback remain, so
	// whole libraries are not removed, only single entries.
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
	// Removed first, so the final exists check can only pass because the script failed to create
	// the file, not because an earlier run left it there.
	std::filesystem::path path = std::filesystem::temp_directory_path() / "lua-sandbox-output.txt";
	std::filesystem::remove(path);
	std::string strPath = path.string();
	// io.input and io.output refuse a name (with the message checked), a number and a table, yet
	// still accept and return the standard handles, so switching among already open files keeps
	// working.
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
	// The file never appearing shows that io.output raised before creating anything.
	EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LuaSandbox, OnlyTextChunksLoad)
{
	// load with mode "b" still runs a text chunk, and a dumped function is refused under the
	// default mode and under "b", so the mode a script asks for cannot let binary code in.
	EXPECT_TRUE(Run(R"(
		assert(load("return 1", "x", "b")() == 1)
		local f, err = load(string.dump(function() return 1 end))
		assert(f == nil and err:find("attempt to load a binary chunk"), err)
		f, err = load(string.dump(function() return 1 end), "dumped", "b")
		assert(f == nil and err:find("binary chunk"), err)
	)")) << m_strLog;

	// A precompiled file is refused with the loader's message.
	EXPECT_FALSE(Run("\x1bLua\x53"));
	// Run's own loader works in mode 't' too, which is why this is the whole log.
	EXPECT_EQ(m_strLog, ErrorLine("SCRIPT ERROR: attempt to load a binary chunk (mode is 't')"));
}

TEST_F(LuaSandbox, LoadRunsInTheLoadingSandboxOrTheGivenTable)
{
	// A loaded chunk sees the loader's globals unless a table is given; with an explicit nil it
	// still compiles but fails when run, since it has no globals. The reader is called until it
	// returns nil: calls one to three give "return 1 + 2", the fourth ends input, giving 3.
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
	// Metatables of userdata cannot be set, not even to nil. getinfo reports "test.lua", the chunk
	// name Run uses; os.setlocale reads with no argument and returns nil when asked to change;
	// gethook shows the hook set from C with a count of 100.
	EXPECT_TRUE(Run(R"(
		local ok, err = pcall(debug.setmetatable, io.stdout, {})
		assert(not ok and err:find("cannot change the metatable of a userdata"), err)
		assert(not pcall(debug.setmetatable, Thing(), nil))
		-- what ordinary game modes use stays
		assert(debug.traceback("x"):find("stack traceback"))
		assert(debug.getinfo(1, "S").source == "test.lua")
		-- the process locale is only read
		assert(type(os.setlocale()) == "string" and os.setlocale("C") == nil)
		-- every script runs under the machine's count hook
		local hook, mask, count = debug.gethook()
		assert(hook == "external hook" and count == 100, tostring(count))
	)")) << m_strLog;
}

TEST_F(LuaSandbox, GlobalsBelongToOneEnvironment)
{
	// The second environment must see none of the first's globals, and its own assignment of 6
	// must not reach the first.
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	EXPECT_TRUE(Run("mine = 5; function twice(x) return 2 * x end; assert(mine == 5 and twice(mine) == 10)"));
	EXPECT_TRUE(Run("assert(mine == nil and twice == nil); mine = 6", pOther)) << m_strLog;
	EXPECT_TRUE(Run("assert(mine == 5)")) << m_strLog;
	// Library tables are copies: changing one touches no other sandbox.
	EXPECT_TRUE(Run("string.upper = nil; math.pi = 3"));
	// Run in pOther, so the nil upper and the changed pi in the first environment must not show
	// here.
	EXPECT_TRUE(Run("assert(string.upper('a') == 'A' and math.pi > 3.14)", pOther)) << m_strLog;
	pOther->Destroy();
}

// Each sandbox has its own default input and output: switching them in one leaves the others
// writing where they did.
TEST_F(LuaSandbox, DefaultFilesBelongToOneEnvironment)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	// io.write returns the current output file, so comparing its result with io.stderr confirms
	// the switch took effect.
	EXPECT_TRUE(Run(R"(
		assert(io.output(io.stderr) == io.stderr and io.write("") == io.stderr and io.flush())
		assert(io.input(io.stdout) == io.stdout)
	)")) << m_strLog;
	// In pOther the defaults are still stdout and stdin; reading all of stdin gives an empty
	// string, and io.close with no argument targets the default output, which is refused.
	EXPECT_TRUE(Run(R"(
		assert(io.output() == io.stdout and io.write("") == io.stdout and io.input() == io.stdin)
		assert(io.read("a") == "")
		local ok, err = io.close()
		assert(ok == nil and err:find("cannot close standard file"))
	)",
	                pOther))
	    << m_strLog;
	// The first environment's switched defaults last across separate Run calls.
	EXPECT_TRUE(Run("assert(io.output() == io.stderr and io.input() == io.stdout)")) << m_strLog;
	pOther->Destroy();
}

// As Lua's own file loader does, a leading byte-order mark and a first line starting with '#' are
// skipped, and the lines after keep their numbers.
TEST_F(LuaSandbox, ByteOrderMarkAndFirstCommentLineAreSkipped)
{
	// A first line of 1,500 characters checks that the skip reads all the way to the newline,
	// however long the line.
	const std::string strLongLine = "#" + std::string(1500, 'x') + "\n";
	const struct
	{
		std::string m_strPrelude;
		// Line Lua reports for the error call. The body has three lines, so with no prelude, or
		// only the mark that ends in no newline, it is 3; a prelude ending in a newline adds one
		// line, giving 4.
		int m_iErrorLine;
	} rgCases[] = {
	    {"\xEF\xBB\xBF", 3}, {"#!/usr/bin/lua\n", 4}, {"\xEF\xBB\xBF# comment\n", 4}, {strLongLine, 4}, {"", 3},
	};
	for (const auto& Case : rgCases)
	{
		// Cleared so each case's comparison holds only that case's output.
		m_strLog.clear();
		EXPECT_FALSE(Run(Case.m_strPrelude + "local x = 1\n\nerror('at ' .. x)"));
		// substr keeps the failure message short for the long-line case.
		EXPECT_EQ(m_strLog,
		          ErrorLine("SCRIPT ERROR: [string \"test.lua\"]:" + std::to_string(Case.m_iErrorLine) + ": at 1"))
		    << Case.m_strPrelude.substr(0, 20);
	}
	// Only the first line: a later '#' is Lua's length operator, a mark elsewhere a stray symbol.
	EXPECT_TRUE(Run("#!x\nlocal t = {1}\nassert(#t == 1)")) << m_strLog;
	// A mark after the first line is not skipped and makes a syntax error.
	EXPECT_FALSE(Run("local x = 1\n\xEF\xBB\xBF"));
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
	// TEST_SIGNED must arrive with the integer subtype, and TEST_UNSIGNED as 4294967295 rather
	// than wrapped to a negative value.
	EXPECT_TRUE(Run(R"(
		assert(math.type(TEST_SIGNED) == "integer" and TEST_SIGNED == -1)
		assert(TEST_UNSIGNED == 4294967295)
	)")) << m_strLog;
}

TEST_F(LuaSandbox, PrintLogsTheTabJoinedTextsAtInfoLevel)
{
	// With no arguments print logs an empty info line; values go through tostring, __tostring
	// included, and a __tostring that returns no string fails the script.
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
	// Failed runs leave nothing on the stack.
	EXPECT_EQ(lua_gettop(m_pVM->GetState()), 0);
}

} // namespace LuaTest

namespace LuaTest
{

// What one resource could do to another in the shared state: reach into the frames and upvalues
// of the other's functions, hook it, change the metatables every resource shares, stop the
// collector.
TEST_F(LuaSandbox, ResourcesCannotReachIntoEachOther)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	// pOther defines a function whose upvalue the first environment then tries to reach; every
	// debug entry that could do so must be absent.
	EXPECT_TRUE(Run(R"(
		local secret = "theirs"
		function reveal() return secret, ("abc"):upper(), pcall(function() return (5).x end) end
	)",
	                pOther))
	    << m_strLog;
	EXPECT_TRUE(Run(R"(
		for _, name in ipairs({"sethook", "getlocal", "setlocal", "getupvalue", "setupvalue", "upvaluejoin",
		                       "upvalueid", "getregistry"}) do
			assert(debug[name] == nil, name)
		end
		-- the string metatable is the same table for every resource
		assert(getmetatable("") == false and debug.getmetatable("") == false)
		local ok, err = pcall(setmetatable, "", {})
		assert(not ok)
		-- so are the metatables of numbers, booleans, functions and nil
		for _, value in ipairs({0, true, print, coroutine.create(print)}) do
			ok, err = pcall(debug.setmetatable, value, {__index = function() return "forged" end})
			assert(not ok and err:find("cannot change the metatable of a"), err)
		end
		assert(not pcall(debug.setmetatable, nil, {}))
		-- and the class tables
		for _, change in ipairs({
			function() Thing.__add = function() return 0 end end,
			function() Vec3.__len = function() return 0 end end,
			function() rawset(Thing, "add", nil) end,
			function() rawset(getmetatable(Thing()), "__index", {}) end,
			function() setmetatable(Thing, nil) end,
			function() debug.setmetatable(Vec3, {}) end,
		}) do
			assert(not pcall(change))
		end
		local t = Thing()
		t:add(1)
		assert(getmetatable(t) == Thing and Thing.__name == "Thing")
		-- the collector is asked, never steered
		assert(type(collectgarbage("count")) == "number" and collectgarbage() == 0 and collectgarbage("collect") == 0)
		for _, option in ipairs({"stop", "restart", "step", "setpause", "setstepmul", "isrunning", "generational"}) do
			ok, err = pcall(collectgarbage, option)
			assert(not ok and err:find("not allowed"), option)
		end
		-- own tables keep their metatables
		local mine = setmetatable({}, {__index = function() return 1 end})
		assert(mine.x == 1 and debug.setmetatable(mine, nil) == mine and mine.x == nil)
	)")) << m_strLog;
	// Back in pOther, the secret is intact, string methods still work, so the string metatable was
	// not replaced, and indexing a number still raises, so no __index was planted on numbers.
	EXPECT_TRUE(Run(R"(
		local secret, upper, indexed = reveal()
		assert(secret == "theirs" and upper == "ABC" and indexed == false)
	)",
	                pOther))
	    << m_strLog;
	pOther->Destroy();
}

// The class tables of the engine's classes and the metatable of file handles are shared by every
// resource: whatever one resource tries on them, another sees the classes as they were.
TEST_F(LuaSandbox, SharedClassesCannotBeChangedByAResource)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	// pOther holds the object's userdata before the attempts, so the final checks show that a
	// userdata already held elsewhere keeps its class.
	EXPECT_TRUE(Run("held = shared()", pOther)) << m_strLog;
	// Each entry tries to write to a class table, its metatable or members, the file-handle
	// metatable, an object's user value or its finalizer; each must end the run with a script
	// error.
	const char* const rgszAttacks[] = {
	    "Thing.add = function() return -1 end",
	    "Thing.__index = function() return 'forged' end",
	    "Thing.__name = 'Forged'",
	    "Vec3.__tostring = nil",
	    "SpecialThing._base.add = print",
	    "getmetatable(shared()).add = print",
	    "getmetatable(shared()).__newindex = nil",
	    "rawset(Thing, 'add', print)",
	    "rawset(getmetatable(Vec3(1, 2, 3)), '__index', {})",
	    "setmetatable(Thing, nil)",
	    "debug.setmetatable(Thing, {__index = {add = print}})",
	    "local _, state = pairs(Thing) state.add = print",
	    "for key, value in pairs(Thing) do if type(value) == 'table' then value.add = print end end",
	    "Thing.__index.add = print",
	    "getmetatable(io.stdout).write = print",
	    "getmetatable(io.stdout).__index = {}",
	    "debug.setuservalue(shared(), {})",
	    "local t = shared() getmetatable(t).__gc(t)",
	};
	for (const char* szAttack : rgszAttacks)
	{
		EXPECT_FALSE(Run(szAttack)) << szAttack;
		EXPECT_NE(m_strLog.find("SCRIPT ERROR: "), std::string::npos) << szAttack;
	}
	// A plain field write gives this exact message.
	EXPECT_FALSE(Run("Thing.add = print"));
	EXPECT_EQ(m_strLog, ErrorLine("SCRIPT ERROR: [string \"test.lua\"]:1: this table is shared by every resource "
	                              "and cannot be changed"));

	// Run in pOther: members, names, base links, shared() being the same value as held, and the
	// file metatable being hidden must all be as before.
	EXPECT_TRUE(Run(R"(
		local t = Thing(2)
		assert(t:add(3) == 5 and t.value == 5 and tostring(t) == "Thing 5" and t.missing == nil)
		assert(Thing.__name == "Thing" and getmetatable(t) == Thing and SpecialThing._base == Thing)
		assert(SpecialThing(1):add(1) == 2 and shared():add(0) == 1 and held:add(0) == 1 and held == shared())
		assert(tostring(Vec3(1, 2, 3)) == tostring(Vec3(1, 2, 3)) and Vec3(3, 4, 0).length == 5)
		assert(getmetatable(io.stdout) == false and io.type(io.stdout) == "file")
	)",
	                pOther))
	    << m_strLog;
	pOther->Destroy();
}

// What scripts do with the classes works on: the class of an object is the same value in every
// resource, classes list their members, and script classes build on engine classes.
TEST_F(LuaSandbox, ClassesKeepTheirIdentityAndMembers)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	// Run in both environments, so the class table an object reports is one value across them;
	// is_a accepts that value and refuses a plain table.
	const char* const szSameClass = R"(
		local t = shared()
		assert(getmetatable(t) == Thing and rawequal(getmetatable(t), Thing) and t:is_a(Thing))
		assert(not t:is_a(SpecialThing) and t:is_a(getmetatable(t)) and not t:is_a({}))
		assert(tostring(Thing):find("^table: ") and type(Thing) == "table")
	)";
	EXPECT_TRUE(Run(szSameClass)) << m_strLog;
	EXPECT_TRUE(Run(szSameClass, pOther)) << m_strLog;

	// pairs lists the members, inherited add among them, while next and rawlen see an empty table,
	// so the members do not sit in the table itself, and no table value but the class is handed
	// out to write into. is_a follows _base, so a script class with _base = Thing counts as a
	// Thing.
	EXPECT_TRUE(Run(R"(
		local members, count = {}, 0
		for key, value in pairs(SpecialThing) do
			members[key] = value
			count = count + 1
		end
		assert(members.add == Thing.add and members.twice == SpecialThing.twice and members.is_a == Thing.is_a)
		assert(members.__name == "SpecialThing" and members._base == Thing and members.__metatable == SpecialThing)
		assert(count >= 8 and next(Thing) == nil and #Thing == 0 and rawlen(Thing) == 0)
		for _, value in pairs(Thing) do
			assert(type(value) ~= "table" or value == Thing, "a shared table leaked")
		end

		-- a script class built on an engine class
		local Derived = setmetatable({_base = Thing, __name = "Derived"}, {__index = Thing})
		Derived.__index = Derived
		function Derived:describe() return "derived " .. self.tag end
		local d = setmetatable({tag = "d"}, Derived)
		assert(d:describe() == "derived d" and d.add == Thing.add)
		assert(d:is_a(Derived) and d:is_a(Thing) and not d:is_a(SpecialThing) and not d:is_a(Vec3))
		-- and one that copied the engine class's members
		local Copy = {}
		for key, value in pairs(Vec3) do Copy[key] = value end
		Copy.extra = true
		assert(Copy.distance == Vec3.distance and Copy.extra and Vec3.extra == nil)
		assert(Vec3(0, 0, 0):distance(Vec3(3, 4, 0)) == 5)

		-- a resource's own globals and tables are its own to change
		Thing = nil
		string.upper = function() return "mine" end
		assert(Thing == nil and string.upper("a") == "mine")
	)")) << m_strLog;
	// pOther still has Thing and the original upper, since the first environment only changed its
	// own global and its own string table.
	EXPECT_TRUE(Run("assert(Thing and Thing.__name == 'Thing' and string.upper('a') == 'A')", pOther)) << m_strLog;
	pOther->Destroy();
}

// A function of one resource that another calls (through the engine, as an event handler or an
// export) runs above the caller's frames: it may learn where it was called from, but gets none of
// the caller's functions.
TEST_F(LuaSandbox, FramesOfAnotherResourceKeepTheirFunctions)
{
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	// The captured function walks up to twenty frames and counts any whose func getinfo returns,
	// with "fS" or with the default options.
	EXPECT_TRUE(Run(R"(
		capture(function()
			local found, sources = 0, {}
			for level = 1, 20 do
				local info = debug.getinfo(level, "fS")
				if info == nil then break end
				if info.func ~= nil or debug.getinfo(level).func ~= nil then found = found + 1 end
				sources[#sources + 1] = info.short_src
			end
			return found .. " " .. table.concat(sources, ",")
		end)
	)",
	                pOther))
	    << m_strLog;
	ASSERT_EQ(m_Captured.size(), 1u);
	// The clone is handed to the first environment through give and called by callBack, so
	// pOther's function runs above the first environment's frames.
	m_Given.push_back(m_Captured[0]->Clone());
	EXPECT_TRUE(Run(R"(
		local function handler() return callBack(give(0)) end
		local seen = handler()
		assert(seen == '0 [string "test.lua"],[C],[C],[string "test.lua"],[string "test.lua"]', seen)
		-- asked of a function, getinfo answers as ever
		assert(debug.getinfo(handler, "f").func == handler and debug.getinfo(print).func == print)
		assert(debug.getinfo(1, "l").currentline == 7)
	)")) << m_strLog;
	pOther->Destroy();
}

// Standard input is the console's: a script that read it would stop the whole server.
TEST_F(LuaSandbox, ScriptsGetNoStandardInput)
{
	// Timed to show that none of these reads waits on the console.
	auto Start = std::chrono::steady_clock::now();
	EXPECT_TRUE(Run(R"(
		assert(io.read() == nil and io.read("a") == "" and io.read("n") == nil)
		assert(io.stdin:read("l") == nil and io.input() == io.stdin)
		for line in io.stdin:lines() do error("a line from nowhere") end
		for line in io.input():lines() do error("a line from nowhere") end
		assert(io.lines == nil)
		-- the empty stream and the standard files are every resource's
		local ok, err = io.stdin:close()
		assert(ok == nil and err == "cannot close standard file", err)
		setmetatable({}, {__gc = function() io.stdin:close() end})
		collectgarbage()
		assert(io.stdout.setvbuf == nil and io.stdout.seek == nil and io.stdin.seek == nil)
	)")) << m_strLog;
	// pOther gets the same empty stream.
	CLuaScriptEnvironment* pOther = CreateEnvironment();
	EXPECT_TRUE(Run("assert(io.read() == nil and io.stdin:read('a') == '')", pOther)) << m_strLog;
	pOther->Destroy();
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
}

// Every call has a time budget; past it the call ends with a script error and the state works on.
TEST_F(LuaSandbox, EndlessLoopsEndWithAScriptError)
{
	// A 200 ms budget, which the log gives as 0.2 seconds.
	m_pScripting->m_Budget.SetLimit(std::chrono::milliseconds(200));
	m_pEnvironment->m_strResourceName = "looper";
	// Each loop either catches errors with pcall or xpcall, runs in a coroutine or recurses
	// through pcall, and each must still end the outer call, so the stop is not swallowed inside
	// the call.
	const char* const Loops[] = {
	    "while true do end",
	    // a loop that catches the error raised inside it
	    "while true do pcall(function() while true do end end) end",
	    "while true do xpcall(function() while true do end end, function() while true do end end) end",
	    "local co = coroutine.wrap(function() while true do end end) co()",
	    "local function f() return pcall(f) end while true do f() end",
	};
	for (const char* szLoop : Loops)
	{
		auto Start = std::chrono::steady_clock::now();
		EXPECT_FALSE(Run(szLoop)) << szLoop;
		EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3)) << szLoop;
		EXPECT_NE(m_strLog.find("SCRIPT ERROR: "), std::string::npos) << m_strLog;
		EXPECT_NE(m_strLog.find("Script of resource looper ran for more than 0.2 seconds and was stopped"),
		          std::string::npos)
		    << szLoop << ": " << m_strLog;
		// The next call runs in full, at the usual pace.
		EXPECT_TRUE(Run("local n = 0 for i = 1, 100000 do n = n + i end assert(n == 5000050000)")) << m_strLog;
		// The count hook is back at 100 after the stop.
		EXPECT_TRUE(Run("local hook, mask, count = debug.gethook() assert(count == 100, count)")) << m_strLog;
	}
}

// The collector would run a table's finalizer inside whatever call allocates next, with hooks off,
// where no time budget reaches: scripts' tables are never finalized; setmetatable is otherwise
// what it always was.
TEST_F(LuaSandbox, ScriptsTablesAreNeverFinalized)
{
	// __gc is set on the metatable both before and after setmetatable, yet after a collection
	// finalized stays nil; the usual setmetatable errors and clearing with nil are unchanged.
	EXPECT_TRUE(Run(R"(
		local mt = {__gc = function() finalized = true end}
		local t = setmetatable({}, mt)
		assert(getmetatable(t) == mt and type(mt.__gc) == "function")
		assert(type(debug.setmetatable({}, mt)) == "table")
		local late = setmetatable({}, {})
		getmetatable(late).__gc = mt.__gc
		t, late = nil, nil
		collectgarbage()
		assert(not finalized)

		local ok, err = pcall(setmetatable, setmetatable({}, {__metatable = 1}), {})
		assert(not ok and err:find("cannot change a protected metatable"), err)
		ok, err = pcall(setmetatable, {}, 1)
		assert(not ok and err:find("nil or table expected"), err)
		ok, err = pcall(setmetatable, 1, {})
		assert(not ok and err:find("table expected"), err)
		assert(getmetatable(setmetatable(setmetatable({}, mt), nil)) == nil)
		kept = setmetatable({}, mt)
	)")) << m_strLog;
	// A collection started from C, with kept still referenced, then dropping kept and collecting
	// again, still runs no finalizer.
	m_pVM->CollectGarbage();
	EXPECT_TRUE(Run("kept = nil collectgarbage() assert(not finalized)")) << m_strLog;
}

} // namespace LuaTest
