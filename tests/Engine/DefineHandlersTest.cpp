/*
 * Tests CDefineHandlers and CSourceCodeParser, which read C-style enum declarations from a stream
 * and record each enumerator as a named constant with a signed or unsigned kind. Most parser tests
 * go through ProcessText, which wraps a copy of the text in a CMemoryStream, captures the log
 * while CDefineHandlers::Process runs, and returns the definitions together with everything
 * logged. Accepted texts must log nothing. Malformed texts must log the expected error and keep
 * only the definitions made before it. Disk headers are opened relative to TEST_SOURCE_DIR, and
 * their enumerator counts are checked.
 */
#include "LogCapture.h"

#include <Engine/DefineHandlers.h>
#include <Engine/MemoryStream.h>
#include <Engine/SourceCodeParser.h>
#include <Engine/StandardStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Talvex3D;

namespace
{

using Defines = std::vector<std::pair<std::string, int>>;

// The signed definitions, in order.
Defines Signed(const CDefineHandlers& defines)
{
	Defines result;
	// Every definition is expected to be signed, but a wrong kind only fails the check and the
	// loop goes on. The cast turns the stored bit pattern back into a signed number, so a stored
	// 0xFFFFFFFF compares as -1.
	for (const tDefine& define : defines.GetDefines())
	{
		EXPECT_EQ(define.m_eKind, DEFINE_SIGNED) << define.m_strName;
		result.emplace_back(define.m_strName, static_cast<int>(define.m_uiValue));
	}
	return result;
}

// Pairs the definitions with the captured log so one call can check both.
struct tProcessed
{
	Defines m_Defines;
	std::string m_strLog;
};

// Processes the text as the header "Test.h" and returns what was defined and what was logged.
tProcessed ProcessText(const std::string& strText)
{
	CDefineHandlers defines;
	// The memory stream is given a non-const pointer, so the text is copied into a mutable string.
	// It is declared before the stream, so it is destroyed after it.
	std::string copy = strText;
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(copy.data(), copy.size(), true, false));
	// The capture starts after the stream is built, so it holds only what Process logs.
	Testing::CLogCapture Capture;
	defines.Process(pStream, "Test.h");
	return {Signed(defines), Capture.Take()};
}

std::string SourcePath(const char* szRelative)
{
	// Joins with '/', so the relative path must not start with one.
	return std::string(TEST_SOURCE_DIR) + "/" + szRelative;
}

} // namespace

TEST(DefineHandlers, DefineKeepsOrderKindAndDuplicates)
{
	CDefineHandlers defines;
	defines.Define("SEEK_SET", 0);
	defines.Define("COLOUR_WHITE", 0xFFFFFFFFu);
	defines.Define("NEGATIVE", -5);
	defines.Define("SEEK_SET", 7);
	// A null name adds nothing, so these five calls leave four entries, and the duplicate SEEK_SET
	// is kept as a separate later entry.
	defines.Define(nullptr, 1);

	const std::vector<tDefine>& list = defines.GetDefines();
	ASSERT_EQ(defines.GetCount(), 4u);
	EXPECT_EQ(list[0].m_strName, "SEEK_SET");
	EXPECT_EQ(list[0].m_eKind, DEFINE_SIGNED);
	EXPECT_EQ(list[0].m_uiValue, 0u);
	EXPECT_EQ(list[1].m_eKind, DEFINE_UNSIGNED);
	EXPECT_EQ(list[1].m_uiValue, 0xFFFFFFFFu);
	// A negative value is kept as its bit pattern in the unsigned field and comes back as -5
	// through the signed cast.
	EXPECT_EQ(static_cast<int32_t>(list[2].m_uiValue), -5);
	EXPECT_EQ(list[3].m_strName, "SEEK_SET");
	EXPECT_EQ(list[3].m_uiValue, 7u);
}

// A header on disk with CR LF lines and every form the game headers use.
TEST(EnumParser, HeaderWithEveryForm)
{
	// Opened in binary mode so the CR LF line ends reach the parser unchanged.
	auto pStream = Strong<CStandardStream>::Adopt(
	    CStandardStream::Open(SourcePath("Engine/EnumHeaders/AllForms.h").c_str(), "rb"));
	ASSERT_NE(pStream.Get(), nullptr);
	CDefineHandlers defines;
	Testing::CLogCapture Capture;
	// Calls the parser directly with the handlers as its target, instead of going through Process.
	EXPECT_TRUE(CSourceCodeParser().Assemble(pStream, "AllForms.h", &defines));
	EXPECT_EQ(Capture.Take(), "");
	// Traced from the header: FLAGS_HIGH is 0x80, so FLAGS_NEXT is 129. WIDE_ALIAS takes FIRST_C's
	// 2, so the next enumerator is 3. 010 is octal 8. LARGE_ALL 0xFFFFFFFF reads back as -1, and
	// its successor wraps to 0. LARGE_MIN follows 2147483647 and wraps to the smallest int. The
	// second FIRST_A is appended at the end, and the commented-out string enum adds nothing.
	const Defines expected = {
	    {"FIRST_A", 0},
	    {"FIRST_B", 1},
	    {"FIRST_C", 2},
	    {"FLAGS_NONE", 0},
	    {"FLAGS_ONE", 1},
	    {"FLAGS_TWO", 2},
	    {"FLAGS_HIGH", 128},
	    {"FLAGS_NEXT", 129},
	    {"WIDE_START", 1000},
	    {"WIDE_SECOND", 1001},
	    {"WIDE_ALIAS", 2},
	    {"WIDE_AFTER_ALIAS", 3},
	    {"WIDE_OCTAL", 8},
	    {"WIDE_CHAR", 'A'},
	    {"LARGE_ALL", -1},
	    {"LARGE_WRAPPED", 0},
	    {"LARGE_MAX", 2147483647},
	    {"LARGE_MIN", -2147483647 - 1},
	    {"FIRST_A", 7},
	};
	EXPECT_EQ(Signed(defines), expected);
}

TEST(EnumParser, AcceptedTexts)
{
	// Each pair is the text and the definitions it must produce in order. Forward declarations, an
	// empty enum body and a leading UTF-8 byte order mark all add no entries. C = A copies A's
	// current value, 4, and the next enumerator counts on from the last explicit value.
	const std::pair<const char*, Defines> cases[] = {
	    {"enum E { A, B, C };", {{"A", 0}, {"B", 1}, {"C", 2}}},
	    {"enum E : uint8_t { A = 4, B, C = A, D = 9 };", {{"A", 4}, {"B", 5}, {"C", 4}, {"D", 9}}},
	    {"enum E : unsigned int;", {}},
	    {"enum E : signed char { A = 0x10, };", {{"A", 16}}},
	    {"enum E : Uint64 {}; enum F : long { X };", {{"X", 0}}},
	    {"enum E;", {}},
	    {"", {}},
	    {"// only a comment", {}},
	    {"\xEF\xBB\xBF"
	     "enum E { A = 3 };",
	     {{"A", 3}}},
	    // An earlier enum's enumerator, redefined later: the latest value is used.
	    {"enum E { A = 1 }; enum F { A = 5, B = A };", {{"A", 1}, {"A", 5}, {"B", 5}}},
	    {"enum E { A = 0x7FFFFFFF, B };", {{"A", 2147483647}, {"B", -2147483647 - 1}}},
	};
	for (const auto& [szText, expected] : cases)
	{
		// A fresh handler set and log capture are made for each case, so the cases cannot affect
		// one another.
		tProcessed processed = ProcessText(szText);
		EXPECT_EQ(processed.m_Defines, expected) << szText;
		EXPECT_EQ(processed.m_strLog, "") << szText;
	}
}

// Each malformed text logs one error with the header's name and the line, and keeps what it
// defined before the error.
TEST(EnumParser, MalformedTextsAreRefused)
{
	const struct
	{
		std::string m_strText;
		const char* m_szError;
		Defines m_Defines;
	} cases[] = {
	    {"enum E { A = 1, B };\nenum F\n{\n\tC,\n\tD = -1,\n\tE\n};",
	     "Test.h(5): unexpected '-'",
	     {{"A", 1}, {"B", 2}, {"C", 0}}},
	    {"typedef int T;", "Test.h(1): unexpected identifier 'typedef'", {}},
	    {"enum E { A }\nenum F { B };", "Test.h(2): got 'TK_ENUM' expected ';'", {{"A", 0}}},
	    {"enum E { A }", "Test.h(1): got '' expected ';'", {{"A", 0}}},
	    {"enum E { A = B };", "Test.h(1): unexpected identifier 'B'", {}},
	    {"enum E { A = 1.5 };", "Test.h(1): unexpected 'float'", {}},
	    {"enum E { A = \"x\" };", "Test.h(1): unexpected 'string'", {}},
	    {"enum E { A = 1 B };", "Test.h(1): unexpected identifier 'B'", {}},
	    {"enum E { A B };", "Test.h(1): unexpected identifier 'B'", {}},
	    {"enum E { A, , B };", "Test.h(1): unexpected ','", {{"A", 0}}},
	    {"enum E { 5 };", "Test.h(1): unexpected 'integer'", {}},
	    {"enum E { A,", "Test.h(1): unexpected ''", {{"A", 0}}},
	    {"enum E { A =", "Test.h(1): unexpected ''", {}},
	    {"enum { A };", "Test.h(1): got '{' expected 'identifier'", {}},
	    {"enum class E { A };", "Test.h(1): got 'TK_CLASS' expected 'identifier'", {}},
	    {"enum E = 1;", "Test.h(1): unexpected '='", {}},
	    {"enum E : float { A };", "Test.h(1): unexpected identifier 'float'", {}},
	    {"enum E : unsigned { A };", "Test.h(1): unexpected '{'", {}},
	    {"enum E : int ( A );", "Test.h(1): got '(' expected '{'", {}},
	    {"enum E : 5 { A };", "Test.h(1): unexpected 'integer'", {}},
	    {"enum E { A = 0x123456789 };", "Test.h(1): too many digits for an Hex number", {}},
	    {"enum E { A };\n/* never closed", "Test.h(2): missing \"*/\" in comment", {{"A", 0}}},
	    {"enum E { A, B = 'xy' };", "Test.h(1): constant too long", {{"A", 0}}},
	    {"enum E { A \x01 };", "Test.h(1): unexpected character(control)", {}},
	    {std::string("enum E { A };\0enum F { B };", 27), "Test.h(1): unexpected character(control)", {{"A", 0}}},
	    {"enum E { let };", "Test.h(1): unexpected 'let'", {}},
	    {";", "Test.h(1): unexpected ';'", {}},
	};
	for (const auto& c : cases)
	{
		tProcessed processed = ProcessText(c.m_strText);
		// The error is matched as a substring, so level markers or other text around it in the log
		// do not matter.
		EXPECT_NE(processed.m_strLog.find(c.m_szError), std::string::npos)
		    << c.m_strText << "\nlogged: " << processed.m_strLog;
		EXPECT_EQ(processed.m_Defines, c.m_Defines) << c.m_strText;
	}
}

// The log line is an error-level line naming the header.
TEST(EnumParser, ErrorIsLoggedAtErrorLevel)
{
	tProcessed processed = ProcessText("enum E { A = -1 };");
	// The exact form, including the red bold ANSI escape before the message and the reset after
	// it.
	EXPECT_EQ(processed.m_strLog, "\033[31;1mTest.h(1): unexpected '-'\033[0;0m\n");
}

TEST(EnumParser, RefusesWhatCannotBeRead)
{
	CDefineHandlers defines;
	// A UTF-16 big-endian text is not decoded.
	std::string text("\xFE\xFF\0e\0n\0u\0m", 10);
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(text.data(), text.size(), true, false));
	Testing::CLogCapture Capture;
	EXPECT_FALSE(CSourceCodeParser().Assemble(pStream, "Wide.h", &defines));
	// A null stream makes Assemble return false. Process with a null stream is expected to add
	// nothing, and only the Wide.h message is checked in the log.
	EXPECT_FALSE(CSourceCodeParser().Assemble(nullptr, "None.h", &defines));
	defines.Process(nullptr, "None.h");
	std::string strLog = Capture.Take();
	EXPECT_NE(strLog.find("Wide.h: the text cannot be read"), std::string::npos) << strLog;
	EXPECT_EQ(defines.GetCount(), 0u);
}

TEST(EnumParser, RegisteredTypeIsAccepted)
{
	CSourceCodeParser parser;
	// Registering the name lets it stand as an underlying type, where an unknown name such as
	// float is refused.
	parser.RegisterType("eSmall", 1);
	std::string text = "enum E : eSmall { A = 2 };";
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(text.data(), text.size(), true, false));
	CDefineHandlers defines;
	EXPECT_TRUE(parser.Assemble(pStream, "Types.h", &defines));
	EXPECT_EQ(Signed(defines), (Defines{{"A", 2}}));
}

// The game headers that ship with the server parse whole: every enumerator becomes a constant.
TEST(EnumParser, GameHeaders)
{
	// Each count is the number of enumerators the header must yield, duplicates included, since
	// Define keeps repeated names.
	const struct
	{
		const char* m_szFile;
		size_t m_uiEnumerators;
	} headers[] = {
	    {"RovikIIIEnums.h", 1118},
	    {"RovikIVEnums.h", 2956},
	    {"RovikTamsorEnums.h", 838},
	    {"RovikDuskportEnums.h", 1942},
	};
	for (const auto& header : headers)
	{
		// The headers sit in a sibling directory, one level above the test sources.
		std::string strPath = SourcePath("../RovikInterface/") + header.m_szFile;
		auto pStream = Strong<CStandardStream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
		ASSERT_NE(pStream.Get(), nullptr) << strPath;
		CDefineHandlers defines;
		Testing::CLogCapture Capture;
		defines.Process(pStream, header.m_szFile);
		EXPECT_EQ(Capture.Take(), "") << header.m_szFile;
		EXPECT_EQ(defines.GetCount(), header.m_uiEnumerators) << header.m_szFile;
	}
}
