// The string library's format and regexp class as scripts use them.
#include "StdLibFixture.h"

namespace
{

// Each call is printed and compared with what printf writes. %05d of -42 pads after the sign to
// -0042, and %10.3s cuts to abc, then right-aligns it in ten columns. %d of 2.9 drops the
// fraction, and %f takes the integer 2 as 2.000000.
TEST_F(StdLibTest, FormatFollowsPrintf)
{
	struct Case
	{
		const char* m_szCall;
		const char* m_szExpected;
	};
	const Case Cases[] = {
	    {R"(format("%s %d 0x%02X", "this is a test :", 123, 10))", "this is a test : 123 0x0A"},
	    {R"(format("%5.2f|%-4s|%05d", 3.14159, "ab", -42))", " 3.14|ab  |-0042"},
	    {R"(format("%x %X %o %c %%", 255, 255, 8, 65))", "ff FF 10 A %"},
	    {R"(format("%d", 9223372036854775807))", "9223372036854775807"},
	    {R"(format("%d %f", 2.9, 2))", "2 2.000000"},
	    {R"(format("%.3e|%g", 1500.0, 0.5))", "1.500e+03|0.5"},
	    {R"(format("%10.3s|", "abcdef"))", "       abc|"},
	    {R"(format("no conversions"))", "no conversions"},
	    {R"(format("%s", "a\x00b").len())", "1"}, // printf ends a %s value at its NUL
	};
	for (const Case& Item : Cases)
		EXPECT_EQ(Run(std::string("print(") + Item.m_szCall + ");"), Item.m_szExpected) << Item.m_szCall;
}

// The plain conversions have a path of their own: they must still write what printf writes,
// rounding of exact halves, signs of zero, infinities and the integer edges included.
TEST_F(StdLibTest, FormatWritesPlainNumbersAsPrintf)
{
	// fZero is volatile so 1.0f / fZero is worked out at run time, giving the infinities the
	// script gets from 1.0 / 0.
	volatile float fZero = 0.0f;
	// Floats and FloatScript hold the same values in the same order, so each expected line matches
	// the script's value at that place. 0x1p68f is 2^68, which the script builds as 2^62 times 64,
	// and 0.0 * -1 gives -0.0. The expected text uses each value as a float widened to double.
	const float Floats[] = {
	    0.0f,        -0.0f,       0.125f,  2.5f,         -1.5f,         0.5f,       1.0f / 3.0f,
	    2000.0f / 3, 1.0f / 1024, 0x1p68f, 1.0f / fZero, -1.0f / fZero, 0.045f * 0, 1.0f / 4096.0f * 3};
	const char* FloatScript = "[0.0, 0.0 * -1, 0.125, 2.5, -1.5, 0.5, 1.0 / 3, 2000.0 / 3, 1.0 / 1024, "
	                          "(1 << 62).tofloat() * 64, 1.0 / 0, -1.0 / 0, 0.045 * 0, 1.0 / 4096 * 3]";
	std::string strExpected;
	char szBuffer[512];
	for (const char* szSpec : {"%f", "%.0f", "%.1f", "%.2f", "%.7f", "%.f", "%.40f"})
		for (float f : Floats)
		{
			std::snprintf(szBuffer, sizeof(szBuffer), szSpec, static_cast<double>(f));
			strExpected += std::string(szBuffer) + "\n";
		}
	// The last entry, 2, is what %d makes of the script's 2.9. The smallest value is written as
	// -9223372036854775807 - 1 because 9223372036854775808 does not fit a signed 64-bit literal,
	// in C++ and in the script alike.
	const long long Integers[] = {0, -1, 42, -9223372036854775807LL - 1, 9223372036854775807LL, 2};
	for (const char* szSpec : {"%d", "%i"})
		for (long long i : Integers)
		{
			// Inserting ll after the % turns %d into %lld for long long.
			std::snprintf(szBuffer, sizeof(szBuffer), std::string(szSpec).insert(1, "ll").c_str(), i);
			strExpected += std::string(szBuffer) + "\n";
		}
	// Each result is printed with a newline, in the same loop order as above, so the whole output
	// equals strExpected.
	EXPECT_EQ(Run(std::string("foreach (s in [\"%f\", \"%.0f\", \"%.1f\", \"%.2f\", \"%.7f\", \"%.f\", \"%.40f\"])\n"
	                          "  foreach (v in ") +
	              FloatScript +
	              ") print(format(s, v) + \"\\n\");\n"
	              "foreach (s in [\"%d\", \"%i\"])\n"
	              "  foreach (v in [0, -1, 42, -9223372036854775807 - 1, 9223372036854775807, 2.9])\n"
	              "    print(format(s, v) + \"\\n\");"),
	          strExpected);
}

TEST_F(StdLibTest, FormatRefusesWhatItCannotFormat)
{
	struct Case
	{
		const char* m_szCall;
		const char* m_szError;
	};
	// Missing arguments, wrong types, unknown or unfinished conversions, a * width, and width or
	// precision fields that are too long are each refused with the message shown.
	const Case Cases[] = {
	    {R"(format("%d"))", "not enough paramters for the given format string"},
	    {R"(format("%s", 1))", "string expected for the specified format"},
	    {R"(format("%d", "x"))", "integer expected for the specified format"},
	    {R"(format("%f", null))", "float expected for the specified format"},
	    {R"(format("%q", 1))", "invalid format"},
	    {R"(format("%5", 1))", "invalid format"},
	    {R"(format("%*d", 1, 2))", "invalid format"},
	    {R"(format("%1000d", 1))", "width format too long"},
	    {R"(format("%.1000f", 1.0))", "precision format too long"},
	};
	for (const Case& Item : Cases)
		EXPECT_EQ(Run(std::string(Item.m_szCall) + ";"), std::string("error: ") + Item.m_szError) << Item.m_szCall;
}

TEST_F(StdLibTest, RegexpSearchesMatchesAndCaptures)
{
	// capture returns one begin/end pair per group, with group 0 being the whole match, and
	// returns null when nothing matches.
	EXPECT_EQ(Run(R"nut(
local ex = regexp(@"(\d+) ([a-zA-Z]+)(\p)");
local text = "stuff 123 Test;";
foreach (i, m in ex.capture(text))
	print(format("[%02d] %s\n", i, text.slice(m.begin, m.end)));
print(ex.subexpcount() + " " + typeof ex + " " + (ex.capture("nothing here") == null));
)nut"),
	          "[00] 123 Test;\n[01] 123\n[02] Test\n[03] ;\n4 regexp true");
	// Each search resumes at the previous match's end, so the loop finds 0-2, 6-8 and 9-11 and
	// stops on null.
	EXPECT_EQ(Run(R"(
local ex = regexp("[a-z]+");
local found = [];
for (local m = ex.search("ab 12 cd ef", 0); m != null; m = ex.search("ab 12 cd ef", m.end))
	found.append(m.begin + "-" + m.end);
print(found.len() + ": " + found[0] + " " + found[1] + " " + found[2]);
)"),
	          "3: 0-2 6-8 9-11");
	EXPECT_EQ(Run(R"(print(regexp("^a\\d*$").match("a123") + " " + regexp("^a\\d*$").match("a12b"));)"), "true false");
	// A start equal to the text's length finds nothing.
	EXPECT_EQ(Run(R"(print(regexp("b").search("abc", 3) == null);)"), "true");
}

TEST_F(StdLibTest, RegexpRefusesBadPatternsAndPositions)
{
	EXPECT_EQ(Run(R"(regexp("(ab");)"), "error: expected paren");
	EXPECT_EQ(Run(R"(regexp("[ab");)"), "error: letter expected");
	// A start outside the text finds nothing.
	EXPECT_EQ(Run(R"(print(regexp("a").search("abc", 4) == null && regexp("a").capture("abca", -1) == null);)"),
	          "true");
	// Calling a regexp method on an instance of another class fails on its type tag.
	EXPECT_EQ(Run(R"(class Other {} regexp.search.call(Other(), "a");)"), "error: invalid type tag");
}

} // namespace
