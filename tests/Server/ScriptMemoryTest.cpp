// Lua and Squirrel scripts that allocate without end, against the real process: each call ends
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
	const char* szFile = std::string(szLanguage) == "lua" ? "main.lua" : "main.nut";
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
