// What a careless owner or a hostile resource can do to a running server, against the real
// process: stop signals, documents nested without end, files that are no files, scripts that
// never return or read the console's input.

#include "ServerProcess.h"

#include <Multiplayer/HTTPMgr.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace
{

// Builds server.xml text for a loopback-bound server with port 0 and the HTTP server off; strExtra
// lands just before the closing tag, so callers append elements such as logpath or a resources
// list, and Config() alone yields only those three settings.
std::string Config(const std::string& strExtra = "")
{
	return "<server>\n\t<port>0</port>\n\t<bindip>127.0.0.1</bindip>\n\t<httpserver>false</httpserver>\n" + strExtra +
	       "</server>\n";
}

// Emits one resource element per name in the order given, so the server sees them in that order;
// an empty vector gives an empty resources element.
std::string ResourceList(const std::vector<std::string>& Names)
{
	std::string strList = "\t<resources>\n";
	for (const std::string& strName : Names)
		strList += "\t\t<resource src=\"" + strName + "\" />\n";
	return strList + "\t</resources>\n";
}

// Writes a meta.xml that declares one server-side Lua script, main.lua, then the script itself;
// some tests later replace main.lua on disk while keeping this meta.xml.
void WriteLuaResource(CServerProcess& Server, const std::string& strName, const std::string& strScript)
{
	Server.WriteFile("resources/" + strName + "/meta.xml",
	                 "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	Server.WriteFile("resources/" + strName + "/main.lua", strScript);
}

// A resource whose "ping" command answers "pong <text>": the server still serves its console.
const char* const Pinger = "addCommandHandler('ping', function(command, text) print('pong ' .. text) end)\n";

// Opens iDepth elements, then closes them all, so Nested(2) is "<e><e></e></e>"; each level adds 7
// characters, so Nested(60000) is 420000 characters of well-formed but very deep XML.
std::string Nested(size_t iDepth)
{
	std::string strText;
	for (size_t i = 0; i < iDepth; i++)
		strText += "<e>";
	for (size_t i = 0; i < iDepth; i++)
		strText += "</e>";
	return strText;
}

// Each search restarts one character past the last match, so overlapping matches count:
// Count("aaa", "aa") is 2.
size_t Count(const std::string& strText, const std::string& strPart)
{
	size_t iCount = 0;
	for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1))
		iCount++;
	return iCount;
}

} // namespace

// Service managers stop with SIGTERM, a closed terminal sends SIGHUP, and SIGQUIT is a quit too:
// each stops the server as Ctrl-C does, with the stop handlers and the log's closing line.
TEST(ServerReliability, StopSignalsStopInOrder)
{
	// Each signal gets its own server process, so one signal's shutdown cannot hide another's.
	for (int iSignal : {SIGTERM, SIGHUP, SIGQUIT})
	{
		SCOPED_TRACE(iSignal);
		CServerProcess Server;
		// The stop handler leaves a file behind, which shows after exit that stop handlers really
		// ran before the process ended.
		WriteLuaResource(Server, "keeper",
		                 "addEventHandler('OnResourceStop', function() saveTextFile('saved.txt', 'kept') end)\n");
		Server.WriteFile("server.xml", Config("\t<logpath>logs</logpath>\n" + ResourceList({"keeper"})));
		// The logpath set just above points at this directory, and the check at the end reads
		// logs/ServerLog.log from it.
		std::filesystem::create_directory(Server.GetDirectory() / "logs");
		ASSERT_TRUE(Server.Start({"-noinput"}));
		// Waiting for the single resource to be loaded makes sure its stop handler is registered
		// before the signal arrives.
		ASSERT_TRUE(Server.WaitForOutput("1/1 Resources loaded")) << Server.GetOutput();
		Server.Signal(iSignal);
		// Exit code 0 means the signal was treated as an orderly stop, as SIGINT is in the other
		// tests.
		EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find("STOP: Resource keeper stopped."), std::string::npos) << Server.GetOutput();
		EXPECT_NE(Server.ReadFile("resources/keeper/saved.txt").find("kept"), std::string::npos);
		EXPECT_NE(Server.ReadFile("logs/ServerLog.log").find("Logging Ended"), std::string::npos);
	}
}

TEST(ServerReliability, DeeplyNestedDocumentsAreRefused)
{
	// The same depth message is expected both for server.xml and for a resource's meta.xml.
	const std::string strDeep = "nested deeper than 256 levels";
	{
		CServerProcess Server;
		// 60000 levels is far past the 256 named in the expected message.
		Server.WriteFile("server.xml", "<server>" + Nested(60000) + "</server>");
		// Input closed: the server must end by itself, with exit code 1, on a configuration it
		// cannot parse.
		ASSERT_TRUE(Server.Start({}, CServerProcess::INPUT_CLOSED));
		EXPECT_EQ(Server.WaitForExit(), 1) << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find("I can't start because server.xml failed to parse..."), std::string::npos);
		EXPECT_NE(Server.GetOutput().find(strDeep), std::string::npos) << Server.GetOutput();
	}

	// A resource that exists but cannot load says why, at start, on refresh and when started.
	CServerProcess Server;
	// Only meta.xml is written for deep, so the resource exists but cannot load; alive comes after
	// it in the list, showing that one failing resource does not stop the next.
	Server.WriteFile("resources/deep/meta.xml", "<meta>" + Nested(60000) + "</meta>");
	WriteLuaResource(Server, "alive", Pinger);
	Server.WriteFile("server.xml", Config(ResourceList({"deep", "alive"})));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	// The full reason text is built once and expected both in the start-up message and in the
	// refresh/start message.
	const std::string strWhy = "unable to parse meta.xml in resource deep: XML error: elements " + strDeep;
	EXPECT_NE(Server.GetOutput().find("Error loading resource deep: it failed to load: " + strWhy), std::string::npos)
	    << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("START: Resource alive started."), std::string::npos);
	// Both refresh and start deep read meta.xml again; ping comes last, and waiting for its answer
	// shows the console still handles commands after both failures.
	Server.WriteInput("refresh\nstart deep\nping still here\n");
	ASSERT_TRUE(Server.WaitForOutput("pong still here")) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("The resource deep failed to load: " + strWhy), std::string::npos)
	    << Server.GetOutput();
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// Files the server reads are regular files: a device or a directory as the configuration, a
// FIFO or a directory as a script, are refused at once with a message.
TEST(ServerReliability, FilesThatAreNoFilesAreRefused)
{
	// /dev/zero is a character device and "." a directory; both must be refused before any read is
	// tried.
	for (const char* szConfig : {"/dev/zero", "."})
	{
		SCOPED_TRACE(szConfig);
		CServerProcess Server;
		// Each process gets the odd path as its configuration, with input closed so it has to exit
		// by itself.
		ASSERT_TRUE(Server.Start({"-config", szConfig}, CServerProcess::INPUT_CLOSED));
		EXPECT_EQ(Server.WaitForExit(), 1) << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find(std::string(szConfig) + " is not a regular file"), std::string::npos)
		    << Server.GetOutput();
	}

	CServerProcess Server;
	WriteLuaResource(Server, "fifo", "");
	// mkfifo fails on an existing path, so main.lua is removed first; opening a FIFO for reading
	// blocks until a writer appears, which is why a script must never be opened this way.
	std::filesystem::remove(Server.GetDirectory() / "resources/fifo/main.lua");
	ASSERT_EQ(mkfifo((Server.GetDirectory() / "resources/fifo/main.lua").c_str(), 0600), 0);
	WriteLuaResource(Server, "folder", "");
	std::filesystem::remove(Server.GetDirectory() / "resources/folder/main.lua");
	// Here main.lua becomes a directory of that name instead.
	std::filesystem::create_directory(Server.GetDirectory() / "resources/folder/main.lua");
	WriteLuaResource(Server, "alive", Pinger);
	Server.WriteFile("server.xml", Config(ResourceList({"fifo", "folder", "alive"})));
	ASSERT_TRUE(Server.Start());
	// Only alive can load, hence 1 of 3.
	ASSERT_TRUE(Server.WaitForOutput("1/3 Resources loaded")) << Server.GetOutput();
	for (const char* szName : {"fifo", "folder"})
	{
		// Each refused script gives two messages: one naming the file's kind and one naming the
		// resource that failed.
		EXPECT_NE(Server.GetOutput().find(std::string("resources/") + szName + "/main.lua is not a regular file"),
		          std::string::npos)
		    << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find(std::string("Error loading resource ") + szName +
		                                  ": it failed to load: unable to load script main.lua in resource " + szName),
		          std::string::npos)
		    << Server.GetOutput();
	}
	// The answer to ping shows the server still serves its console after both refusals.
	Server.WriteInput("ping still here\n");
	ASSERT_TRUE(Server.WaitForOutput("pong still here")) << Server.GetOutput();
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// Ctrl-C during a stuck script interrupts it and the server stops in order; a script stuck where
// it cannot be interrupted ends with the second Ctrl-C.
TEST(ServerReliability, InterruptDuringAStuckScript)
{
	{
		CServerProcess Server;
		// The handler prints before entering its endless loop, so seeing "spinning" proves the
		// script is stuck when the signal is sent.
		WriteLuaResource(Server, "spin",
		                 "addCommandHandler('spin', function() print('spinning') while true do end end)\n");
		Server.WriteFile("server.xml", Config(ResourceList({"spin"})));
		ASSERT_TRUE(Server.Start());
		ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
		Server.WriteInput("spin\n");
		ASSERT_TRUE(Server.WaitForOutput("spinning")) << Server.GetOutput();
		Server.Signal(SIGINT);
		// Exit code 0: the interrupted script counts as an orderly stop, and the resource's stop
		// still runs.
		EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find("Script of resource spin was interrupted"), std::string::npos)
		    << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find("STOP: Resource spin stopped."), std::string::npos) << Server.GetOutput();
	}

	// Second case: the script is stuck inside a single library call rather than in Lua code.
	CServerProcess Server;
	// The pattern matcher backtracks for ages inside one library call, where no hook runs.
	WriteLuaResource(Server, "hang",
	                 "addCommandHandler('hang', function() print('hanging')"
	                 " string.find(string.rep('a', 60), string.rep('a*', 60) .. 'b') end)\n");
	Server.WriteFile("server.xml", Config(ResourceList({"hang"})));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	Server.WriteInput("hang\n");
	ASSERT_TRUE(Server.WaitForOutput("hanging")) << Server.GetOutput();
	// The first SIGINT cannot interrupt the pattern match, so the process stays alive.
	Server.Signal(SIGINT);
	// Two pending instances of the same signal are merged into one delivery, so the pause makes
	// the second Ctrl-C arrive as a separate signal.
	std::this_thread::sleep_for(300ms);
	Server.Signal(SIGINT);
	// Exit code 1 marks the forced end, unlike the orderly stops elsewhere.
	EXPECT_EQ(Server.WaitForExit(), 1) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("Interrupted again: the server ends now."), std::string::npos)
	    << Server.GetOutput();
}

// A table whose finalizer never returns would hang the server wherever the collector ran it, with
// hooks off where no time budget reaches: scripts' tables are never finalized, so a collection,
// the resource's stop and the server's stop all end.
TEST(ServerReliability, EndlessFinalizersNeverRun)
{
	// kept stays reachable through a global until the resource or the server stops, while the 1000
	// tables made by drop are garbage at once and collectgarbage forces a full collection over
	// them; "dropped" is printed only if that collection returns.
	CServerProcess Server;
	WriteLuaResource(Server, "finalizer",
	                 "local endless = {__gc = function() print('finalizing') while true do end end}\n"
	                 "kept = setmetatable({}, endless)\n"
	                 "addCommandHandler('drop', function()\n"
	                 "  for i = 1, 1000 do setmetatable({}, endless) end collectgarbage() print('dropped') end)\n");
	Server.WriteFile("server.xml", Config(ResourceList({"finalizer"})));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("1/1 Resources loaded")) << Server.GetOutput();
	Server.WriteInput("drop\n");
	ASSERT_TRUE(Server.WaitForOutput("dropped")) << Server.GetOutput();
	// Stopping the resource releases kept, which would run its finalizer if finalizers were run at
	// all.
	Server.WriteInput("stop finalizer\n");
	ASSERT_TRUE(Server.WaitForOutput("STOP: Resource finalizer stopped.")) << Server.GetOutput();
	Server.Signal(SIGTERM);
	EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
	// No "finalizing" anywhere in the output shows that no finalizer ran, neither during
	// collection nor during either stop.
	EXPECT_EQ(Server.GetOutput().find("finalizing"), std::string::npos) << Server.GetOutput();
}

// Standard input is the console's: a script that reads it gets nothing at once, and the console
// goes on reading commands.
TEST(ServerReliability, ScriptsDoNotReadTheConsole)
{
	CServerProcess Server;
	// io.read() reads a line and io.stdin:read('a') reads everything; only the "read nil " prefix
	// is checked, because the second result is not fixed by this test.
	WriteLuaResource(Server, "reader",
	                 std::string(Pinger) +
	                     "addCommandHandler('readin', function() print('read ' .. tostring(io.read()) .. ' ' ..\n"
	                     "  tostring(io.stdin:read('a'))) end)\n");
	Server.WriteFile("server.xml", Config(ResourceList({"reader"})));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	Server.WriteInput("readin\n");
	ASSERT_TRUE(Server.WaitForOutput("read nil ")) << Server.GetOutput();
	// Sent after readin has answered, so this line can only be read by the console.
	Server.WriteInput("ping console line\n");
	ASSERT_TRUE(Server.WaitForOutput("pong console line")) << Server.GetOutput();
	// Exactly one "console line" in the output, the pong, shows that the console received the text
	// and nothing else printed it.
	EXPECT_EQ(Count(Server.GetOutput(), "console line"), 1u);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// The same for Squirrel's standard input: its reads fail at once instead of waiting for a line.
TEST(ServerReliability, SquirrelScriptsDoNotReadTheConsole)
{
	CServerProcess Server;
	// A Lua resource supplies ping, so the console check works beside the Squirrel resource.
	WriteLuaResource(Server, "pinger", Pinger);
	Server.WriteFile("resources/sqreader/meta.xml",
	                 "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\" /></meta>");
	// Each read is wrapped in try, so a failure becomes the printed value; only the "sq read "
	// prefix is checked, since the error texts are not fixed here.
	Server.WriteFile("resources/sqreader/main.nut",
	                 "addCommandHandler(\"sqreadin\", function(command, parameters, client) {\n"
	                 "  local a, b;\n"
	                 "  try { a = stdin.readn('i'); } catch (e) { a = e; }\n"
	                 "  try { b = stdin.readblob(16).len(); } catch (e) { b = e; }\n"
	                 "  print(\"sq read \" + a + \" \" + b);\n"
	                 "});\n");
	Server.WriteFile("server.xml", Config(ResourceList({"pinger", "sqreader"})));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	Server.WriteInput("sqreadin\n");
	ASSERT_TRUE(Server.WaitForOutput("sq read ")) << Server.GetOutput();
	Server.WriteInput("ping console line\n");
	ASSERT_TRUE(Server.WaitForOutput("pong console line")) << Server.GetOutput();
	// As in the Lua test, one occurrence means the console alone consumed the line.
	EXPECT_EQ(Count(Server.GetOutput(), "console line"), 1u);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// Two resources of each language in one server: what one tries on the classes and built-ins that
// all resources share is refused, and the other sees them as they were.
TEST(ServerReliability, ResourcesCannotChangeWhatTheyShare)
{
	CServerProcess Server;
	// Eight attempts, each run under pcall, target the shared Vec3 class, its instances'
	// metatable, the file-handle metatable and the string metatable; refused counts those that
	// raised an error.
	WriteLuaResource(Server, "luaattacker",
	                 "local attacks = {\n"
	                 "  function() Vec3.distance = function() return -1 end end,\n"
	                 "  function() Vec3.__index = function() return -1 end end,\n"
	                 "  function() rawset(Vec3, 'distance', nil) end,\n"
	                 "  function() getmetatable(Vec3(0, 0, 0)).__tostring = nil end,\n"
	                 "  function() setmetatable(Vec3, {}) end,\n"
	                 "  function() debug.setmetatable(Vec3, {}) end,\n"
	                 "  function() getmetatable(io.stdout).write = print end,\n"
	                 "  function() getmetatable('').__index.upper = print end,\n"
	                 "}\n"
	                 "local refused = 0\n"
	                 "for _, attack in ipairs(attacks) do if not pcall(attack) then refused = refused + 1 end end\n"
	                 "print('lua attacks refused: ' .. refused .. ' of ' .. #attacks)\n");
	// The distance from (0,0,0) to (3,4,0) is sqrt(9 + 16) = 5, printed by Lua as the float 5.0;
	// ABC shows the string upper method is intact.
	WriteLuaResource(Server, "luavictim",
	                 "addCommandHandler('luacheck', function()\n"
	                 "  print('lua victim sees ' .. Vec3(0, 0, 0):distance(Vec3(3, 4, 0)) .. ' ' .. ('abc'):upper())\n"
	                 "end)\n");
	Server.WriteFile("resources/jsattacker/meta.xml",
	                 "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\" /></meta>");
	// Strict mode makes writes to read-only or non-extensible objects throw instead of being
	// silently ignored, so each refusal reaches the catch.
	Server.WriteFile("resources/jsattacker/main.js",
	                 "'use strict';\n"
	                 "var attacks = [\n"
	                 "  function() { Vec3.prototype.distance = function() { return -1; }; },\n"
	                 "  function() { Object.defineProperty(Vec3.prototype, 'distance', {value: () => -1}); },\n"
	                 "  function() { Object.getPrototypeOf(Vec3.prototype).toString = () => 'forged'; },\n"
	                 "  function() { Vec3.extra = 1; },\n"
	                 "];\n"
	                 "var refused = 0;\n"
	                 "attacks.forEach(function(attack) { try { attack(); } catch (e) { refused++; } });\n"
	                 "console.log('js attacks refused: ' + refused + ' of ' + attacks.length);\n");
	Server.WriteFile("resources/jsvictim/meta.xml",
	                 "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\" /></meta>");
	// Prints the distance, whether a property named extra exists on Vec3, and the source of the
	// prototype's toString; native-code text means it is still a built-in.
	Server.WriteFile("resources/jsvictim/main.js",
	                 "addCommandHandler('jscheck', function() {\n"
	                 "  console.log('js victim sees ' + new Vec3(0, 0, 0).distance(new Vec3(3, 4, 0)) + ' ' +\n"
	                 "    ('extra' in Vec3) + ' ' + String(Object.getPrototypeOf(Vec3.prototype).toString));\n"
	                 "});\n");
	Server.WriteFile("resources/sqattacker/meta.xml",
	                 "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\" /></meta>");
	// Five attempts: a new slot, rawset, newmember and two setattributes calls, each counted if it
	// throws.
	Server.WriteFile("resources/sqattacker/main.nut",
	                 "local attacks = [\n"
	                 "  function() { Vec3.distance <- function(other) { return -1; }; },\n"
	                 "  function() { Vec3.rawset(\"distance\", function(other) { return -1; }); },\n"
	                 "  function() { Vec3.newmember(\"extra\", 1); },\n"
	                 "  function() { Vec3.setattributes(\"distance\", {forged = true}); },\n"
	                 "  function() { Vec3.setattributes(null, {forged = true}); },\n"
	                 "];\n"
	                 "local refused = 0;\n"
	                 "foreach (attack in attacks) { try { attack(); } catch (e) { refused++; } }\n"
	                 "print(\"squirrel attacks refused: \" + refused + \" of \" + attacks.len());\n");
	Server.WriteFile("resources/sqvictim/meta.xml",
	                 "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\" /></meta>");
	// Mine is the resource's own class and gets a new member; Mine().thrice(2) = 6 shows refusal
	// applies to the shared classes, not to a resource's own.
	Server.WriteFile("resources/sqvictim/main.nut",
	                 "class Mine { function twice(x) { return 2 * x; } }\n"
	                 "Mine.thrice <- function(x) { return 3 * x; };\n"
	                 "addCommandHandler(\"sqcheck\", function(command, parameters, client) {\n"
	                 "  print(\"squirrel victim sees \" + Vec3(0, 0, 0).distance(Vec3(3, 4, 0)) + \" \" +\n"
	                 "    Vec3.getattributes(\"distance\") + \" \" + (\"extra\" in Vec3) + \" \" + Mine().thrice(2));\n"
	                 "});\n");
	Server.WriteFile("server.xml", Config(ResourceList({"luaattacker", "luavictim", "jsattacker", "jsvictim",
	                                                    "sqattacker", "sqvictim"})));
	ASSERT_TRUE(Server.Start());
	// Six resources in three languages get a longer wait for their load.
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded", 20s)) << Server.GetOutput();
	// Each count must equal the number of attempts: every one was refused.
	EXPECT_NE(Server.GetOutput().find("lua attacks refused: 8 of 8"), std::string::npos) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("js attacks refused: 4 of 4"), std::string::npos) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("squirrel attacks refused: 5 of 5"), std::string::npos) << Server.GetOutput();

	// sqcheck is sent last, so the three answers are checked once its answer appears.
	Server.WriteInput("luacheck\njscheck\nsqcheck\n");
	ASSERT_TRUE(Server.WaitForOutput("squirrel victim sees")) << Server.GetOutput();
	// Expected: distance 5, no attributes on distance, no extra member, and 6 from Mine.
	EXPECT_NE(Server.GetOutput().find("squirrel victim sees 5 null false 6"), std::string::npos) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("lua victim sees 5.0 ABC"), std::string::npos) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("js victim sees 5 false function toString() {\n    [native code]\n}"),
	          std::string::npos)
	    << Server.GetOutput();
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// A load or save that fails names the file and the reason in the log (the script gets null), up
// to descriptors used up under the usual limit of 1024.
TEST(ServerReliability, FailedLoadsAndSavesSayWhy)
{
	CServerProcess Server;
	// The script runs at load; say prints each result. The repeat loop opens main.lua until
	// openFile returns nil, keeping every handle in held so none is collected, which uses up the
	// descriptors before the last save is tried.
	WriteLuaResource(Server, "files", R"(
local function say(what, result) print(what .. ' ' .. tostring(result)) end
say('missing', loadTextFile('missing.txt'))
say('climbing', loadTextFile('../other/main.lua'))
say('absolute', saveTextFile('/tmp/absolute.txt', 'x'))
say('folder', saveTextFile('sub', 'x'))
say('large', loadTextFile('large.txt'))
local held = {}
repeat
	local file = openFile('main.lua')
	held[#held + 1] = file
until file == nil
say('exhausted', saveTextFile('late.txt', 'x'))
)");
	// A directory named sub makes saveTextFile('sub') fail with "Is a directory".
	std::filesystem::create_directory(Server.GetDirectory() / "resources/files/sub");
	Server.WriteFile("resources/files/large.txt", "");
	// 65 * 1024 * 1024 = 68157440 bytes, just over the 67108864 (64 * 1024 * 1024) the expected
	// message names.
	std::filesystem::resize_file(Server.GetDirectory() / "resources/files/large.txt", 65 * 1024 * 1024);
	Server.WriteFile("server.xml", Config(ResourceList({"files"})));
	// A limit of 1024 lets the open loop run out of descriptors after about a thousand opens.
	Server.SetDescriptorLimit(1024);
	ASSERT_TRUE(Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	// "exhausted nil" is printed last, so every earlier line is already in the output.
	ASSERT_TRUE(Server.WaitForOutput("exhausted nil")) << Server.GetOutput();
	// One snapshot of the output serves all the checks below.
	const std::string strOutput = Server.GetOutput();
	for (const char* szLine : {
	         "missing nil",
	         "loadTextFile(\"missing.txt\") of resource files failed: No such file or directory",
	         "climbing nil",
	         "loadTextFile(\"../other/main.lua\") of resource files failed: names with .. and absolute names are "
	         "refused",
	         "absolute nil",
	         "saveTextFile(\"/tmp/absolute.txt\") of resource files failed: names with .. and absolute names are "
	         "refused",
	         "folder nil",
	         "saveTextFile(\"sub\") of resource files failed: Is a directory",
	         "large nil",
	         "loadTextFile(\"large.txt\") of resource files failed: The text is longer than 67108864 bytes",
	         "openFile(\"main.lua\") of resource files failed: Too many open files",
	         "saveTextFile(\"late.txt\") of resource files failed: Too many open files",
	     })
		EXPECT_NE(strOutput.find(szLine), std::string::npos) << szLine << "\n" << strOutput;
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

// Resources that ask a host that never answers 1,024 times, under the usual descriptor limit of
// 1024, hold only a few sockets: the other requests wait their turn, and a resource's files
// still save meanwhile.
TEST(ServerReliability, RequestsToASilentHostLeaveDescriptorsFree)
{
	// It accepts nothing: every connection stays in its backlog, unanswered.
	const int iSilent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// Port 0 in a zeroed address makes bind pick a free loopback port, which getsockname then
	// writes back into Address; iLength is its in-out size.
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t iLength = sizeof(Address);
	ASSERT_EQ(bind(iSilent, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
	// Nothing ever calls accept, so connections queue in this large backlog without ever being
	// answered.
	ASSERT_EQ(listen(iSilent, 4096), 0);
	ASSERT_EQ(getsockname(iSilent, reinterpret_cast<sockaddr*>(&Address), &iLength), 0);
	const std::string strURL = "http://127.0.0.1:" + std::to_string(ntohs(Address.sin_port)) + "/";

	// Each resource makes its share of the requests, together all of them.
	CServerProcess Server;
	// Each resource makes MAX_REQUESTS_PER_RESOURCE requests, so together they make MAX_REQUESTS;
	// were those 1024 and 64, there would be 16 resources of 64 requests each.
	const size_t iResources = Talvex3D::CHTTPMgr::MAX_REQUESTS / Talvex3D::CHTTPMgr::MAX_REQUESTS_PER_RESOURCE;
	std::vector<std::string> Names;
	for (size_t i = 0; i < iResources; i++)
	{
		Names.push_back("asker" + std::to_string(i));
		// Each script counts the httpGet calls that return a true value and prints "asked N"; the
		// callback that prints "answered" must never run, as the silent host replies to nothing.
		WriteLuaResource(Server, Names.back(),
		                 R"(
local asked = 0
for i = 1, )" + std::to_string(Talvex3D::CHTTPMgr::MAX_REQUESTS_PER_RESOURCE) +
		                     R"( do
	if httpGet(')" + strURL + R"(', '', function() end, function() print('answered') end) then asked = asked + 1 end
end
print('asked ' .. asked)
)");
	}
	// This resource makes no requests; after the 2000 delay it saves a file, showing file access
	// still works while every request is pending.
	WriteLuaResource(Server, "asker", R"(
setTimeout(function() print('saved ' .. tostring(saveTextFile('meanwhile.txt', 'kept'))) end, 2000)
)");
	// The saving resource goes last in the list, after all the requesting ones.
	Names.push_back("asker");
	Server.WriteFile("server.xml", Config(ResourceList(Names)));
	Server.SetDescriptorLimit(1024);
	ASSERT_TRUE(Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED));
	// Every resource must report the full count, meaning none of its requests was turned down.
	const std::string strAsked = "asked " + std::to_string(Talvex3D::CHTTPMgr::MAX_REQUESTS_PER_RESOURCE);
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded")) << Server.GetOutput();
	size_t iAsked = 0;
	// Counts the "asked" lines in the same overlapping way as Count.
	for (size_t at = Server.GetOutput().find(strAsked); at != std::string::npos;
	     at = Server.GetOutput().find(strAsked, at + 1))
		iAsked++;
	EXPECT_EQ(iAsked, iResources) << Server.GetOutput();
	// "saved true" shows the save found a descriptor while all the requests were still open.
	ASSERT_TRUE(Server.WaitForOutput("saved true")) << Server.GetOutput();
	EXPECT_NE(Server.ReadFile("resources/asker/meanwhile.txt").find("kept"), std::string::npos);
	// Each entry under /proc/<pid>/fd is one open descriptor of the server process.
	size_t iDescriptors = 0;
	for ([[maybe_unused]] const auto& Entry :
	     std::filesystem::directory_iterator("/proc/" + std::to_string(Server.GetPid()) + "/fd"))
		iDescriptors++;
	// The server may hold MAX_RUNNING request sockets plus up to 100 other descriptors of its own,
	// far fewer than one per request.
	EXPECT_LT(iDescriptors, Talvex3D::CHTTPMgr::MAX_RUNNING + 100);
	EXPECT_EQ(Server.GetOutput().find("answered"), std::string::npos);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
	// The listening socket is closed only after the server has exited, so its requests stay
	// unanswered to the end.
	close(iSilent);
}
