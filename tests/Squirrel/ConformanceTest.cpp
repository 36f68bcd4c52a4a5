// Runs each conformance script through the engine and compares what it prints, byte for byte.
#include <gtest/gtest.h>

#include "sqstdblob.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string g_Output;

void PrintToBuffer(HSQUIRRELVM, const SQChar* fmt, ...)
{
	char buf[8192];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	if (n > 0)
		g_Output.append(buf, (size_t)std::min(n, (int)sizeof(buf) - 1));
}

std::string ReadFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

// Runs a script the way a host runs a chunk: fresh VM, compiled, called with the root table as this.
std::string RunScript(const std::string& name, std::string& error)
{
	g_Output.clear();
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, PrintToBuffer, PrintToBuffer);
	sq_enabledebuginfo(v, SQTrue);
	sq_pushroottable(v);
	sqstd_register_bloblib(v);
	sqstd_register_mathlib(v);
	sqstd_register_stringlib(v);
	sq_pop(v, 1);
	std::string src = ReadFile(std::string(TEST_SOURCE_DIR) + "/Squirrel/Conformance/" + name + ".nut");
	if (SQ_FAILED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), (name + ".nut").c_str(), SQTrue)))
		error = "compile failed";
	else
	{
		sq_pushroottable(v);
		if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)))
		{
			sq_getlasterror(v);
			const SQChar* msg = "?";
			sq_tostring(v, -1);
			sq_getstring(v, -1, &msg);
			error = std::string("runtime error: ") + msg;
		}
	}
	sq_close(v);
	return g_Output;
}

class SquirrelConformance : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SquirrelConformance, OutputMatchesReference)
{
	std::string name = GetParam();
	std::string expected = ReadFile(std::string(TEST_SOURCE_DIR) + "/Squirrel/Conformance/" + name + ".out");
	std::string error;
	std::string actual = RunScript(name, error);
	EXPECT_EQ(error, "");
	EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SquirrelConformance,
                         ::testing::Values("array_basic", "array_functional", "bitwise_shifts", "class_attributes",
                                           "class_basic", "class_inherit", "clone_copy", "closures", "const_enum",
                                           "control_flow", "exceptions_basic", "foreach_kinds", "functions_params",
                                           "int_arith", "logic_ops", "math_lib", "number_literals",
                                           "numeric_conversions", "stackinfos_compile", "string_compare",
                                           "string_delegates", "string_escapes", "string_lib", "table_slots",
                                           "this_env", "typeof_all", "weakref"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
} // namespace
