// Native modules loaded by a running server from server.xml and called by Lua and JavaScript.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace
{

// Fixture over RunningServer with two helpers: one installs built module files into the server's
// folder, the other checks that output lines appear in order.
class NativeModulesTest : public RunningServer
{
  protected:
	// A built module copied into the server's folder "modules" under that name.
	void InstallModule(const std::string& strBuilt, const std::string& strName)
	{
		// A name with a slash nests the file: "test/Probe" becomes modules/test/Probe.so. strBuilt
		// carries no extension, so ".so" is added on both sides.
		const std::filesystem::path Target = m_Server.GetDirectory() / "modules" / (strName + ".so");
		std::filesystem::create_directories(Target.parent_path());
		// With default options std::filesystem::copy_file throws if the target exists, so each
		// name can be installed only once per server folder.
		std::filesystem::copy_file(strBuilt + ".so", Target);
	}

	// The lines must appear in this order in the output.
	void ExpectInOrder(const std::vector<std::string>& lines)
	{
		const std::string strOutput = m_Server.GetOutput();
		size_t at = 0;
		for (const std::string& strLine : lines)
		{
			// Each search starts just past the previous match, so the lines must come in order
			// without overlapping. For output "a b a" and lines {"b", "a"}, "b" is found at 2, at
			// becomes 3, and "a" is then found at 4.
			size_t found = strOutput.find(strLine, at);
			// An ASSERT inside a void helper ends only this helper. The failure is recorded and
			// the calling test goes on.
			ASSERT_NE(found, std::string::npos) << strLine << "\n" << strOutput;
			at = found + strLine.size();
		}
	}
};

TEST_F(NativeModulesTest, ScriptsOfBothLanguagesCallTheSampleModule)
{
	// The Lua say turns every value into text, so pcall's false and its error message print side
	// by side.
	WriteResource("lua", "main.lua", R"(
local function say(...)
	local texts = {}
	for i, value in ipairs({...}) do texts[i] = tostring(value) end
	io.write(table.concat(texts, ' ') .. '\n') io.flush()
end
say('lua', sample.add(2, 40), sample.greet('Lua'), sample.twice(function(v) return v * 3 end, 2), sample.version,
	SAMPLE_ANSWER)
say('lua refused', pcall(sample.greet, ''))
say('lua checked', pcall(sample.add, 'x', 1))
)");
	WriteResource("js", "main.js", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
say("js", sample.add(-2, 5), sample.greet("JS"), sample.twice(function (v) { return v + "!"; }, "hey"),
	sample.version, SAMPLE_ANSWER);
try { sample.greet(""); } catch (e) { say("js refused", e.message || e); }
)");
	InstallModule(SAMPLE_MODULE, "sample");
	// Three entries: the installed module, one whose file does not exist, and one with no src.
	// Only the first can load, hence "1/3".
	ASSERT_TRUE(StartServer("<modules><module src=\"sample\"/><module src=\"mods/missing\"/><module/></modules>"
	                        "<resources><resource src=\"lua\"/><resource src=\"js\"/></resources>"));
	// "js refused" is the last line the scripts print, so every counted line is already in the
	// output.
	ASSERT_TRUE(m_Server.WaitForOutput("js refused"));
	// A failure says why: the loader's own reason follows the line.
	ExpectInOrder({"Loading modules...", "Sample module registered", "Loaded module sample",
	               "Module missing failed to load!\n", "modules/mods/missing.so: cannot open shared object file",
	               "Error loading module mods/missing!", "Error loading module: attribute src not defined!",
	               Warn("1/3 Modules loaded, 2 failed")});
	// sample.twice applies the function twice: 2*3 is 6, and 6*3 is 18. Lua's io.write output has
	// no Info wrapper, unlike console.log.
	EXPECT_EQ(CountOutput("lua 42 Hello, Lua! 18 1.0 42\n"), 1u);
	EXPECT_EQ(CountOutput("lua refused false A name is needed\n"), 1u);
	EXPECT_EQ(CountOutput("lua checked false Expected integer for argument 1\n"), 1u);
	// In JavaScript, add(-2, 5) gives 3, and twice appends "!" twice to "hey".
	EXPECT_EQ(CountOutput(Info("js 3 Hello, JS! hey!! 1.0 42")), 1u);
	EXPECT_EQ(CountOutput(Info("js refused A name is needed")), 1u);

	// An orderly stop unregisters the module after the resources are gone.
	m_Server.Signal(SIGINT);
	// An orderly stop after SIGINT ends with exit code 0.
	EXPECT_EQ(m_Server.WaitForExit(), 0);
	ExpectInOrder({"Server shutting down", "Sample module unregistered"});
}

TEST_F(NativeModulesTest, InterfaceEdgesAndRefusedRegistrations)
{
	const std::string strDir = TEST_MODULE_DIR;
	// This say concatenates without tostring. select(2, pcall(...)) keeps only the error message.
	WriteResource("probe", "main.lua", R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
say('two results', module.probe.twoResults())
say('vector4', select(2, pcall(module.probe.vector4, {1, 2, 3, 4})))
say('views', module.probe.views({1, 2}), module.probe.views({a = 1}))
)");
	InstallModule(strDir + "/Probe", "test/Probe");
	InstallModule(strDir + "/Refusing", "test/Refusing");
	// Refusing sets an error and returns nullptr from RegisterModule, so it counts as a failure
	// and only Probe loads.
	ASSERT_TRUE(StartServer("<modules><module src=\"test/Probe\"/><module src=\"test/Refusing\"/></modules>"
	                        "<resources><resource src=\"probe\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("views"));
	EXPECT_EQ(CountOutput(Info("probe: namespace none, before -1 'Module not registered', names 0 -1 'Module "
	                           "already registered', log type 7 -4")),
	          1u);
	// Format-like sequences pass through to the log as literal text, unformatted.
	EXPECT_EQ(CountOutput("probe: %s%n%d as they are"), 1u);
	EXPECT_EQ(CountOutput("never logged"), 0u);
	// The module is named by its last path part, "Refusing", and the refusal reason appears
	// verbatim after the colon.
	EXPECT_EQ(CountOutput("Module Refusing failed to register: refused %s%n%x"), 1u);
	EXPECT_EQ(CountOutput(Warn("1/2 Modules loaded, 1 failed")), 1u);
	EXPECT_EQ(CountOutput("second return gave -7"), 1u);
	// Lua receives only the single value 1. The probe logs the second return as -7.
	EXPECT_EQ(CountOutput("two results 1\n"), 1u);
	// A table of four numbers is not accepted where a Vector4D argument is expected.
	EXPECT_EQ(CountOutput("vector4 Expected Vector4D for argument 1\n"), 1u);
	EXPECT_EQ(CountOutput("views 0 -5 -5 0\n"), 1u);
}

// Each way out of the modules folder is refused, and only the copy inside it loads.
TEST_F(NativeModulesTest, OnlyTheModuleFolderBesideTheServerIsSearched)
{
	// The same built module, reachable by every way out of the folder: none of them loads it.
	const std::string strBuilt = std::string(SAMPLE_MODULE) + ".so";
	InstallModule(SAMPLE_MODULE, "inside");
	std::filesystem::copy_file(strBuilt, m_Server.GetDirectory() / "outside.so");
	// modules/up links back to the server folder, so "up/outside" resolves to the copy beside the
	// modules folder.
	std::filesystem::create_directory_symlink(m_Server.GetDirectory(), m_Server.GetDirectory() / "modules" / "up");
	// linked.so sits inside the folder but points at the built file outside it.
	std::filesystem::create_symlink(strBuilt, m_Server.GetDirectory() / "modules" / "linked.so");
	const std::string strAbsolute = (m_Server.GetDirectory() / "outside").string();
	// Six entries, and only "inside" stays within the folder. That gives "1/6" and five failures.
	ASSERT_TRUE(StartServer("<modules><module src=\"" + strAbsolute +
	                        "\"/><module src=\"../outside\"/><module src=\"up/outside\"/>"
	                        "<module src=\"linked\"/><module src=\"sub/../../outside\"/><module src=\"inside\"/>"
	                        "</modules>"));
	for (const std::string& strSource : {strAbsolute, std::string("../outside"), std::string("up/outside"),
	                                     std::string("linked"), std::string("sub/../../outside")})
	{
		// Each escaping source gets both the refusal reason and the general load error, exactly
		// once.
		EXPECT_EQ(CountOutput("Module " + strSource + " refused: modules load only from the folder "), 1u) << strSource;
		EXPECT_EQ(CountOutput("Error loading module " + strSource + "!"), 1u) << strSource;
	}
	// The sample registers just once, so none of the five escapes loaded it.
	EXPECT_EQ(CountOutput("Sample module registered"), 1u);
	EXPECT_EQ(CountOutput("Loaded module inside\n"), 1u);
	EXPECT_EQ(CountOutput(Warn("1/6 Modules loaded, 5 failed")), 1u) << m_Server.GetOutput();
}

// A function value that a module makes reaches every language as something it can call.
TEST_F(NativeModulesTest, FunctionValuesOfAModuleAreCallableInEveryLanguage)
{
	const std::string strDir = TEST_MODULE_DIR;
	// doubler returns a callable, and calling it with 21 must give 42 in each language.
	WriteResource("lua", "main.lua", "print('lua doubles ' .. module.probe.doubler()(21))\n");
	WriteResource("js", "main.js", "console.log('js doubles ' + module.probe.doubler()(21));\n");
	// The ".nut" resource is the Squirrel one, which prints as "squirrel".
	WriteResource("nut", "main.nut", "print(\"squirrel doubles \" + module.probe.doubler()(21));\n");
	InstallModule(strDir + "/Probe", "test/Probe");
	ASSERT_TRUE(StartServer("<modules><module src=\"test/Probe\"/></modules><resources><resource src=\"lua\"/>"
	                        "<resource src=\"js\"/><resource src=\"nut\"/></resources>"));
	// Here Lua uses print rather than io.write, so its line also carries the Info wrapper.
	for (const char* szLanguage : {"lua", "js", "squirrel"})
		EXPECT_EQ(CountOutput(Info(std::string(szLanguage) + " doubles 42")), 1u) << m_Server.GetOutput();
}

} // namespace
