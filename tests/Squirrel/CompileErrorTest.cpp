// Where a compile error is reported: the line and column a script's author (and tools that match
// on the text) see, the way the language's stock interpreter reports them.
#include <gtest/gtest.h>

#include "squirrel.h"

#include <cstdio>
#include <string>

namespace
{
// Compiles each source in a fresh VM whose compiler error handler formats the line, column and
// message into one report string, then compares that string with the expected report. An empty
// report means the source compiled. g_Report holds the report of the compile in progress, and
// CompileReport clears it first, so only one compile may run at a time.
std::string g_Report;

// Registered with sq_setcompilererrorhandler. The source-name argument is ignored, so reports
// never contain "test". Casting to long long keeps %lld correct whatever width SQInteger has.
void OnCompileError(HSQUIRRELVM, const SQChar* szText, const SQChar*, SQInteger iLine, SQInteger iColumn)
{
	// A message too long for 512 bytes is cut short by snprintf rather than written past the
	// buffer.
	char buf[512];
	snprintf(buf, sizeof(buf), "line = (%lld) column = (%lld) : error %s", (long long)iLine, (long long)iColumn,
	         szText);
	// Assignment, not append: if the handler ran more than once in a compile, only the last report
	// would be kept.
	g_Report = buf;
}

std::string CompileReport(const std::string& src)
{
	// Each call opens and closes its own VM, so nothing but g_Report carries over from one case to
	// the next; 1024 is the initial stack size.
	HSQUIRRELVM v = sq_open(1024);
	sq_setcompilererrorhandler(v, OnCompileError);
	// Cleared before compiling so that a source that compiles returns "", which DeepNesting relies
	// on.
	g_Report.clear();
	// SQTrue makes compile errors go to the handler. On success the compiled closure is popped so
	// the stack is empty before sq_close.
	if (SQ_SUCCEEDED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "test", SQTrue)))
		sq_pop(v, 1);
	sq_close(v);
	return g_Report;
}

// Pairs a source with the full text OnCompileError must produce for it.
struct SCase
{
	const char* m_szSource;
	const char* m_szReport;
};
} // namespace

// The column is that of the current token's last character; a line break between tokens starts
// the next line's count at 2, one inside a string or comment does not restart it at all.
TEST(SquirrelCompileError, LineAndColumnOfEachKind)
{
	const SCase cases[] = {
	    {"delete 1;", "line = (1) column = (9) : error can't delete an expression"},
	    {"class A { function f() { base = 1; } }", "line = (1) column = (31) : error 'base' cannot be modified"},
	    {"class A { function f() { (base) = 1; } }", "line = (1) column = (33) : error can't assign expression"},
	    {"foo bar", "line = (1) column = (7) : error end of statement expected (; or lf)"},
	    {"foo bar\n", "line = (1) column = (7) : error end of statement expected (; or lf)"},
	    {"\n\nfoo bar", "line = (3) column = (8) : error end of statement expected (; or lf)"},
	    {"\tfoo\tbar baz", "line = (1) column = (8) : error end of statement expected (; or lf)"},
	    {"x = @\"a\nb\nc\" bar", "line = (3) column = (16) : error end of statement expected (; or lf)"},
	    {"/* a\nb */ foo bar", "line = (2) column = (17) : error end of statement expected (; or lf)"},
	    {"local x = 1 + 2 /*\n*/ print(x)", "line = (2) column = (27) : error end of statement expected (; or lf)"},
	    {"local x = 1 // c\nprint(x) print(x)", "line = (2) column = (15) : error end of statement expected (; or lf)"},
	    {"/* a\nb  foo bar", "line = (2) column = (15) : error missing \"*/\" in comment"},
	    {"x = \"abc\n", "line = (1) column = (8) : error newline in a constant"},
	    {"x = \"abc", "line = (1) column = (8) : error unfinished string"},
	    {"x = \"", "line = (1) column = (5) : error error parsing the string"},
	    {"x = @\"", "line = (1) column = (6) : error error parsing the string"},
	    {"x = '", "line = (1) column = (5) : error error parsing the string"},
	    {"x = 1 ..2", "line = (1) column = (8) : error invalid token '..'"},
	    {"x = ''", "line = (1) column = (6) : error empty constant"},
	    {"x = 'ab'", "line = (1) column = (8) : error constant too long"},
	    {"x = \"\\q\"", "line = (1) column = (6) : error unrecognised escaper char"},
	    {"x = \"\\x\"", "line = (1) column = (7) : error hexadecimal number expected"},
	    {"x = 1e+", "line = (1) column = (7) : error exponent expected"},
	    {"x = 0x123456789abcdef12", "line = (1) column = (23) : error too many digits for an Hex number"},
	    {"x = 1 $ 2", "line = (1) column = (7) : error end of statement expected (; or lf)"},
	    {"x <- 1;\033", "line = (1) column = (7) : error unexpected character(control)"},
	    {"local a; a <- 1 + 2;", "line = (1) column = (20) : error can't 'create' a local slot"},
	    {"function f(a b) {}", "line = (1) column = (14) : error expected ')' or ','"},
	    {"class C { a = 1, b = 2 }", "line = (1) column = (16) : error expected 'IDENTIFIER'"},
	    {"do print(1); while (0)", "line = (1) column = (12) : error expected 'while'"},
	    {"function f(..., a) {}", "line = (1) column = (15) : error expected ')'"},
	    {"function f(a = 1, b) {}", "line = (1) column = (20) : error expected '='"},
	    {"local class = 1", "line = (1) column = (11) : error expected 'IDENTIFIER'"},
	    {"function f(a = 1, ...) {}", "line = (1) column = (21) : error function with default parameters cannot have "
	                                  "variable number of parameters"},
	    {"x = 0778", "line = (1) column = (7) : error invalid octal number"},
	    {"x = (1 + );", "line = (1) column = (10) : error expression expected"},
	    {"f(1, )", "line = (1) column = (6) : error expression expected, found ')'"},
	    {"local C; class C {}",
	     "line = (1) column = (18) : error cannot create a class in a local with the syntax(class <local>)"},
	    {"class f() {}", "line = (1) column = (11) : error invalid class name"},
	    {"enum E { A = -\"s\" }", "line = (1) column = (17) : error scalar expected : integer,float"},
	    {"const X = [1];", "line = (1) column = (11) : error scalar expected : integer,float or string"},
	    {"enum E { A } x = E.B;", "line = (1) column = (21) : error invalid constant [E.B]"},
	    {"local a; delete a;", "line = (1) column = (18) : error cannot delete an (outer) local"},
	    {"x = 1++;", "line = (1) column = (8) : error can't '++' or '--' an expression"},
	    {"function f() { break; }", "line = (1) column = (20) : error 'break' has to be in a loop block"},
	    {"while (1) { function f() { continue; } }",
	     "line = (1) column = (35) : error 'continue' has to be in a loop block"},
	    {"function f() {\n  break\n}", "line = (2) column = (8) : error 'break' has to be in a loop block"},
	    {"switch (1) { default: case 1: }", "line = (1) column = (26) : error expected '}'"},
	    {"switch (1) { default: x = 1; default: }", "line = (1) column = (36) : error expected '}'"},
	};
	// Streaming the source into the failure message shows which case failed.
	for (const SCase& c : cases)
		EXPECT_EQ(CompileReport(c.m_szSource), c.m_szReport) << c.m_szSource;
}

// Nesting as deep as scripts for the stock interpreter use compiles; far deeper is refused, not a
// crash.
TEST(SquirrelCompileError, DeepNesting)
{
	// Repeats open n times, then adds inner, then repeats close n times; nested("(", "x <- 1",
	// ")", 2) is "((x <- 1))". With an empty close, as for "if (1) ", it builds a chain of if
	// statements.
	auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
		std::string s;
		for (int i = 0; i < n; i++)
			s += open;
		s += inner;
		for (int i = 0; i < n; i++)
			s += close;
		return s;
	};
	// Nesting 300 levels deep (100 for the calls) must compile with no report. Only the first 40
	// characters of a failing source are printed because the sources are long.
	for (const std::string& src :
	     {nested("(", "x <- 1", ")", 300), nested("{", "", "}", 300), nested("function f() {", "", "}", 300),
	      "x <- " + nested("f(", "", ")", 100), nested("if (1) ", "x <- 1", "", 300)})
		EXPECT_EQ(CompileReport(src), "") << src.substr(0, 40);
	// 100000 levels of parentheses must end in the nesting-depth error. find is used so the line
	// and column in front of the message need not match exactly.
	EXPECT_NE(CompileReport(nested("(", "x <- 1", ")", 100000)).find("error expression or block nested too deeply"),
	          std::string::npos);
}
