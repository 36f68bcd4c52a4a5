/*
 * Turns script source into tokens one at a time. Lex calls Scan, which dispatches on the single
 * character of lookahead that Next keeps in m_iChar; Next and the newline cases track line and
 * column. Names, strings and number text are collected in m_strBuffer, with values in m_uiInteger
 * and m_fFloat. The first error is kept in m_szError and moves the input to its end, so every
 * later Lex returns TK_ERROR.
 */
#include <Engine/Lexer.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Talvex3D
{
namespace
{
// Indexed by token - TK_IDENTIFIER.
const char* const s_TokenNames[] = {
    "identifier",    "string",     "integer",    "float",          "base",          "delete",       "TK_EQ",
    "TK_NE",         "TK_LE",      "TK_GE",      "TK_SWITCH",      "TK_ARROW",      "TK_AND",       "TK_OR",
    "TK_IF",         "TK_ELSE",    "TK_WHILE",   "TK_BREAK",       "TK_FOR",        "TK_DO",        "TK_NULL",
    "TK_FOREACH",    "TK_IN",      "TK_NEWSLOT", "TK_MODULO",      "let",           "TK_CLONE",     "TK_FUNCTION",
    "TK_RETURN",     "TK_TYPEOF",  "TK_UMINUS",  "TK_PLUSEQ",      "TK_MINUSEQ",    "TK_CONTINUE",  "yield",
    "TK_TRY",        "TK_CATCH",   "TK_THROW",   "TK_SHIFTL",      "TK_SHIFTR",     "TK_RESUME",    "TK_DOUBLE_COLON",
    "TK_CASE",       "TK_DEFAULT", "TK_THIS",    "TK_PLUSPLUS",    "TK_MINUSMINUS", "TK_3WAYSCMP",  "TK_USHIFTR",
    "TK_CLASS",      "TK_EXTENDS", "",           "TK_CONSTRUCTOR", "TK_INSTANCEOF", "TK_VARPARAMS", "TK___LINE__",
    "TK___FILE__",   "TK_TRUE",    "TK_FALSE",   "TK_MULEQ",       "TK_DIVEQ",      "TK_MODEQ",     "TK_ATTR_OPEN",
    "TK_ATTR_CLOSE", "TK_STATIC",  "TK_ENUM",    "TK_CONST",       "TK_RAWCALL",    "end"};
// A token added to the enumeration without a name here fails to compile.
static_assert(sizeof(s_TokenNames) / sizeof(s_TokenNames[0]) == TK_LAST - TK_IDENTIFIER + 1);

struct tKeyword
{
	const char* m_szWord;
	int m_iToken;
};

// Searched in order by ReadIdentifier with exact, case-sensitive comparison.
const tKeyword s_Keywords[] = {
    {"base", TK_BASE},
    {"delete", TK_DELETE},
    {"switch", TK_SWITCH},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"while", TK_WHILE},
    {"break", TK_BREAK},
    {"for", TK_FOR},
    {"do", TK_DO},
    {"null", TK_NULL},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"let", TK_LET},
    {"clone", TK_CLONE},
    {"function", TK_FUNCTION},
    {"return", TK_RETURN},
    {"typeof", TK_TYPEOF},
    {"continue", TK_CONTINUE},
    {"yield", TK_YIELD},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"resume", TK_RESUME},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"__LINE__", TK___LINE__},
    {"__FILE__", TK___FILE__},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
    {"rawcall", TK_RAWCALL},
    {"end", TK_END},
};

// ASCII classes, independent of the locale and safe for every byte value.
bool IsDigit(int iChar)
{
	return iChar >= '0' && iChar <= '9';
}
bool IsAlpha(int iChar)
{
	return (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z');
}
bool IsHexDigit(int iChar)
{
	return IsDigit(iChar) || (iChar >= 'a' && iChar <= 'f') || (iChar >= 'A' && iChar <= 'F');
}
bool IsControl(int iChar)
{
	return (iChar >= 0 && iChar < 32) || iChar == 127;
}
// Expects a hex digit; OR-ing 0x20 turns 'A'-'F' into 'a'-'f', so 'B' gives 11.
uint32_t HexValue(int iChar)
{
	if (IsDigit(iChar))
		return iChar - '0';
	return (iChar | 0x20) - 'a' + 10;
}
} // namespace

// A null text is read as empty; the first Next loads the first character, so Scan always has one
// character of lookahead.
CLexer::CLexer(const char* szText, size_t iLength) : m_pText(szText), m_uiLeft(szText ? iLength : 0)
{
	Next();
}

const char* CLexer::GetTokenName(int iToken)
{
	// Null for values outside the named range, which includes single-character tokens such as '+'.
	if (iToken < TK_IDENTIFIER || iToken > TK_LAST)
		return nullptr;
	return s_TokenNames[iToken - TK_IDENTIFIER];
}

bool CLexer::Error(const char* szFormat, ...)
{
	// Only the first message is kept; later errors just stop the scan again.
	if (!m_bFailed)
	{
		va_list Args;
		va_start(Args, szFormat);
		vsnprintf(m_szError, sizeof(m_szError), szFormat, Args);
		va_end(Args);
		m_bFailed = true;
	}
	// Moving to the end makes Scan return TK_EOF from now on, which Lex turns into TK_ERROR.
	m_iChar = END_OF_TEXT;
	m_uiLeft = 0;
	return false;
}

int CLexer::Fail(const char* szMessage)
{
	Error("%s", szMessage);
	return TK_ERROR;
}

int CLexer::Lex()
{
	m_iPreviousToken = m_iToken;
	// After an error the scan stays at its end; every later call reports the error again.
	int iToken = Scan();
	m_iToken = m_bFailed ? TK_ERROR : iToken;
	return m_iToken;
}

void CLexer::Next()
{
	if (m_uiLeft == 0)
	{
		m_iChar = END_OF_TEXT;
		return;
	}
	// Widened through unsigned char, so real bytes give 0 to 255.
	m_iChar = static_cast<unsigned char>(*m_pText++);
	m_uiLeft--;
	// Counts characters consumed on the line; a newline resets it to 0, so a line's first
	// character is column 1.
	m_iColumn++;
}

int CLexer::Scan()
{
	for (;;)
	{
		int iFirst = m_iChar;
		switch (iFirst)
		{
		case END_OF_TEXT:
			return TK_EOF;
		case ' ':
		case '\t':
		case '\r':
			Next();
			continue;
		case '\n':
			m_iLine++;
			m_iColumn = 0;
			Next();
			continue;
		case '#':
			// '#' comments to the end of the line like "//"; the newline is left for the next
			// pass, which counts it.
			SkipLine();
			continue;
		case '/':
			// The '/' is consumed before the check, so a lone '/' returns with the following
			// character already loaded.
			Next();
			switch (m_iChar)
			{
			case '*':
				if (!SkipBlockComment())
					return TK_ERROR;
				continue;
			case '/':
				SkipLine();
				continue;
			case '=':
				Next();
				return TK_DIVEQ;
			case '>':
				Next();
				return TK_ATTR_CLOSE;
			}
			return '/';
		case '=':
			Next();
			if (m_iChar != '=')
				return '=';
			Next();
			return TK_EQ;
		case '<':
			Next();
			// The longest match wins: "<=>" is one TK_3WAYSCMP, not TK_LE and '>'.
			switch (m_iChar)
			{
			case '=':
				Next();
				if (m_iChar != '>')
					return TK_LE;
				Next();
				return TK_3WAYSCMP;
			case '-':
				Next();
				return TK_NEWSLOT;
			case '<':
				Next();
				return TK_SHIFTL;
			case '/':
				Next();
				return TK_ATTR_OPEN;
			}
			return '<';
		case '>':
			Next();
			if (m_iChar == '=')
			{
				Next();
				return TK_GE;
			}
			// Read greedily, so ">>>=" gives TK_USHIFTR followed by '='.
			if (m_iChar != '>')
				return '>';
			Next();
			if (m_iChar != '>')
				return TK_SHIFTR;
			Next();
			return TK_USHIFTR;
		case '!':
			Next();
			if (m_iChar != '=')
				return '!';
			Next();
			return TK_NE;
		case '@':
			Next();
			// Only '@' directly followed by '"' starts a verbatim string; ReadString consumes that
			// quote.
			if (m_iChar != '"')
				return '@';
			return ReadString('"', true);
		case '"':
		case '\'':
			return ReadString(iFirst, false);
		case '.':
			Next();
			if (m_iChar != '.')
				return '.';
			Next();
			// One dot is '.', three are TK_VARPARAMS, and two fail.
			if (m_iChar != '.')
				return Fail("invalid token '..'");
			Next();
			return TK_VARPARAMS;
		case '&':
		case '|':
		case ':':
			// "&&", "||", "::"
			Next();
			// A doubled '&', '|' or ':' is one token; a single one is returned as itself.
			if (m_iChar != iFirst)
				return iFirst;
			Next();
			return iFirst == '&' ? TK_AND : iFirst == '|' ? TK_OR : TK_DOUBLE_COLON;
		case '*':
		case '%':
			Next();
			if (m_iChar != '=')
				return iFirst;
			Next();
			return iFirst == '*' ? TK_MULEQ : TK_MODEQ;
		case '+':
		case '-':
			Next();
			if (m_iChar == '=')
			{
				Next();
				return iFirst == '+' ? TK_PLUSEQ : TK_MINUSEQ;
			}
			// "+=" is checked before "++", so "+++" gives TK_PLUSPLUS and then '+'.
			if (m_iChar != iFirst)
				return iFirst;
			Next();
			return iFirst == '+' ? TK_PLUSPLUS : TK_MINUSMINUS;
		}
		if (IsDigit(iFirst))
			return ReadNumber();
		if (IsAlpha(iFirst) || iFirst == '_')
			return ReadIdentifier();
		// Control characters other than the white space handled above are rejected.
		if (IsControl(iFirst))
			return Fail("unexpected character(control)");
		// Any other byte, 128 and above included, is a token of its own value.
		Next();
		return iFirst;
	}
}

void CLexer::SkipLine()
{
	while (m_iChar != '\n' && m_iChar != END_OF_TEXT)
		Next();
}

bool CLexer::SkipBlockComment()
{
	Next(); // the '*' of the opening
	for (;;)
	{
		switch (m_iChar)
		{
		case END_OF_TEXT:
			return Error("missing \"*/\" in comment");
		case '*':
			Next();
			if (m_iChar == '/')
			{
				Next();
				return true;
			}
			continue; // the current character may be the '*' of the closing
		case '\n':
			m_iLine++;
			m_iColumn = 0;
			break;
		}
		Next();
	}
}

int CLexer::ReadIdentifier()
{
	m_strBuffer.clear();
	while (IsAlpha(m_iChar) || IsDigit(m_iChar) || m_iChar == '_')
	{
		m_strBuffer.push_back(static_cast<char>(m_iChar));
		Next();
	}
	for (const tKeyword& Keyword : s_Keywords)
	{
		// The whole word is collected before comparing, so "iffy" stays an identifier.
		if (m_strBuffer == Keyword.m_szWord)
			return Keyword.m_iToken;
	}
	return TK_IDENTIFIER;
}

int CLexer::ReadNumber()
{
	uint32_t uiValue = 0;
	if (m_iChar == '0')
	{
		Next();
		if (m_iChar == 'x' || m_iChar == 'X')
		{
			Next();
			for (int iDigits = 1; IsHexDigit(m_iChar); iDigits++)
			{
				// At most 8 hex digits, which is all a uint32_t holds; a ninth fails.
				if (iDigits > 8)
					return Fail("too many digits for an Hex number");
				uiValue = uiValue * 16 + HexValue(m_iChar);
				Next();
			}
			m_uiInteger = uiValue;
			return TK_INTEGER;
		}
		// A 0 followed by a digit is octal: "017" gives 15, while "019" fails because the 9 is
		// left over.
		if (IsDigit(m_iChar))
		{
			while (m_iChar >= '0' && m_iChar <= '7')
			{
				uiValue = uiValue * 8 + (m_iChar - '0');
				Next();
			}
			if (IsDigit(m_iChar))
				return Fail("invalid octal number");
			m_uiInteger = uiValue;
			return TK_INTEGER;
		}
		// A lone zero, or the start of a float such as 0.5.
		m_strBuffer.assign(1, '0');
	}
	else
		m_strBuffer.clear();

	// Digits go into uiValue and also into the text strtof reads if a '.' or exponent follows.
	while (IsDigit(m_iChar))
	{
		uiValue = uiValue * 10 + (m_iChar - '0');
		m_strBuffer.push_back(static_cast<char>(m_iChar));
		Next();
	}
	bool bFloat = false;
	if (m_iChar == '.')
	{
		bFloat = true;
		// The do-while keeps the '.' even without digits after it, so "1." is a float.
		do
		{
			m_strBuffer.push_back(static_cast<char>(m_iChar));
			Next();
		} while (IsDigit(m_iChar));
	}
	if (m_iChar == 'e' || m_iChar == 'E')
	{
		bFloat = true;
		m_strBuffer.push_back(static_cast<char>(m_iChar));
		Next();
		if (m_iChar == '+' || m_iChar == '-')
		{
			m_strBuffer.push_back(static_cast<char>(m_iChar));
			Next();
		}
		// An exponent mark needs at least one digit: "1e" and "1e+" fail.
		if (!IsDigit(m_iChar))
			return Fail("exponent expected");
		while (IsDigit(m_iChar))
		{
			m_strBuffer.push_back(static_cast<char>(m_iChar));
			Next();
		}
	}
	if (bFloat)
	{
		m_fFloat = strtof(m_strBuffer.c_str(), nullptr);
		return TK_FLOAT;
	}
	m_uiInteger = uiValue;
	return TK_INTEGER;
}

int CLexer::ReadString(int iDelimiter, bool bVerbatim)
{
	m_strBuffer.clear();
	Next(); // the opening quote
	for (;;)
	{
		int iCurrent = m_iChar;
		if (iCurrent == END_OF_TEXT)
			return Fail("unfinished string");
		if (iCurrent == iDelimiter)
		{
			Next();
			if (!bVerbatim || m_iChar != iDelimiter)
				break;
			// Two quotes in a row in a verbatim string stand for one.
			m_strBuffer.push_back(static_cast<char>(iDelimiter));
			Next();
			continue;
		}
		if (iCurrent == '\n')
		{
			// Ordinary strings cannot span lines; verbatim ones keep the newline and count the
			// line.
			if (!bVerbatim)
				return Fail("newline in a constant");
			m_iLine++;
			m_strBuffer.push_back('\n');
			m_iColumn = 0;
			Next();
			continue;
		}
		if (iCurrent == '\\' && !bVerbatim)
		{
			Next();
			if (!ReadEscape())
				return TK_ERROR;
			continue;
		}
		m_strBuffer.push_back(static_cast<char>(iCurrent));
		Next();
	}

	// Double quotes give a string in m_strBuffer; single quotes give a character constant.
	if (iDelimiter == '"')
		return TK_STRING_LITERAL;
	if (m_strBuffer.empty())
		return Fail("empty constant");
	if (m_strBuffer.size() > 1)
		return Fail("constant too long");
	m_uiInteger = static_cast<unsigned char>(m_strBuffer[0]);
	return TK_INTEGER;
}

bool CLexer::ReadEscape()
{
	static const char s_Escapes[][2] = {{'t', '\t'}, {'a', '\a'}, {'b', '\b'},  {'n', '\n'}, {'r', '\r'}, {'v', '\v'},
	                                    {'f', '\f'}, {'0', '\0'}, {'\\', '\\'}, {'"', '"'},  {'\'', '\''}};
	if (m_iChar == END_OF_TEXT)
		return Error("unfinished string");
	for (const char* pEscape : s_Escapes)
	{
		if (m_iChar == pEscape[0])
		{
			m_strBuffer.push_back(pEscape[1]);
			Next();
			return true;
		}
	}
	int iKind = m_iChar;
	if (iKind != 'x' && iKind != 'u' && iKind != 'U')
		return Error("unrecognised escaper char");
	Next();
	uint32_t uiValue;
	if (!ReadHexEscape(iKind == 'x' ? 2 : iKind == 'u' ? 4 : 8, uiValue))
		return false;
	if (iKind == 'x')
		m_strBuffer.push_back(static_cast<char>(uiValue));
	else
		AppendUTF8(uiValue);
	return true;
}

bool CLexer::ReadHexEscape(int iMaxDigits, uint32_t& uiValue)
{
	if (!IsHexDigit(m_iChar))
		return Error("hexadecimal number expected");
	uiValue = 0;
	// Stops at the limit or at the first non-hex character: "\x41B" gives 'A' and then 'B'.
	for (int i = 0; i < iMaxDigits && IsHexDigit(m_iChar); i++)
	{
		uiValue = uiValue * 16 + HexValue(m_iChar);
		Next();
	}
	return true;
}

void CLexer::AppendUTF8(uint32_t uiCodePoint)
{
	// One to four bytes by range: 0xE9 gives C3 A9, 0x20AC gives E2 82 AC.
	if (uiCodePoint < 0x80)
		m_strBuffer.push_back(static_cast<char>(uiCodePoint));
	else if (uiCodePoint < 0x800)
	{
		m_strBuffer.push_back(static_cast<char>(0xC0 | (uiCodePoint >> 6)));
		m_strBuffer.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
	}
	else if (uiCodePoint < 0x10000)
	{
		m_strBuffer.push_back(static_cast<char>(0xE0 | (uiCodePoint >> 12)));
		m_strBuffer.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 6) & 0x3F)));
		m_strBuffer.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
	}
	else if (uiCodePoint < 0x110000)
	{
		m_strBuffer.push_back(static_cast<char>(0xF0 | (uiCodePoint >> 18)));
		m_strBuffer.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 12) & 0x3F)));
		m_strBuffer.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 6) & 0x3F)));
		m_strBuffer.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
	}
	// Beyond Unicode there is no UTF-8 form of at most 4 bytes: nothing is stored.
}
} // namespace Talvex3D
