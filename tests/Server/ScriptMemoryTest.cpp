// Lua, Squirrel and JavaScript scripts that allocate without end, against the real process: each call ends
// with an error naming its resource, the process stays within its memory, the other resources
// go on, and a script that catches the error goes on too.

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;

namespace
{

std::string Config(const std::vector<std::string>& Resources)
{
	std::string strConfig =
	    "<server>\n\t<port>0</port>\n\t<bindip>127.0.0.1</bindip>\n\t<httpserver>false</httpserver>\n\t<resources>\n";
	for (const std::string& strName : Resources)
		strConfig += "\t\t<resource src=\"" + strName + "\" />\n";
	return strConfig + "\t</resources>\n</server>\n";
}

void WriteResource(CServerProcess& Server, const std::string& strName, const char* szLanguage,
                   const std::string& strScript)
{
	const std::string strLanguage = szLanguage;
	const char* szFile = strLanguage == "lua" ? "main.lua" : strLanguage == "squirrel" ? "main.nut" : "main.js";
	Server.WriteFile("resources/" + strName + "/meta.xml", std::string("<meta><script src=\"") + szFile +
	                                                           "\" type=\"server\" language=\"" + szLanguage +
	                                                           "\" /></meta>");
	Server.WriteFile("resources/" + strName + "/" + szFile, strScript);
}

size_t Count(const std::string& strText, const std::string& strPart)
{
	size_t iCount = 0;
	for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1))
		iCount++;
	return iCount;
}

// How often a resource's script was stopped. A hog that fills memory step by step touches every
// page it gets, and on a starved machine the time limit may stop it before the cap does: either
// stop counts here, and the bound on resident memory shows that the cap held.
size_t Stops(const std::string& strText, const std::string& strResource)
{
	std::string strScript = "Script of resource " + strResource;
	return Count(strText, strScript + " was stopped: not enough memory") +
	       Count(strText, strScript + " ran for more than 5 seconds and was stopped");
}

// The most the process was resident with, in megabytes (VmHWM of /proc/<pid>/status).
long PeakResidentMegabytes(pid_t Pid)
{
	std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
	std::string strLine;
	while (std::getline(Status, strLine))
		if (strLine.rfind("VmHWM:", 0) == 0)
			return std::stol(strLine.substr(6)) / 1024;
	return -1;
}

// A machine may take 256 MB; the process stays well below what its machines could take together
// with the copies a collection or a concatenation makes. The Squirrel machine keeps the small blocks
// of freed strings in its pool for reuse, so after one hog of strings up to a cap's worth stays
// resident beside the next hog: the bound allows a second cap, not a growth without end.
void ExpectBoundedMemory(CServerProcess& Server)
{
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
	long iPeak = PeakResidentMegabytes(Server.GetPid());
	EXPECT_GT(iPeak, 0);
	EXPECT_LT(iPeak, 2 * 256 + 200);
#else
	(void)Server;
#endif
}

const char* const LuaPinger = "addCommandHandler('ping', function(command, text) print('pong ' .. text) end)\n";

const char* const LuaHog = R"(
local function hog() local t = {} while true do t[#t + 1] = string.rep('x', 16000000) .. #t end end
addCommandHandler('luahog', function() print('lua hogging') hog() print('never here') end)
addCommandHandler('luacatch', function()
	local ok, e = pcall(string.rep, 'x', 300000000)
	local u = {} for i = 1, 100 do u[i] = string.rep('y', 1000) .. i end
	print('lua caught ' .. (e:match('not enough memory') or e) .. ', then made ' .. #u)
end)
)";

const char* const SquirrelHog = R"(
addCommandHandler("sqhog", function(command, parameters, client) {
	print("squirrel hogging " + parameters);
	if (parameters == "table") { local t = {}; for (local i = 0; ; i++) t[i] <- i; }
	if (parameters == "double") { local s = "x"; while (true) s = s + s; }
	if (parameters == "array") { local a = array(1 << 27); }
	if (parameters == "blob") { local b = blob(1 << 30); }
	if (parameters == "strings") { local a = [], pad = "0123456789"; for (local k = 0; k < 6; k++) pad += pad; for (local i = 0; ; i++) a.append("item " + i + pad); }
	print("never here");
});
addCommandHandler("sqcatch", function(command, parameters, client) {
	local a = [], e = null;
	try { a.append(array(1 << 25, 0)); } catch (error) { a = null; e = error; }
	local b = [];
	for (local i = 0; i < 100; i++) b.append(array(1000, i));
	print("squirrel caught " + e + ", then made " + b.len());
});
)";

// Every way a script can make the JavaScript engine allocate outside its collected heap, kept
// while the call runs: blocks asked for at once (up to a gigabyte) and many small ones.
const char* const JSHog = R"(
const ways = {
	buffers: () => { const a = []; for (;;) a.push(new Uint8Array(1 << 20).fill(1)); },
	small: () => { const a = []; for (;;) a.push(new Uint8Array(4096).fill(1)); },
	huge: () => new Uint8Array(2 ** 30).fill(1),
	buffer: () => new ArrayBuffer(2 ** 30),
	repeat: () => 'x'.repeat(2 ** 29).indexOf('y'),
	double: () => { let s = 'y'; for (;;) { s = s + s; s.indexOf('z'); } },
	join: () => new Array(1 << 20).fill('abcdefghijklmnop'.repeat(64)).join(','),
	replace: () => 'a'.repeat(1e7).replace(/a/g, 'bbbbbbbbbbbb'),
	elements: () => { const a = []; for (;;) a.push(1.5); },
	map: () => { const m = new Map(); for (let i = 0; ; i++) m.set(i, i); },
	set: () => { const s = new Set(); for (let i = 0; ; i++) s.add(i + 0.5); },
	bigint: () => { const a = []; for (;;) a.push((1n << 1000000n) + BigInt(a.length)); },
	json: () => { const a = []; for (;;) a.push(JSON.parse('[' + '1,'.repeat(100000) + '1]')); },
	regexp: () => { const a = []; for (;;) a.push(new RegExp('(a|b)' + a.length + 'x'.repeat(1000))); },
};
addCommandHandler('jshog', function(command, way) {
	console.log('js hogging ' + way);
	ways[way]();
	console.log('never here');
});
addCommandHandler('jscatch', function() {
	let e = null;
	try { new Uint8Array(2 ** 30); } catch (error) { e = error; }
	const b = [];
	for (let i = 0; i < 100; i++) b.push(new Uint8Array(1000).fill(i));
	console.log('js caught ' + e + ', then made ' + b.length + ', ' + typeof WebAssembly);
});
)";

} // namespace

TEST(ScriptMemory, LuaScriptsThatAllocateWithoutEndAreStopped)
{
	CServerProcess Server;
	WriteResource(Server, "luastart", "lua",
	              "local t = {} while true do t[#t + 1] = string.rep('s', 40000000) .. #t end\n");
	WriteResource(Server, "luahog", "lua", LuaHog);
	WriteResource(Server, "alive", "lua", LuaPinger);
	Server.WriteFile("server.xml", Config({"luastart", "luahog", "alive"}));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded", 30s)) << Server.GetOutput();
	EXPECT_EQ(Stops(Server.GetOutput(), "luastart"), 1u) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("START: Resource luastart failed to load!"), std::string::npos);
	EXPECT_NE(Server.GetOutput().find("2/3 Resources loaded"), std::string::npos) << Server.GetOutput();

	for (int i = 0; i < 2; i++)
	{
		Server.WriteInput("luahog\nping after hog " + std::to_string(i) + "\n");
		ASSERT_TRUE(Server.WaitForOutput("pong after hog " + std::to_string(i), 30s)) << Server.GetOutput();
	}
	EXPECT_EQ(Stops(Server.GetOutput(), "luahog"), 2u) << Server.GetOutput();
	EXPECT_EQ(Server.GetOutput().find("never here"), std::string::npos);

	Server.WriteInput("luacatch\n");
	ASSERT_TRUE(Server.WaitForOutput("lua caught not enough memory, then made 100", 30s)) << Server.GetOutput();
	ExpectBoundedMemory(Server);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
}

TEST(ScriptMemory, SquirrelScriptsThatAllocateWithoutEndAreStopped)
{
	CServerProcess Server;
	WriteResource(Server, "sqstart", "squirrel",
	              "local a = [], pad = \"0123456789abcdef\"; for (local k = 0; k < 6; k++) pad += pad;\n"
	              "for (local i = 0; ; i++) a.append(\"s\" + i + pad);\n");
	WriteResource(Server, "sqhog", "squirrel", SquirrelHog);
	WriteResource(Server, "sqalive", "squirrel",
	              "addCommandHandler(\"sqping\", function(command, parameters, client) {"
	              " print(\"sqpong \" + parameters); });\n");
	WriteResource(Server, "alive", "lua", LuaPinger);
	Server.WriteFile("server.xml", Config({"sqstart", "sqhog", "sqalive", "alive"}));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded", 30s)) << Server.GetOutput();
	EXPECT_EQ(Stops(Server.GetOutput(), "sqstart"), 1u) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("START: Resource sqstart failed to load!"), std::string::npos);
	EXPECT_NE(Server.GetOutput().find("3/4 Resources loaded"), std::string::npos) << Server.GetOutput();

	for (const char* szWay : {"table", "double", "array", "blob", "strings"})
	{
		Server.WriteInput(std::string("sqhog ") + szWay + "\nsqping after " + szWay + "\nping after " + szWay + "\n");
		ASSERT_TRUE(Server.WaitForOutput(std::string("pong after ") + szWay, 30s)) << Server.GetOutput();
		EXPECT_NE(Server.GetOutput().find(std::string("sqpong after ") + szWay), std::string::npos)
		    << Server.GetOutput();
	}
	EXPECT_EQ(Server.GetOutput().find("never here"), std::string::npos);
	EXPECT_EQ(Stops(Server.GetOutput(), "sqhog"), 5u) << Server.GetOutput();
	// sizes asked for at once are refused before anything is touched: no time limit comes first
	EXPECT_GE(Count(Server.GetOutput(), "sqvm: Script of resource sqhog was stopped: not enough memory."), 2u)
	    << Server.GetOutput();

	Server.WriteInput("sqcatch\n");
	ASSERT_TRUE(Server.WaitForOutput("squirrel caught not enough memory, then made 100", 30s)) << Server.GetOutput();
	ExpectBoundedMemory(Server);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
}

TEST(ScriptMemory, JavaScriptScriptsThatAllocateWithoutEndAreStopped)
{
#ifdef __SANITIZE_ADDRESS__
	GTEST_SKIP() << "the sanitizer's runtime owns malloc: the JavaScript machine counts nothing";
#endif
	CServerProcess Server;
	WriteResource(Server, "jsstart", "javascript", "const a = []; for (;;) a.push(new Uint8Array(1 << 20).fill(1));\n");
	WriteResource(Server, "jshog", "javascript", JSHog);
	WriteResource(Server, "jsalive", "javascript",
	              "addCommandHandler('jsping', function(command, text) { console.log('jspong ' + text); });\n");
	Server.WriteFile("server.xml", Config({"jsstart", "jshog", "jsalive"}));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded", 30s)) << Server.GetOutput();
	EXPECT_EQ(Count(Server.GetOutput(), "Script of resource jsstart was stopped: not enough memory"), 1u)
	    << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("START: Resource jsstart failed to load!"), std::string::npos);
	EXPECT_NE(Server.GetOutput().find("2/3 Resources loaded"), std::string::npos) << Server.GetOutput();

	const char* const Ways[] = {"buffers", "small",    "huge", "buffer", "repeat", "double", "join",
	                            "replace", "elements", "map",  "set",    "bigint", "json",   "regexp"};
	for (const char* szWay : Ways)
	{
		Server.WriteInput(std::string("jshog ") + szWay + "\njsping after " + szWay + "\n");
		ASSERT_TRUE(Server.WaitForOutput(std::string("jspong after ") + szWay, 30s)) << Server.GetOutput();
	}
	const std::string strOutput = Server.GetOutput();
	EXPECT_EQ(Count(strOutput, "Script of resource jshog was stopped: not enough memory"), std::size(Ways))
	    << strOutput;
	EXPECT_EQ(strOutput.find("never here"), std::string::npos);
	EXPECT_EQ(strOutput.find("uncaught exception"), std::string::npos) << strOutput;

	// The engine's "out of memory" is an exception like any other to a script that catches it.
	// WebAssembly, whose memory the engine maps past any count, is not offered.
	Server.WriteInput("jscatch\n");
	ASSERT_TRUE(Server.WaitForOutput("js caught out of memory, then made 100, undefined", 30s)) << Server.GetOutput();
#ifndef __SANITIZE_ADDRESS__
	// The machine may hold 32 MB in its collected heap and 64 MB outside it, beside the server's own.
	long iPeak = PeakResidentMegabytes(Server.GetPid());
	EXPECT_GT(iPeak, 0);
	EXPECT_LT(iPeak, 300) << strOutput;
#endif
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
}

// A resource that holds most of its machine's memory starves every other resource of that
// language: once one of them is refused memory, the holder is named and stopped, and the others
// work again. (A resource that only starves itself is left running: see the tests above.)
TEST(ScriptMemory, AResourceThatHoldsTheMemoryOthersNeedIsNamedAndStopped)
{
	CServerProcess Server;
	WriteResource(Server, "luaholder", "lua", R"(
addCommandHandler('hold', function()
	held = {}
	local block = string.rep('h', 1000000)
	pcall(function() while true do held[#held + 1] = block .. #held end end)
	print('holding ' .. #held)
end)
)");
	WriteResource(Server, "luaworker", "lua", R"(
addCommandHandler('work', function(command, text)
	local t = {} for i = 1, 100 do t[i] = string.rep('w', 100000) .. i end
	print('worked ' .. text .. ' ' .. #t)
end)
)");
	WriteResource(Server, "sqholder", "squirrel", R"(
::held <- [];
addCommandHandler("sqhold", function(command, parameters, client = null) {
	local pad = "0123456789abcdef";
	for (local k = 0; k < 16; k++) pad += pad;
	try { for (local i = 0; ; i++) ::held.append(i + pad); } catch (e) {}
	print("sqholding " + ::held.len());
});
)");
	WriteResource(Server, "sqworker", "squirrel", R"(
addCommandHandler("sqwork", function(command, parameters, client = null) {
	local a = [];
	for (local i = 0; i < 100; i++) a.append(array(10000, i));
	print("sqworked " + parameters + " " + a.len());
});
)");
	Server.WriteFile("server.xml", Config({"luaholder", "luaworker", "sqholder", "sqworker"}));
	ASSERT_TRUE(Server.Start());
	ASSERT_TRUE(Server.WaitForOutput("Resources loaded", 30s)) << Server.GetOutput();

	const struct
	{
		const char* m_szHolder;
		const char* m_szWorker;
		const char* m_szHold;
		const char* m_szWork;
		const char* m_szLanguage;
	} Languages[] = {
	    {"luaholder", "luaworker", "hold", "work", "Lua"},
	    {"sqholder", "sqworker", "sqhold", "sqwork", "Squirrel"},
	};
	for (const auto& Language : Languages)
	{
		const std::string strHolder = Language.m_szHolder, strWorker = Language.m_szWorker;
		const std::string strHold = Language.m_szHold, strWork = Language.m_szWork;
		Server.WriteInput(strHold + "\n");
		ASSERT_TRUE(Server.WaitForOutput(strHold.substr(0, strHold.size() - 4) + "holding ", 30s))
		    << Server.GetOutput();
		Server.WriteInput(strWork + " before\n");
		ASSERT_TRUE(Server.WaitForOutput("STOP: Resource " + strHolder + " stopped.", 30s)) << Server.GetOutput();
		const std::string strOutput = Server.GetOutput();
		EXPECT_NE(strOutput.find("Resource " + strHolder + " holds 2"), std::string::npos) << strOutput;
		EXPECT_NE(strOutput.find(std::string(" MB of the 256 MB that ") + Language.m_szLanguage +
		                         " scripts share, so that resource " + strWorker + " gets no memory: resource " +
		                         strHolder + " is stopped"),
		          std::string::npos)
		    << strOutput;
		EXPECT_EQ(Count(strOutput, "Script of resource " + strWorker + " was stopped: not enough memory"), 1u)
		    << strOutput;
		EXPECT_EQ(strOutput.find("ran for more than"), std::string::npos) << strOutput;

		Server.WriteInput(strWork + " after\n");
		ASSERT_TRUE(Server.WaitForOutput(strWork + "ed after 100", 30s)) << Server.GetOutput();
	}
	ExpectBoundedMemory(Server);
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0) << Server.GetOutput();
}
