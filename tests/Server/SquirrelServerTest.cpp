// The built server running a resource that mixes Squirrel and Lua scripts, as a process.

#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{

std::string Config(const std::string& strExtra)
{
	return "<server>\n\t<game>rovik:iii</game>\n\t<port>0</port>\n\t<bindip>127.0.0.1</bindip>\n"
	       "\t<httpserver>false</httpserver>\n\t<servername>Test server</servername>\n" +
	       strExtra + "</server>\n";
}

TEST(SquirrelServerTest, SquirrelScriptsRunBesideLuaInTheServer)
{
	CServerProcess Server;
	// One resource holds both languages, so the Squirrel script can ask the same resource for what
	// the Lua script exports.
	Server.WriteFile("resources/mixed/meta.xml",
	                 "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\" />"
	                 "<script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	// The "escape" and "files" commands try to reach the environment and the file system; the
	// checks below expect both to be refused.
	Server.WriteFile("resources/mixed/main.nut", R"(
addEventHandler("OnServerStart", function(event) { print("squirrel saw the start"); });
addCommandHandler("sq", function(command, parameters, client) {
	print(format("squirrel got %s from %s, lua says %s", parameters, client.name, thisResource.getExport("greet")("sq")));
});
addCommandHandler("escape", function(command, parameters, client) { getenv("HOME"); });
addCommandHandler("files", function(command, parameters, client) {
	foreach (mode in ["rb", "r+", "wb"])
		try { stdout.getclass()("server.xml", mode); print("opened " + mode); } catch (e) print("server.xml " + mode + ": " + e);
	foreach (c in "written through stdout\n") stdout.writen(c, 'c');
});
)");
	Server.WriteFile("resources/mixed/main.lua", "exportFunction('greet', function(name) return 'hi ' .. name end)\n");
	// Only the mixed resource is listed, so any "START" and "STOP" lines in the output belong to
	// it.
	Server.WriteFile("server.xml", Config("\t<resources>\n\t\t<resource src=\"mixed\" />\n\t</resources>\n"));
	ASSERT_TRUE(Server.Start());

	ASSERT_TRUE(Server.WaitForOutput("squirrel saw the start")) << Server.GetOutput();
	EXPECT_NE(Server.GetOutput().find("START: Resource mixed started."), std::string::npos);
	// Sent on the console, so the handler's client is named "Console" and "greet" gets "sq" back
	// from Lua as "hi sq".
	Server.WriteInput("sq 42\n");
	ASSERT_TRUE(Server.WaitForOutput("squirrel got 42 from Console, lua says hi sq")) << Server.GetOutput();
	Server.WriteInput("escape\n");
	// getenv is not in the Squirrel root table, so the call fails with the VM's missing-index
	// error instead of reading HOME.
	ASSERT_TRUE(Server.WaitForOutput("sqvm: the index 'getenv' does not exist.")) << Server.GetOutput();
	// The file class behind the standard streams opens nothing, the server's configuration least.
	const std::string strConfig = Server.ReadFile("server.xml");
	Server.WriteInput("files\n");
	// This line is printed after the three open attempts in the same handler, so every result is
	// in the output once it appears.
	ASSERT_TRUE(Server.WaitForOutput("written through stdout")) << Server.GetOutput();
	for (const char* szMode : {"rb", "r+", "wb"})
		EXPECT_NE(Server.GetOutput().find(std::string("server.xml ") + szMode + ": opening files is not allowed"),
		          std::string::npos)
		    << Server.GetOutput();
	EXPECT_EQ(Server.GetOutput().find("opened "), std::string::npos);
	// The file is unchanged, so even "wb" did not truncate it.
	EXPECT_EQ(Server.ReadFile("server.xml"), strConfig);
	Server.WriteInput("stop mixed\n");
	ASSERT_TRUE(Server.WaitForOutput("STOP: Resource mixed stopped.")) << Server.GetOutput();

	// A clean shutdown on SIGINT is expected to exit with status 0.
	Server.Signal(SIGINT);
	EXPECT_EQ(Server.WaitForExit(), 0);
}

} // namespace
