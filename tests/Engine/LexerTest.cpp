/*
 * Tests the script lexer CLexer, which reads a text of given length and returns one token number
 * per Lex call. Single characters come back as their own value and longer operators and keywords
 * as TK_ constants; the end and errors give values that are not above zero, which is where the
 * Tokens helper stops. After a token, GetString, GetInteger or GetFloat give its value and GetLine
 * the current line. The tests check token numbers, number and string values, comments and line
 * counts, scan error messages and how errors stick, and the names GetTokenName gives.
 */
#include <Engine/Lexer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{
// Every token up to (not including) the end of text or an error.
std::vector<int> Tokens(const std::string& text)
{
	// Exactly text.size() bytes are read, so any embedded NUL is part of the input.
	CLexer lexer(text.data(), text.size());
	std::vector<int> tokens;
	for (int token = lexer.Lex(); token > 0; token = lexer.Lex())
		tokens.push_back(token);
	return tokens;
}

struct tTokenCase
{
	const char* m_szText;
	std::vector<int> m_Tokens;
};

struct tValueCase
{
	const char* m_szText;
	uint32_t m_uiValue;
};

struct tErrorCase
{
	std::string m_Text;
	const char* m_szMessage;
	int m_iLine;
};
} // namespace

TEST(Lexer, TokenNumbers)
{
	// Expected tokens up to the end of each text. Keywords are compared as plain numbers. "local"
	// and "enumeration" stay identifiers, a char literal such as 'c' is TK_INTEGER, and each
	// non-ASCII byte comes back alone as its byte value.
	const tTokenCase cases[] = {
	    {"{ , ; }", {'{', ',', ';', '}'}},
	    {"== != <= >= && || <- += -= << >> :: ++ --",
	     {TK_EQ, TK_NE, TK_LE, TK_GE, TK_AND, TK_OR, TK_NEWSLOT, TK_PLUSEQ, TK_MINUSEQ, TK_SHIFTL, TK_SHIFTR,
	      TK_DOUBLE_COLON, TK_PLUSPLUS, TK_MINUSMINUS}},
	    {"<=> >>> ... *= /= %= </ />",
	     {TK_3WAYSCMP, TK_USHIFTR, TK_VARPARAMS, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_ATTR_OPEN, TK_ATTR_CLOSE}},
	    {"= < > ! & | : * % + - / . @ ~ ^ ? [ ] ( ) $", {'=', '<', '>', '!', '&', '|', ':', '*', '%', '+', '-',
	                                                     '/', '.', '@', '~', '^', '?', '[', ']', '(', ')', '$'}},
	    // No spaces: the longest operator wins, then the rest starts afresh.
	    {"a-=-b<<=c", {TK_IDENTIFIER, TK_MINUSEQ, '-', TK_IDENTIFIER, TK_SHIFTL, '=', TK_IDENTIFIER}},
	    {"local let end enum enumeration _x1 __LINE__ null",
	     {TK_IDENTIFIER, TK_LET, TK_END, TK_ENUM, TK_IDENTIFIER, TK_IDENTIFIER, TK___LINE__, TK_NULL}},
	    {"base delete switch if else while break for do foreach in clone function return typeof",
	     {262, 263, 268, 272, 273, 274, 275, 276, 277, 279, 280, 284, 285, 286, 287}},
	    {"continue yield try catch throw resume case default this class extends constructor instanceof",
	     {291, 292, 293, 294, 295, 298, 300, 301, 302, 307, 308, 310, 311}},
	    {"__FILE__ true false static const rawcall", {314, 315, 316, 322, 324, 325}},
	    {"1 1.5 \"s\" 'c' x", {TK_INTEGER, TK_FLOAT, TK_STRING_LITERAL, TK_INTEGER, TK_IDENTIFIER}},
	    {"\xC3\xA9", {0xC3, 0xA9}},
	    {"", {}},
	    {" \t\r\n", {}},
	};
	for (const tTokenCase& c : cases)
		EXPECT_EQ(Tokens(c.m_szText), c.m_Tokens) << c.m_szText;
}

TEST(Lexer, IntegerValues)
{
	// Hex, octal with a leading 0, decimal and character constants all give TK_INTEGER. A decimal
	// past 32 bits wraps, so 4294967296 gives 0, whereas nine hex digits is an error (see the
	// error cases).
	const tValueCase cases[] = {
	    {"0x1F", 31}, {"0XfF", 255},   {"0xFFFFFFFF", 0xFFFFFFFF}, {"0x00000001", 1}, {"012", 10},      {"0", 0},
	    {"00", 0},    {"1234", 1234},  {"4294967295", 0xFFFFFFFF}, {"4294967296", 0}, // wraps
	    {"'a'", 'a'}, {"'\\n'", '\n'}, {"'\\x41'", 0x41},          {"'\\''", '\''},   {"'\xE9'", 0xE9},
	};
	for (const tValueCase& c : cases)
	{
		CLexer lexer(c.m_szText, strlen(c.m_szText));
		EXPECT_EQ(lexer.Lex(), TK_INTEGER) << c.m_szText;
		EXPECT_EQ(lexer.GetInteger(), c.m_uiValue) << c.m_szText;
		// Each constant must be a single token, so the next Lex reaches the end.
		EXPECT_EQ(lexer.Lex(), TK_EOF) << c.m_szText;
	}
}

TEST(Lexer, FloatValues)
{
	// A trailing dot with no digits and a signed exponent still make floats.
	const struct
	{
		const char* m_szText;
		float m_fValue;
	} cases[] = {{"1.5", 1.5f}, {"0.25", 0.25f}, {"2e3", 2000.0f}, {"1.25E-2", 0.0125f}, {"7.", 7.0f}, {"3e+1", 30.0f}};
	for (const auto& c : cases)
	{
		CLexer lexer(c.m_szText, strlen(c.m_szText));
		EXPECT_EQ(lexer.Lex(), TK_FLOAT) << c.m_szText;
		EXPECT_FLOAT_EQ(lexer.GetFloat(), c.m_fValue) << c.m_szText;
		EXPECT_EQ(lexer.Lex(), TK_EOF) << c.m_szText;
	}
}

TEST(Lexer, StringsAndEscapes)
{
	const struct
	{
		const char* m_szText;
		std::string m_Value;
	} cases[] = {
	    {"\"plain\"", "plain"},
	    {"\"\"", ""},
	    {"\"\\t\\a\\b\\n\\r\\v\\f\\\\\\\"\\'\"", "\t\a\b\n\r\v\f\\\"'"},
	    {"\"a\\0b\"", std::string("a\0b", 3)},
	    {"\"\\x41\\x4a\\x7\"", "AJ\x07"},
	    {"\"\\x414\"", "A4"}, // at most two digits
	    {"\"\\u20AC\"", "\xE2\x82\xAC"},
	    {"\"\\u00e9\\u41\"", "\xC3\xA9"
	                         "A"},
	    {"\"\\U0001F600\"", "\xF0\x9F\x98\x80"},
	    {"@\"a\"\"b\\n\"", "a\"b\\n"},
	    {"@\"two\nlines\"", "two\nlines"},
	    {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
	};
	for (const auto& c : cases)
	{
		CLexer lexer(c.m_szText, strlen(c.m_szText));
		ASSERT_EQ(lexer.Lex(), TK_STRING_LITERAL) << c.m_szText << ": " << lexer.GetError();
		// GetStringLength is needed because a value can hold a NUL, as the "\0" case does.
		EXPECT_EQ(std::string(lexer.GetString(), lexer.GetStringLength()), c.m_Value) << c.m_szText;
		EXPECT_EQ(lexer.Lex(), TK_EOF) << c.m_szText;
	}
}

TEST(Lexer, CommentsAreSkippedAndLinesCounted)
{
	// Lines end in CRLF or LF. # runs to the end of its line like //, and the block comment spans
	// two lines.
	const std::string text = "#pragma once\r\n"
	                         "// a line comment { ; }\r\n"
	                         "/* a block\r\n"
	                         "   comment enum X { \"a\" }; **/ first\r\n"
	                         "@\"verbatim\n\"\n"
	                         "/**/second # trailing\n"
	                         "third//";
	CLexer lexer(text.data(), text.size());
	ASSERT_EQ(lexer.Lex(), TK_IDENTIFIER);
	EXPECT_STREQ(lexer.GetString(), "first");
	EXPECT_EQ(lexer.GetLine(), 4);
	ASSERT_EQ(lexer.Lex(), TK_STRING_LITERAL);
	ASSERT_EQ(lexer.Lex(), TK_IDENTIFIER);
	EXPECT_STREQ(lexer.GetString(), "second");
	EXPECT_EQ(lexer.GetLine(), 7);
	// GetPreviousToken gives the token before the current one.
	EXPECT_EQ(lexer.GetPreviousToken(), TK_STRING_LITERAL);
	ASSERT_EQ(lexer.Lex(), TK_IDENTIFIER);
	EXPECT_STREQ(lexer.GetString(), "third");
	EXPECT_EQ(lexer.GetLine(), 8);
	// A // with nothing after it at the very end is fine, and Lex keeps returning TK_EOF.
	EXPECT_EQ(lexer.Lex(), TK_EOF);
	EXPECT_EQ(lexer.Lex(), TK_EOF);
	EXPECT_FALSE(lexer.HasError());
}

TEST(Lexer, ErrorsStopTheScan)
{
	const tErrorCase cases[] = {
	    {"0x123456789", "too many digits for an Hex number", 1},
	    {"09", "invalid octal number", 1},
	    {"0128", "invalid octal number", 1},
	    {"1e", "exponent expected", 1},
	    {"2.5e+x", "exponent expected", 1},
	    {"\"abc", "unfinished string", 1},
	    {"\"abc\\", "unfinished string", 1},
	    {"@\"abc\n", "unfinished string", 2},
	    {"\n\"a\nb\"", "newline in a constant", 2},
	    {"''", "empty constant", 1},
	    {"'ab'", "constant too long", 1},
	    {"'\\u20AC'", "constant too long", 1},
	    {"\"\\q\"", "unrecognised escaper char", 1},
	    {"\"\\x\"", "hexadecimal number expected", 1},
	    {"\"\\uZ\"", "hexadecimal number expected", 1},
	    {"a..b", "invalid token '..'", 1},
	    {"x /* open\n\n", "missing \"*/\" in comment", 3},
	    {"a\x01", "unexpected character(control)", 1},
	    {"a\x7F", "unexpected character(control)", 1},
	    {"\v", "unexpected character(control)", 1},
	    {std::string("a\0b", 3), "unexpected character(control)", 1},
	};
	for (const tErrorCase& c : cases)
	{
		CLexer lexer(c.m_Text.data(), c.m_Text.size());
		int token;
		do
			token = lexer.Lex();
		while (token > 0);
		// Scanning stops at the first error.
		EXPECT_EQ(token, TK_ERROR) << c.m_Text;
		EXPECT_TRUE(lexer.HasError());
		EXPECT_STREQ(lexer.GetError(), c.m_szMessage) << c.m_Text;
		EXPECT_EQ(lexer.GetLine(), c.m_iLine) << c.m_Text;
		// Once in error, every later Lex returns TK_ERROR again.
		EXPECT_EQ(lexer.Lex(), TK_ERROR) << c.m_Text;
	}
}

TEST(Lexer, CallerErrorKeepsFirstMessageAndStops)
{
	const char text[] = "a b c";
	CLexer lexer(text, sizeof(text) - 1);
	ASSERT_EQ(lexer.Lex(), TK_IDENTIFIER);
	// Error formats its printf-style arguments and returns false. Only the first message is kept.
	EXPECT_FALSE(lexer.Error("unexpected identifier '%s'", lexer.GetString()));
	EXPECT_FALSE(lexer.Error("second"));
	EXPECT_STREQ(lexer.GetError(), "unexpected identifier 'a'");
	// A caller's error stops the scan just as a scan error does.
	EXPECT_EQ(lexer.Lex(), TK_ERROR);

	// The message is cut to the 512-byte buffer.
	CLexer other(text, sizeof(text) - 1);
	other.Error("%s", std::string(2000, 'x').c_str());
	// 511 chars plus the NUL fill the 512-byte buffer.
	EXPECT_EQ(strlen(other.GetError()), 511u);
}

TEST(Lexer, OnlyTheGivenLengthIsRead)
{
	const char text[] = "abc def";
	// Only 2 bytes are read, so the token stops at "ab" although the buffer goes on.
	CLexer lexer(text, 2);
	ASSERT_EQ(lexer.Lex(), TK_IDENTIFIER);
	EXPECT_STREQ(lexer.GetString(), "ab");
	EXPECT_EQ(lexer.Lex(), TK_EOF);

	// A null text gives the end at once, whatever length is passed.
	CLexer empty(nullptr, 10);
	EXPECT_EQ(empty.Lex(), TK_EOF);
}

TEST(Lexer, TokenNames)
{
	// Names are looked up by token number. Some numbers give an empty name or the constant's own
	// name, while 257, 327 and a plain character give null.
	EXPECT_STREQ(CLexer::GetTokenName(TK_IDENTIFIER), "identifier");
	EXPECT_STREQ(CLexer::GetTokenName(259), "string");
	EXPECT_STREQ(CLexer::GetTokenName(283), "let");
	EXPECT_STREQ(CLexer::GetTokenName(292), "yield");
	EXPECT_STREQ(CLexer::GetTokenName(309), "");
	EXPECT_STREQ(CLexer::GetTokenName(323), "TK_ENUM");
	EXPECT_STREQ(CLexer::GetTokenName(326), "end");
	EXPECT_EQ(CLexer::GetTokenName(257), nullptr);
	EXPECT_EQ(CLexer::GetTokenName(327), nullptr);
	EXPECT_EQ(CLexer::GetTokenName(';'), nullptr);
}
