// Resources with Squirrel scripts run by the real machines: what the scripts see, what they can
// reach, and what the log says when they fail.
#include "LanguageResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/DefineHandlers.h>
#include <Engine/NativeState.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;

namespace
{

// The meta of a resource with one server-side Squirrel script, main.nut; WriteSquirrel pairs it
// with the source text.
const char* const SquirrelMeta = R"(<script src="main.nut" type="server" language="squirrel"/>)";

// Reports the engine tag of each argument it receives.
bool FunctionArgumentTypes(CNativeState* pState, int iArgumentCount, void* pUser)
{
	// The line gets no resource-name prefix, unlike report lines. That is why
	// ValuesConvertBothWays expects a bare "types: ..." entry among the "values: ..." ones.
	std::string strLine = "types:";
	for (int i = 0; i < iArgumentCount; i++)
		strLine += std::string(" ") + CArgument::GetTypeEnumName(pState->GetArgument(i)->GetType());
	// pUser must point at the std::vector<std::string> this native was registered with;
	// MakeManager passes &m_Reports, so the line lands in the same list that TakeReports returns.
	static_cast<std::vector<std::string>*>(pUser)->push_back(strLine);
	return true;
}

// Returns 1 + 2^-30 as a double, which a 32-bit float cannot hold.
bool FunctionGiveDouble(CNativeState* pState, int, void*)
{
	pState->ReturnNumber(1.0 + 1.0 / (1 << 30));
	return true;
}

// Adds two test natives, argumentTypes and giveDouble, to the global scripting object on top of
// the language manager the base fixture makes.
class SquirrelResources : public LanguageResourceTest
{
  protected:
	void MakeManager()
	{
		// MakeLanguageManager must come first, because m_pManager and its scripting object do not
		// exist before it.
		MakeLanguageManager();
		CScripting* pScripting = m_pManager->GetScripting();
		// The "*" signature goes with the 16 values of mixed types that ValuesConvertBothWays
		// passes in one call.
		pScripting->m_Global.RegisterFunction("argumentTypes", "*", FunctionArgumentTypes, &m_Reports);
		pScripting->m_Global.RegisterFunction("giveDouble", "", FunctionGiveDouble);
	}

	// The resource folder is resources/<szName>, and Start, Find and findResourceByName all use
	// that same name.
	void WriteSquirrel(const char* szName, const std::string& strSource)
	{
		WriteResource(std::string("resources/") + szName, SquirrelMeta, {{"main.nut", strSource}});
	}

	// Writes, scans and starts one Squirrel resource; the log of the start is left for the test.
	CResource* Run(const char* szName, const std::string& strSource)
	{
		WriteSquirrel(szName, strSource);
		// The scan must come after the write so that the new resource is known; TakeLog then drops
		// the scan's own log lines.
		m_pManager->RefreshResources(false);
		TakeLog();
		return Start(szName);
	}

	bool Console(const char* szLine)
	{
		// Returns false once no handler takes the line, as for "/hello again" after the resource
		// that added "hello" has stopped.
		return m_pManager->GetCommandHandlers()->ConsoleCommand(szLine, nullptr, true);
	}
};

TEST_F(SquirrelResources, HandleEventsCommandsAndTimers)
{
	MakeManager();
	CResource* pResource = Run("sqres", R"(
addEventHandler("OnResourceStart", function(event, resource) { report("started", resource); });
addEventHandler("OnResourceStop", function(event, resource, restarting) { report("stopping", restarting); });
addCommandHandler("hello", function(command, parameters) { report("command", command, parameters); });
setTimeout(function(a, b) { report("timer", a, b); }, 0, "x", [1, 2]);
)");
	ASSERT_NE(pResource, nullptr);
	EXPECT_TRUE(pResource->IsStarted());
	EXPECT_NE(pResource->GetSquirrelEnvironment(), nullptr);
	// The handler gets the command name and the rest of the line, so the report reads "command
	// hello world".
	EXPECT_TRUE(Console("/hello world"));
	// The timer was set with a delay of 0, so one pass of 0.1 runs it with the extra arguments "x"
	// and [1, 2]. The array is reported as "[1, 2]".
	m_pManager->GetTimerHandlers()->ProcessTimers(0.1);
	// With false as the argument, OnResourceStop hands the script restarting as false, which gives
	// the "stopping false" report.
	ASSERT_TRUE(pResource->Stop(false));
	// Stopping removes the command the resource added, and the next line checks that its Squirrel
	// environment is gone too.
	EXPECT_FALSE(Console("/hello again"));
	EXPECT_EQ(pResource->GetSquirrelEnvironment(), nullptr);
	EXPECT_THAT(TakeReports(), ElementsAre("sqres: started Resource:sqres", "sqres: command hello world",
	                                       "sqres: timer x [1, 2]", "sqres: stopping false"));
}

TEST_F(SquirrelResources, OneResourceRunsScriptsOfAllThreeLanguages)
{
	MakeManager();
	WriteResource("resources/mixed", R"(<script src="a.lua" type="server" language="lua"/>
		<script src="b.nut" type="server" language="squirrel"/>
		<script src="c.js" type="server" language="javascript"/>)",
	              {{"a.lua", "report('lua')"}, {"b.nut", "report(\"squirrel\");"}, {"c.js", "report('js');"}});
	// The reports below show the scripts running in the order the meta lists them: Lua, then
	// Squirrel, then JavaScript.
	m_pManager->RefreshResources(false);
	CResource* pMixed = Start("mixed");
	ASSERT_NE(pMixed, nullptr);
	EXPECT_TRUE(pMixed->IsStarted());
	EXPECT_NE(pMixed->GetLuaEnvironment(), nullptr);
	EXPECT_NE(pMixed->GetJSEnvironment(), nullptr);
	EXPECT_NE(pMixed->GetSquirrelEnvironment(), nullptr);
	// Starting a resource that is already started fails and leaves it running.
	EXPECT_FALSE(pMixed->Start());
	ASSERT_TRUE(pMixed->Stop(false));
	EXPECT_FALSE(pMixed->IsStarted());
	EXPECT_EQ(pMixed->GetSquirrelEnvironment(), nullptr);
	EXPECT_THAT(TakeReports(), ElementsAre("mixed: lua", "mixed: squirrel", "mixed: js"));
}

TEST_F(SquirrelResources, ExportsCrossAllThreeLanguagesWithTheirValues)
{
	MakeManager();
	// The scripts of all three resources add handlers to this event, so it must exist before they
	// start.
	m_pManager->GetEventHandlers()->CreateEventType("OnTest", nullptr, -1, false);
	WriteResource("resources/luares", R"(<script src="main.lua" type="server" language="lua"/>)", {{"main.lua", R"(
exportFunction("add", function(a, b) return a + b end)
addEventHandler("OnTest", function(event)
	local sq = findResourceByName("sqres")
	report("sq", sq:getExport("describe")({3, 4}, "x"), sq:getExport("owner")())
end)
)"}});
	WriteResource("resources/jsres", R"(<script src="main.js" type="server" language="javascript"/>)",
	              {{"main.js", R"(exportFunction("twice", function (x) { return x * 2; });
addEventHandler("OnTest", function (event) {
	report("sq", findResourceByName("sqres").getExport("describe")(["a"], 2.5));
});)"}});
	WriteSquirrel("sqres", R"(
exportFunction("describe", function(list, extra) { return [list.len(), list[0], extra]; });
exportFunction("owner", function() { return thisResource.name; });
addEventHandler("OnTest", function(event) {
	local lua = findResourceByName("luares");
	local js = findResourceByName("jsres");
	report("lua", lua.getExport("add")(2, 3), "js", js.getExport("twice")(21));
});
)");
	m_pManager->RefreshResources(false);
	// The handlers run in start order (Lua, then JavaScript, then Squirrel), which sets the order
	// of the expected reports.
	Start("luares");
	Start("jsres");
	Start("sqres");
	// Drops anything the starts reported, so only the trigger's reports are checked.
	TakeReports();

	CArgumentArray Arguments;
	m_pManager->GetEventHandlers()->GetEventType("OnTest")->Trigger(Arguments);
	// Lua's table {3, 4} reaches Squirrel as an array of length 2, which gives [2, 3, x]. owner
	// returns "sqres", the name of the resource the export belongs to. JavaScript's ["a"] and 2.5
	// give [1, a, 2.5]. Squirrel gets add(2, 3) = 5 from Lua and twice(21) = 42 from JavaScript.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("luares: sq [2, 3, x] sqres", "jsres: sq [1, a, 2.5]", "sqres: lua 5 js 42"));
}

TEST_F(SquirrelResources, SandboxKeepsHostAccessOut)
{
	MakeManager();
	// The first list of names must be missing from the root table and the second must be present.
	// The blob write then checks byte order: writen with 'i' stores 0x01020304 as four bytes, with
	// 0x04 at b[0] and 0x01 at b[3], giving "blob 4 4 1".
	Run("sandbox", R"(
local root = getroottable();
foreach (name in ["getenv", "system", "dofile", "loadfile", "writeclosuretofile", "file", "remove", "rename",
                   "resurrectunreachable"])
	report(name, name in root);
foreach (name in ["print", "blob", "format", "regexp", "split", "sqrt", "stdout", "date", "findResourceByName"])
	report(name, name in root);
local b = blob(4);
b.writen(0x01020304, 'i');
report("blob", b.len(), b[0], b[3]);
)");
	EXPECT_THAT(TakeReports(),
	            ElementsAre("sandbox: getenv false", "sandbox: system false", "sandbox: dofile false",
	                        "sandbox: loadfile false", "sandbox: writeclosuretofile false", "sandbox: file false",
	                        "sandbox: remove false", "sandbox: rename false", "sandbox: resurrectunreachable false",
	                        "sandbox: print true", "sandbox: blob true", "sandbox: format true", "sandbox: regexp true",
	                        "sandbox: split true", "sandbox: sqrt true", "sandbox: stdout true", "sandbox: date true",
	                        "sandbox: findResourceByName true", "sandbox: blob 4 4 1"));
}

// The file class is in reach through the standard streams, by every way a script can name it: none
// of them opens a file, whether outside the resource's folder or inside it.
TEST_F(SquirrelResources, StandardStreamsOpenNoFiles)
{
	MakeManager();
	// The secret file lies in the test root, outside any resource folder; made.txt must never come
	// into being.
	WriteFile("secret.txt", "the console password");
	const std::string strSecret = (m_Root / "secret.txt").string();
	const std::string strMade = (m_Root / "made.txt").string();
	// Both absolute paths are spliced into the script as Squirrel string literals. Way 8 tries
	// main.nut, a file inside the resource itself, and is refused the same way. readblob is only
	// reached if an open succeeds.
	Run("opener", "local secret = \"" + strSecret + "\", made = \"" + strMade + "\";\n" + R"(
local File = stdout.getclass();
local ways = [
	function() { return File(secret, "rb"); },
	function() { return File(made, "wb"); },
	function() { return stdin.getclass()(secret, "rb"); },
	function() { return stderr.getclass()(made, "a+"); },
	function() { return stdout.constructor(secret, "rb"); },
	function() { return File.instance().constructor(secret, "rb"); },
	function() { return File.rawget("constructor").call(stdin, secret, "rb"); },
	function() { class Mine extends File {} return Mine(made, "wb"); },
	function() { return File("main.nut", "rb"); },
];
foreach (i, open in ways)
	try { open(); report(i, "opened", stdin.readblob(8).len()); } catch (e) report(i, e);
report(typeof stdin, stdin.eos());
)");
	std::vector<std::string> Expected;
	// One refusal for each of the nine ways, in index order, all with the same text.
	for (int i = 0; i < 9; i++)
		Expected.push_back("opener: " + std::to_string(i) + " opening files is not allowed");
	// After the nine refusals stdin is still a "file" instance, and its eos() reports 1.
	Expected.push_back("opener: file 1");
	EXPECT_EQ(TakeReports(), Expected);
	// Neither the read ways nor the write ways touched the disk: the secret is unchanged and
	// nothing was created.
	EXPECT_EQ(ReadFile("secret.txt"), "the console password");
	EXPECT_FALSE(std::filesystem::exists(strMade));
}

// A resource's standard streams write to the server's own and can neither seek in them (an output
// redirected to a file is only appended to) nor close them for the other resources.
TEST_F(SquirrelResources, StandardStreamsOnlyAppendAndCloseForTheirResource)
{
	MakeManager();
	// The resource closes its own stdout, then writing to it throws "the stream is invalid". The
	// writer's later output shows that the server's stdout stays open for other resources.
	WriteSquirrel("closer", "stdout.close(); try { stdout.writen(65, 'c'); } catch (e) report(e);\n");
	// The writer writes the bytes of "first line\n" through a blob, then seeks back to 0 in three
	// ways: through the instance, the base class and blob's own seek. Each gives -1.
	WriteSquirrel("writer", R"(
local b = blob();
foreach (c in "first line\n") b.writen(c, 'c');
stdout.writeblob(b);
report(stdout.seek(0), stdout.getclass().getbase().seek.call(stdout, 0, 'b'), blob.seek.call(stdout, 0));
stdout.writen('X', 'c');
stdout.flush();
)");
	m_pManager->RefreshResources(false);
	TakeLog();
	// The closer starts before the redirect, so only the writer's output goes to the file.
	ASSERT_NE(Start("closer"), nullptr);

	// The test's own standard output goes to a file while the writer runs.
	const std::string strOutput = (m_Root / "stdout.txt").string();
	// Flushes buffered output first so it reaches the real stdout and not the file.
	std::fflush(stdout);
	// The saved descriptor lets the test's own stdout be restored after the writer has run.
	int iSaved = dup(STDOUT_FILENO);
	int iFile = open(strOutput.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(iFile, 0);
	dup2(iFile, STDOUT_FILENO);
	close(iFile);
	CResource* pWriter = Start("writer");
	// Flushes before restoring, so everything the writer wrote is in the file when it is read
	// back.
	std::fflush(stdout);
	dup2(iSaved, STDOUT_FILENO);
	close(iSaved);
	ASSERT_NE(pWriter, nullptr);
	EXPECT_THAT(TakeReports(), ElementsAre("closer: the stream is invalid", "writer: -1 -1 -1"));
	// Beside the server's own log lines, in order, nothing overwritten.
	EXPECT_THAT(ReadFile("stdout.txt"), testing::HasSubstr("first line\nX"));
}

TEST_F(SquirrelResources, ConstantsStayWithTheirResourceAndEngineConstantsReachAll)
{
	MakeManager();
	CDefineHandlers* pDefines = m_pManager->GetDefineHandlers();
	ASSERT_NE(pDefines, nullptr);
	// -2 reaches the scripts as an integer. 0xFFFFFFFF lies outside the signed 32-bit range and
	// reaches them as a float, printed as 4.29497e+09.
	pDefines->Define("ENGINE_SIGNED", -2);
	pDefines->Define("ENGINE_UNSIGNED", 0xFFFFFFFFu);
	Run("first", R"(
const LIMIT = 5;
enum Colour { Red, Green }
report(LIMIT, Colour.Green, ENGINE_SIGNED, ENGINE_UNSIGNED);
)");
	// "second" sees neither LIMIT nor Colour, which "first" declared. The engine constants still
	// reach it with the same values.
	Run("second", R"(
local constants = getconsttable();
report("LIMIT" in constants, "Colour" in constants, ENGINE_SIGNED, ENGINE_UNSIGNED);
)");
	// The scripts of one resource share its constants.
	WriteResource("resources/pair", R"(<script src="a.nut" type="server" language="squirrel"/>
		<script src="b.nut" type="server" language="squirrel"/>)",
	              {{"a.nut", "const SHARED = 7; enum Size { Small = 3 }"}, {"b.nut", "report(SHARED, Size.Small);"}});
	m_pManager->RefreshResources(false);
	Start("pair");
	EXPECT_THAT(TakeReports(),
	            ElementsAre("first: 5 1 -2 4.29497e+09", "second: false false -2 4.29497e+09", "pair: 7 3"));
}

TEST_F(SquirrelResources, ValuesConvertBothWays)
{
	MakeManager();
	// Sixteen arguments give sixteen type names. 2147483646 and -2147483648 arrive as
	// ARGUMENT_INTEGER, while 2147483647 and -2147483649 arrive as ARGUMENT_LONGINTEGER. The
	// table, print and the regexp arrive as ARGUMENT_SQREF.
	Run("values", R"(
argumentTypes(null, true, 2147483646, 2147483647, -2147483648, -2147483649, 1.5, "s", [1, [2]], {a = 1},
	function() {}, blob(2), thisResource, Vec3(1, 2, 3), print, regexp("a"));
local d = giveDouble();
report(typeof d, d == 1.0);
local r1 = findResourceByName("values"), r2 = findResourceByName("values");
report("same instance", r1 == r2, r1 == thisResource);
local v = Vec3(1, 2, 3);
v.x = 7;
report("vec", typeof v, v.x, v.length > 7, v.tostring() == "X: 7.000 Y: 2.000 Z: 3.000");
local c = clone v;
c.y = 9;
report("clone", v.y, c.y);
)");
	// "float true" shows that the double from giveDouble loses its 2^-30 part in Squirrel. The
	// Vec3 length is sqrt(49 + 4 + 9), about 7.87, hence "> 7". After the clone, setting c.y to 9
	// leaves v.y at 2.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("types: ARGUMENT_NIL ARGUMENT_BOOLEAN ARGUMENT_INTEGER ARGUMENT_LONGINTEGER "
	                        "ARGUMENT_INTEGER ARGUMENT_LONGINTEGER ARGUMENT_FLOAT ARGUMENT_STRING ARGUMENT_ARRAY "
	                        "ARGUMENT_SQREF ARGUMENT_FUNCTION ARGUMENT_BYTES ARGUMENT_OBJECT ARGUMENT_VECTOR3D "
	                        "ARGUMENT_SQREF ARGUMENT_SQREF",
	                        "values: float true", "values: same instance true true", "values: vec Vec3 7 true true",
	                        "values: clone 2 9"));
}

TEST_F(SquirrelResources, ReflectedClassesRefuseWhatTheyCannotDo)
{
	MakeManager();
	Run("refuse", R"(
try { class Mine extends Vec3 {} } catch (e) { report(e); }
try { local copy = clone thisResource; } catch (e) { report(e); }
try { local x = thisResource.nothing; } catch (e) { report("missing", e); }
try { thisResource.name = "x"; } catch (e) { report("readonly", e); }
try { Vec3(1, 2, 3).notThere = 1; } catch (e) { report("unknown", e); }
)");
	const std::vector<std::string> Reports = TakeReports();
	// Checks the count before the lines below index into the list.
	ASSERT_EQ(Reports.size(), 5u) << testing::PrintToString(Reports);
	EXPECT_EQ(Reports[0], "refuse: this class cannot be inherited");
	EXPECT_EQ(Reports[1], "refuse: instances of this class cannot be cloned");
	EXPECT_EQ(Reports[2], "refuse: missing the index 'nothing' does not exist");
	// Assigning to the read-only name is refused with the same text as an index that does not
	// exist.
	EXPECT_EQ(Reports[3], "refuse: readonly the index 'name' does not exist");
	EXPECT_EQ(Reports[4], "refuse: unknown the index 'notThere' does not exist");
}

TEST_F(SquirrelResources, ErrorsAreLoggedWithAStackDump)
{
	MakeManager();
	WriteSquirrel("thrower", "function inner() {\n\tthrow \"boom\";\n}\nfunction outer() { inner(); }\nouter();\n");
	WriteSquirrel("broken", "local x = ;\n");
	WriteSquirrel("native", "findResourceByName(1, 2, 3);\n");
	m_pManager->RefreshResources(false);
	TakeLog();

	EXPECT_FALSE(Find("thrower")->Start());
	EXPECT_THAT(TakeLog(), IsSupersetOf({"ERROR sqvm: boom.", "ERROR Stack Dump:",
	                                     "ERROR [1]: function [inner()] /resources/thrower/main.nut line [2]",
	                                     "ERROR [2]: function [outer()] /resources/thrower/main.nut line [4]",
	                                     "ERROR [3]: function [main()] /resources/thrower/main.nut line [5]",
	                                     "ERROR START: Resource thrower failed to load!"}));

	EXPECT_FALSE(Find("broken")->Start());
	std::vector<std::string> Log = TakeLog();
	EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const std::string& strLine) {
		// rfind with a start of 0 is a starts-with test. The column of the syntax error is left
		// out of the match.
		return strLine.rfind("ERROR sqvm: '/resources/broken/main.nut' (Ln:1 Col:", 0) == 0;
	})) << testing::PrintToString(Log);

	// A native's own error text is the Squirrel error.
	EXPECT_FALSE(Find("native")->Start());
	Log = TakeLog();
	EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const std::string& strLine) {
		// Passing 1 where a string is expected makes the native fail, and its text becomes the
		// logged Squirrel error.
		return strLine.rfind("ERROR sqvm: Expected string for argument 1", 0) == 0;
	})) << testing::PrintToString(Log);
}

TEST_F(SquirrelResources, SourceCharactersAboveOneByteDoNotCompile)
{
	MakeManager();
	// The two escaped bytes form one character that fits in a single byte, so the string has
	// length 4, not 5.
	Run("latin", "report(\"caf\xC3\xA9\".len());\n");
	EXPECT_THAT(TakeReports(), ElementsAre("latin: 4"));

	// These two bytes form a character above one byte, so the script fails to compile and the
	// start fails.
	WriteSquirrel("wide", "report(\"\xC4\x80\");\n");
	m_pManager->RefreshResources(false);
	TakeLog();
	EXPECT_FALSE(Find("wide")->Start());
	const std::vector<std::string> Log = TakeLog();
	EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const std::string& strLine) {
		// The text may sit anywhere in a log line, so find is used here rather than a prefix
		// match.
		return strLine.find("Invalid character") != std::string::npos;
	})) << testing::PrintToString(Log);
}

TEST_F(SquirrelResources, AResourceStoppedByItsOwnScriptEndsCleanly)
{
	MakeManager();
	CResource* pResource = Run("quitter", R"(
addCommandHandler("quit", function(command, parameters) {
	thisResource.stop();
	report("still running");
});
)");
	ASSERT_NE(pResource, nullptr);
	// The command still counts as handled, and the handler runs on after the stop, which gives
	// "still running".
	EXPECT_TRUE(Console("/quit"));
	EXPECT_FALSE(pResource->IsStarted());
	EXPECT_THAT(TakeReports(), ElementsAre("quitter: still running"));
}

} // namespace
