// Runs each conformance script through the command-line runner, as a fresh program, and compares
// what it prints with the reference output beside it, byte for byte: NAME.out is its standard
// output; NAME.err, where present, is the error report it must print (otherwise none).
//
// Where the language's stock interpreter is plainly at fault, its output is not followed, and the
// random-program comparison with it shows these differences on purpose:
//   - regexp with an empty pattern: the stock interpreter crashes; here it matches the empty text.
//   - regexp with an empty branch before '|' ("|a", "a||", "(|)", "|*"): the stock interpreter reads
//     outside its node array, so what it accepts and matches is garbage; here such an alternation
//     never matches, and an empty branch after '|' is refused ("letter expected").
//   - regexp searches that would run for hours (nested repeats of empty matches loop 0xFFFF times
//     each) or nest look-aheads without end: here a step and depth budget ends them with no match.
//   - blob readblob and resize with a negative size: the stock interpreter crashes; here they raise
//     "invalid size" and "resize failed".
//   - null joined to a string ("a" + null): the stock interpreter prints a pointer, "(null : 0x(nil))";
//     here it is "null", as tostring() gives. What a program computes from such a string (its
//     length, its order against other strings, tointeger) differs with it.
//   - escape() of a byte outside 0x20..0x7E: the stock interpreter cuts the last such escape short
//     and writes bytes above 0x7F as truncated sign-extended garbage; here each is "\x" and its
//     hex digits ("\x7f", "\xffffffe9"), as printf gives them.
//   - a regexp pattern ending in a lone '\': the stock interpreter reads past the pattern's end, so
//     whether it compiles changes from run to run; here the '\' is accepted and matches nothing.
//   - getstackinfos (and a thread's) with a negative level: the stock interpreter reads a frame
//     outside its call stack; here it is null, as for a level past the stack's bottom.
//   - array resize and array() with a negative size: the stock interpreter crashes; here they raise
//     "negative size" and "the size of the array is out of range".
//   - array map, apply, reduce and filter whose callback removes elements: the stock interpreter
//     reads the freed elements past the end; here the walk stops at the current end.
//   - integer modulo by zero: the stock interpreter gives the dividend (5 % 0 is 5) though division
//     by zero raises; here both raise "division by zero".
//   - the smallest integer divided by -1 (or its modulo by -1): the stock interpreter dies of a
//     floating-point trap; here the quotient wraps to itself and the modulo is 0.
//   - a closure made in a generator over one of its locals, called after the generator yields: the
//     stock interpreter loses the value (the closure sees null); here it keeps the value it had.
//   - castf2i: the stock interpreter leaves the upper half of the 64-bit result as whatever was in
//     memory, so it changes from run to run; here it is zero (the float's 32 bits, unsigned).
//   - foreach over a generator that yields inside a try block: the stock interpreter aborts (a failed
//     assertion on its count of open try blocks); here the walk goes on as resume does.
//   - array sort whose comparator shrinks the array: the stock interpreter goes on comparing and
//     swapping freed elements past the new end; here the sort ends with "the array was resized
//     while sorting".
//   - the value a method call's function register held before the call (`local w = [1].weakref();
//     local s = w.ref();`, where the array's last copy sat in that register): the stock interpreter
//     keeps it alive in a slot of its own until some later instruction replaces it, so a weak
//     reference may still find it; here it is gone as soon as its last register is overwritten.
//   - recursion without end: the stock interpreter grows its stack until memory runs out, and runs
//     for minutes first; here the call depth is bounded and the call raises "stack overflow".
//   - `%` with an operand that is no number: the stock interpreter never raises, it gives the left
//     operand ("a" % 2 is "a", a table % 2 is the table) and swallows the error of a `_modulo` that
//     throws (the result is the instance); here `%` raises like the other arithmetic operators
//     ("arith op % on between 'string' and 'integer'") and the metamethod's error reaches the caller.
//   - newthread(print): the stock interpreter makes the thread and crashes when it is called; here
//     newthread refuses a native function ("newthread expects a script function").
//   - what a native function returned: the stock interpreter leaves a copy in the register past the
//     call's arguments until it is overwritten, so a weak reference may still find the value and a
//     collection counts it as reachable; here that register is cleared as the call returns.
//   - collectgarbage() over objects that survived an earlier collection: the stock interpreter walks
//     the unreachable ones in the order its last collection reached them, here in the order they
//     were made; which of them count (those still there when the walk reaches them) can differ.
//   - values shown by address ("(table : 0x...)") differ from run to run in any interpreter, and so
//     does the order of tables, arrays, functions and other reference values without _cmp (<, <=>,
//     sort), which is the order of their addresses, and the order foreach visits such values where
//     they are keys of a table (their place in it comes from their address).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string CONFORMANCE_DIR = std::string(TEST_SOURCE_DIR) + "/Squirrel/Conformance/";

std::string ReadFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

std::vector<std::string> ScriptNames()
{
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(CONFORMANCE_DIR))
		if (entry.path().extension() == ".nut")
			names.push_back(entry.path().stem().string());
	std::sort(names.begin(), names.end());
	return names;
}

struct RunResult
{
	std::string m_Out;
	std::string m_Err;
	int m_iExitCode = -1;
};

// Runs `sqrun FLAGS NAME.nut` in dir; the conformance scripts run with -d in their folder, as the
// reference outputs were made.
RunResult RunScript(const std::string& name, const std::string& dir = CONFORMANCE_DIR, const std::string& flags = "-d")
{
	std::string errPath = std::string(TEST_BINARY_DIR) + "/conformance-" + name + ".stderr";
	std::string command =
	    "cd '" + dir + "' && '" + SQRUN_PATH + "' " + flags + " '" + name + ".nut' 2>'" + errPath + "'";
	RunResult result;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return result;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
		result.m_Out.append(buf, n);
	int status = pclose(pipe);
	result.m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.m_Err = ReadFile(errPath);
	std::filesystem::remove(errPath);
	return result;
}

class SquirrelConformance : public ::testing::TestWithParam<std::string>
{
};

TEST_P(SquirrelConformance, OutputMatchesReference)
{
	const std::string& name = GetParam();
	RunResult result = RunScript(name);
	EXPECT_EQ(result.m_Out, ReadFile(CONFORMANCE_DIR + name + ".out"));
	EXPECT_EQ(result.m_Err, ReadFile(CONFORMANCE_DIR + name + ".err"));
	EXPECT_EQ(result.m_iExitCode, 0);
}

// A script that does not compile: the message alone on stdout, where it was found once on stderr,
// and the exit code 254, with debug information or without.
TEST(SquirrelRunner, CompileErrorIsReportedOnce)
{
	const std::string dir = std::string(TEST_BINARY_DIR) + "/";
	std::ofstream(dir + "runner-compile-error.nut") << "print(1)\nfunction ff(a, b = 1, ...) {}\n";
	for (const char* flags : {"", "-d"})
	{
		RunResult result = RunScript("runner-compile-error", dir, flags);
		EXPECT_EQ(result.m_Out, "Error [function with default parameters cannot have variable number of parameters]\n");
		EXPECT_EQ(result.m_Err, "runner-compile-error.nut line = (2) column = (26) : error function with default "
		                        "parameters cannot have variable number of parameters\n");
		EXPECT_EQ(result.m_iExitCode, 254);
	}
	std::filesystem::remove(dir + "runner-compile-error.nut");
}

INSTANTIATE_TEST_SUITE_P(Scripts, SquirrelConformance, ::testing::ValuesIn(ScriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace
