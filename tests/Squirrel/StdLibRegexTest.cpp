// The regexp engine through its C API: pattern syntax, the language's own matching (repeats stop
// where the next element matches, alternatives commit, \b looks at white space), captures, and
// patterns or texts that must not blow up.
#include <gtest/gtest.h>

#include <sqstdstring.h>

#include <cstring>
#include <string>

namespace
{
struct RexDeleter
{
	void operator()(SQRex* pRex) const
	{
		sqstd_rex_free(pRex);
	}
};
using RexPtr = std::unique_ptr<SQRex, RexDeleter>;

RexPtr Compile(const char* szPattern)
{
	const SQChar* szError = nullptr;
	RexPtr pRex(sqstd_rex_compile(szPattern, &szError));
	EXPECT_NE(pRex, nullptr) << szPattern << ": " << (szError ? szError : "");
	return pRex;
}

// The first match as text, or "<none>".
std::string Search(const char* szPattern, const std::string& strText)
{
	RexPtr pRex = Compile(szPattern);
	if (pRex == nullptr)
		return "<bad pattern>";
	const SQChar *pBegin = nullptr, *pEnd = nullptr;
	if (!sqstd_rex_searchrange(pRex.get(), strText.data(), strText.data() + strText.size(), &pBegin, &pEnd))
		return "<none>";
	return std::string(pBegin, pEnd);
}
} // namespace

TEST(StdLibRegexTest, SearchFindsTheLeftmostFirstMatch)
{
	struct Case
	{
		const char* m_szPattern;
		const char* m_szText;
		const char* m_szExpected;
	};
	const Case Cases[] = {
	    {"[a-zA-Z]+", "123 Test;", "Test"},
	    {"\\d+", "abc 4711 x", "4711"},
	    {"a*", "baaa", ""}, // empty match at the start beats a longer one later
	    {"a+", "baaa", "aaa"},
	    {"ba+?", "baaa", "<none>"}, // a '?' after a repeat stands for itself
	    {"a+?", "aa?", "aa?"},
	    {"*a", "*a", "*a"},  // so does a leading '*'
	    {"a|ab", "ab", "a"}, // alternatives are tried in order
	    {"ab|a", "ab", "ab"},
	    {"(a|ab)c", "abc", "<none>"}, // and the first that matches is kept
	    {"x{2,3}", "xxxxx", "xxx"},
	    {"x{2}", "x xx", "xx"},
	    {"x{2,}", "xxxxx", "xxxxx"},
	    {"a.*b", "aXbYb", "aXb"}, // a repeat stops where the next element matches
	    {"a*ab", "aaab", "aab"},
	    {"a{2,4}a", "aaaaa", "aaa"},
	    {"a.*bc", "abbxbc", "<none>"}, // and gives nothing back
	    {".*a?b", "xxab", "<none>"},   // a following optional element does not stop it
	    {"^abc", "xabc", "<none>"},
	    {"abc$", "abcx", "<none>"},
	    {"c$", "abc", "c"},
	    {"\\bcat\\b", "concat cat", "<none>"}, // boundaries are between space and non-space
	    {"o\\b", "foo bar", "o"},
	    {"\\bfoo", " foo", "<none>"},
	    {"\\Bcat", "cat concat", "cat"},
	    {"[^0-9 ]+", "12 ab3", "ab"},
	    {"[\\d_]+", "ab 1_2 c", "1_2"},
	    {"a.c", "a\nc", "a\nc"},
	    {"\\.\\*", "a.*b", ".*"},
	    {"\\t\\n", "x\t\ny", "\t\n"},
	    {"\\s\\S", "a b", " b"},
	    {"\\w+\\W", "hello, world", "hello,"},
	    {"\\a+", "12ab3", "ab"},
	    {"\\A+", "ab12c", "12"},
	    {"\\x+", "zz0fAg", "0fA"},
	    {"\\p+", "ab;:c", ";:"},
	    {"\\l\\u", "aBc", "aB"},
	    {"(?:ab)+", "xababa", "abab"},
	    {"", "abc", ""},
	    {"(a|b)*c", "abbac", "abbac"},
	    {"(a*)*b", "aaab", "aaab"}, // empty loops end instead of spinning
	};
	for (const Case& Item : Cases)
		EXPECT_EQ(Search(Item.m_szPattern, Item.m_szText), Item.m_szExpected)
		    << "pattern " << Item.m_szPattern << " on " << Item.m_szText;
}

TEST(StdLibRegexTest, MatchRequiresTheWholeText)
{
	RexPtr pRex = Compile("[a-z]+\\d?");
	EXPECT_TRUE(sqstd_rex_match(pRex.get(), "abc1"));
	EXPECT_TRUE(sqstd_rex_match(pRex.get(), "abc"));
	EXPECT_FALSE(sqstd_rex_match(pRex.get(), "abc12"));
	EXPECT_FALSE(sqstd_rex_match(pRex.get(), "1abc"));
	RexPtr pAlternation = Compile("a|ab");
	EXPECT_FALSE(sqstd_rex_match(pAlternation.get(), "ab")); // the first alternative that matches is kept
}

TEST(StdLibRegexTest, CapturesNumberGroupsByOpeningParenthesis)
{
	RexPtr pRex = Compile("(\\d+) ([a-zA-Z]+)(\\p)(?:x)?(z)?");
	const char* szText = "stuff 123 Test;";
	const SQChar *pBegin = nullptr, *pEnd = nullptr;
	ASSERT_TRUE(sqstd_rex_search(pRex.get(), szText, &pBegin, &pEnd));
	ASSERT_EQ(sqstd_rex_getsubexpcount(pRex.get()), 5);
	const char* Expected[] = {"123 Test;", "123", "Test", ";"};
	for (SQInteger i = 0; i < 4; ++i)
	{
		SQRexMatch Match;
		ASSERT_TRUE(sqstd_rex_getsubexp(pRex.get(), i, &Match));
		EXPECT_EQ(std::string(Match.begin, static_cast<size_t>(Match.len)), Expected[i]) << "group " << i;
	}
	SQRexMatch Unmatched;
	ASSERT_TRUE(sqstd_rex_getsubexp(pRex.get(), 4, &Unmatched));
	EXPECT_EQ(Unmatched.len, 0);
	EXPECT_FALSE(sqstd_rex_getsubexp(pRex.get(), 5, &Unmatched));
}

TEST(StdLibRegexTest, InvalidPatternsReportAnError)
{
	const char* Patterns[] = {"(ab", "ab)", "[abc", "a**", "a{2", "[a-]", "a{x}", "[z-a]", "[]", "a{1000000000}"};
	for (const char* szPattern : Patterns)
	{
		const SQChar* szError = nullptr;
		SQRex* pRex = sqstd_rex_compile(szPattern, &szError);
		EXPECT_EQ(pRex, nullptr) << szPattern;
		EXPECT_NE(szError, nullptr) << szPattern;
		sqstd_rex_free(pRex);
	}
}

TEST(StdLibRegexTest, HostileInputStaysBounded)
{
	// Deep nesting and long alternations are refused; endless loops and look-ahead chains stop at a bound.
	std::string strDeep(100000, '(');
	const SQChar* szError = nullptr;
	EXPECT_EQ(sqstd_rex_compile(strDeep.c_str(), &szError), nullptr);
	std::string strAlternatives(20000, '|');
	EXPECT_EQ(sqstd_rex_compile(("a" + strAlternatives + "b").c_str(), &szError), nullptr);

	// Nested repeats of empty matches run 0xFFFF passes each: the step budget ends the search.
	RexPtr pTrap = Compile("((a*)*)*b");
	std::string strText(2000, 'x');
	EXPECT_FALSE(sqstd_rex_search(pTrap.get(), strText.c_str(), nullptr, nullptr));
	EXPECT_FALSE(sqstd_rex_match(pTrap.get(), strText.c_str()));
	// Each repeat looks ahead at the next: a long chain of them stays within the depth bound.
	std::string strChain;
	for (int i = 0; i < 20000; ++i)
		strChain += "a+";
	RexPtr pChain = Compile(strChain.c_str());
	EXPECT_FALSE(sqstd_rex_search(pChain.get(), std::string(30000, 'a').c_str(), nullptr, nullptr));
}
