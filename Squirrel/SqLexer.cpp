/*
 * Turns the characters delivered one at a time by a read callback into the tokens the parser asks
 * for. The lexer looks ahead by exactly one character, held in m_iChar, and a character value of 0
 * means the source has ended. Each call to Lex skips blanks and comments and leaves the token kind
 * in m_iToken. Its payload goes to m_strValue for identifiers and strings, m_iValue for integers
 * and character literals, and m_fValue for floats. On bad input the methods record the reason in
 * m_eError and return false instead of throwing.
 */
#include "SqLexer.h"

#include <cstring>
#include <unordered_map>

namespace
{
// Built on first use as a function-local static and shared by keyword lookup in Lex and by
// TokenText; matching is exact and case-sensitive.
const std::unordered_map<std::string, int>& Keywords()
{
	static const std::unordered_map<std::string, int> s_Keywords = {
	    {"while", TK_WHILE},
	    {"do", TK_DO},
	    {"if", TK_IF},
	    {"else", TK_ELSE},
	    {"break", TK_BREAK},
	    {"continue", TK_CONTINUE},
	    {"return", TK_RETURN},
	    {"null", TK_NULL},
	    {"function", TK_FUNCTION},
	    {"local", TK_LOCAL},
	    {"for", TK_FOR},
	    {"foreach", TK_FOREACH},
	    {"in", TK_IN},
	    {"typeof", TK_TYPEOF},
	    {"base", TK_BASE},
	    {"delete", TK_DELETE},
	    {"try", TK_TRY},
	    {"catch", TK_CATCH},
	    {"throw", TK_THROW},
	    {"clone", TK_CLONE},
	    {"yield", TK_YIELD},
	    {"resume", TK_RESUME},
	    {"switch", TK_SWITCH},
	    {"case", TK_CASE},
	    {"default", TK_DEFAULT},
	    {"this", TK_THIS},
	    {"class", TK_CLASS},
	    {"extends", TK_EXTENDS},
	    {"constructor", TK_CONSTRUCTOR},
	    {"instanceof", TK_INSTANCEOF},
	    {"true", TK_TRUE},
	    {"false", TK_FALSE},
	    {"static", TK_STATIC},
	    {"enum", TK_ENUM},
	    {"const", TK_CONST},
	    {"__LINE__", TK___LINE__},
	    {"__FILE__", TK___FILE__},
	};
	return s_Keywords;
}

// Returns -1 for anything that is not a hex digit, which the string and number readers use as
// their stop test.
int HexDigit(SQInteger c)
{
	if (c >= '0' && c <= '9')
		return (int)(c - '0');
	if (c >= 'a' && c <= 'f')
		return (int)(c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return (int)(c - 'A' + 10);
	return -1;
}

// Encodes one code point as 1 to 4 UTF-8 bytes chosen by its range. For example 0xE9 is below
// 0x800, so it becomes 0xC3 followed by 0xA9.
void AppendUtf8(std::string& out, uint32_t cp)
{
	if (cp < 0x80)
		out += (char)cp;
	else if (cp < 0x800)
	{
		out += (char)(0xC0 | (cp >> 6));
		out += (char)(0x80 | (cp & 0x3F));
	}
	else if (cp < 0x10000)
	{
		out += (char)(0xE0 | (cp >> 12));
		out += (char)(0x80 | ((cp >> 6) & 0x3F));
		out += (char)(0x80 | (cp & 0x3F));
	}
	else
	{
		out += (char)(0xF0 | (cp >> 18));
		out += (char)(0x80 | ((cp >> 12) & 0x3F));
		out += (char)(0x80 | ((cp >> 6) & 0x3F));
		out += (char)(0x80 | (cp & 0x3F));
	}
}
} // namespace

// The line count goes up when the character being left is a newline, so the newline itself still
// counts as part of the line it ends.
void CSqLexer::Advance()
{
	if (m_iChar == '\n')
		m_iLine++;
	m_iChar = m_pRead(m_pUser);
	m_iColumn++;
}

// Returns false so that a failing reader can write `return Fail(...)` in one step.
bool CSqLexer::Fail(ESqCompileError eError)
{
	m_eError = eError;
	return false;
}

// A single-character token is written into a static buffer that the next such call overwrites. Any
// other kind is looked up in the keyword table by a linear scan, and failing that it gets a
// generic name.
const char* CSqLexer::TokenText(int iToken)
{
	static char s_Single[2];
	if (iToken > 0 && iToken < 256)
	{
		s_Single[0] = (char)iToken;
		s_Single[1] = 0;
		return s_Single;
	}
	for (auto& k : Keywords())
		if (k.second == iToken)
			return k.first.c_str();
	switch (iToken)
	{
	case TK_IDENTIFIER:
		return "IDENTIFIER";
	case TK_STRING:
		return "STRING_LITERAL";
	case TK_INTEGER:
		return "INTEGER";
	case TK_FLOAT:
		return "FLOAT";
	case TK_EOF:
		return "end of file";
	default:
		return "operator";
	}
}

bool CSqLexer::SkipBlockComment()
{
	Advance();
	for (;;)
	{
		if (m_iChar == 0)
			return Fail(ESqCompileError::COMMENT_UNFINISHED);
		if (m_iChar == '*')
		{
			Advance();
			if (m_iChar == '/')
			{
				Advance();
				return true;
			}
			continue;
		}
		Advance();
	}
}

bool CSqLexer::Lex()
{
	// If a newline is skipped before the next token, the saved previous token is replaced by '\n',
	// which lets the parser tell that a line break came before the current token.
	m_iPrevToken = m_iToken;
	for (;;)
	{
		SQInteger c = m_iChar;
		switch (c)
		{
		case 0:
			m_iToken = TK_EOF;
			return true;
		case '\n':
			m_iPrevToken = '\n';
			m_iColumn = 1;
			Advance();
			continue;
		case ' ':
		case '\t':
		case '\r':
			Advance();
			continue;
		case '#':
			while (m_iChar != '\n' && m_iChar != 0)
				Advance();
			continue;
		case '/':
			Advance();
			if (m_iChar == '*')
			{
				if (!SkipBlockComment())
					return false;
				continue;
			}
			if (m_iChar == '/')
			{
				while (m_iChar != '\n' && m_iChar != 0)
					Advance();
				continue;
			}
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_DIVEQ;
				return true;
			}
			if (m_iChar == '>')
			{
				Advance();
				m_iToken = TK_ATTR_CLOSE;
				return true;
			}
			m_iToken = '/';
			return true;
		case '=':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_EQ;
			}
			else
				m_iToken = '=';
			return true;
		// Within "<", "<=>" is taken before "<=", and "<-", "<<" and "</" are separate tokens.
		case '<':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				if (m_iChar == '>')
				{
					Advance();
					m_iToken = TK_CMP3;
				}
				else
					m_iToken = TK_LE;
			}
			else if (m_iChar == '-')
			{
				Advance();
				m_iToken = TK_NEWSLOT;
			}
			else if (m_iChar == '<')
			{
				Advance();
				m_iToken = TK_SHL;
			}
			else if (m_iChar == '/')
			{
				Advance();
				m_iToken = TK_ATTR_OPEN;
			}
			else
				m_iToken = '<';
			return true;
		case '>':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_GE;
			}
			else if (m_iChar == '>')
			{
				Advance();
				if (m_iChar == '>')
				{
					Advance();
					m_iToken = TK_USHR;
				}
				else
					m_iToken = TK_SHR;
			}
			else
				m_iToken = '>';
			return true;
		case '!':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_NE;
			}
			else
				m_iToken = '!';
			return true;
		case '@':
			Advance();
			// Only '@' followed directly by a double quote starts a verbatim string; otherwise '@'
			// is a token by itself.
			if (m_iChar == '"')
				return ReadString('"', true);
			m_iToken = '@';
			return true;
		case '"':
		case '\'':
			return ReadString((int)c, false);
		case '{':
		case '}':
		case '(':
		case ')':
		case '[':
		case ']':
		case ';':
		case ',':
		case '?':
		case '^':
		case '~':
			Advance();
			m_iToken = (int)c;
			return true;
		// Two dots are an error, while one dot or three dots are valid tokens.
		case '.':
			Advance();
			if (m_iChar != '.')
			{
				m_iToken = '.';
				return true;
			}
			Advance();
			if (m_iChar != '.')
				return Fail(ESqCompileError::DOUBLE_DOT);
			Advance();
			m_iToken = TK_VARPARAMS;
			return true;
		case '&':
			Advance();
			if (m_iChar == '&')
			{
				Advance();
				m_iToken = TK_AND;
			}
			else
				m_iToken = '&';
			return true;
		case '|':
			Advance();
			if (m_iChar == '|')
			{
				Advance();
				m_iToken = TK_OR;
			}
			else
				m_iToken = '|';
			return true;
		case ':':
			Advance();
			if (m_iChar == ':')
			{
				Advance();
				m_iToken = TK_DOUBLECOLON;
			}
			else
				m_iToken = ':';
			return true;
		case '*':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_MULEQ;
			}
			else
				m_iToken = '*';
			return true;
		case '%':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_MODEQ;
			}
			else
				m_iToken = '%';
			return true;
		case '-':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_MINUSEQ;
			}
			else if (m_iChar == '-')
			{
				Advance();
				m_iToken = TK_DEC;
			}
			else
				m_iToken = '-';
			return true;
		case '+':
			Advance();
			if (m_iChar == '=')
			{
				Advance();
				m_iToken = TK_PLUSEQ;
			}
			else if (m_iChar == '+')
			{
				Advance();
				m_iToken = TK_INC;
			}
			else
				m_iToken = '+';
			return true;
		default:
			if (c >= '0' && c <= '9')
				return ReadNumber();
			// Identifiers use ASCII letters, digits and underscores only, and a keyword is
			// recognised only after the whole word has been read.
			if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
			{
				m_strValue.clear();
				while (m_iChar == '_' || (m_iChar >= 'a' && m_iChar <= 'z') || (m_iChar >= 'A' && m_iChar <= 'Z') ||
				       (m_iChar >= '0' && m_iChar <= '9'))
				{
					m_strValue += (char)m_iChar;
					Advance();
				}
				auto it = Keywords().find(m_strValue);
				m_iToken = it == Keywords().end() ? TK_IDENTIFIER : it->second;
				return true;
			}
			// A character value above 255 is refused here. A negative one is masked into 128 to
			// 255, so for example -61 becomes 195 and is returned as a token by itself.
			if (c > 255)
				return Fail(ESqCompileError::INVALID_CHARACTER);
			c &= 0xFF;
			if (c < ' ' || c == 127)
				return Fail(ESqCompileError::CONTROL_CHARACTER);
			// any other character is a token of its own, which no rule of the grammar takes
			Advance();
			m_iToken = (int)c;
			return true;
		}
	}
}

// Entered with m_iChar on the opening delimiter. Running out of input right after the opening
// quote is reported as STRING_CUT rather than STRING_UNFINISHED.
bool CSqLexer::ReadString(int iDelim, bool bVerbatim)
{
	Advance();
	m_strValue.clear();
	if (m_iChar == 0) // the source ends right after the opening quote
		return Fail(ESqCompileError::STRING_CUT);
	for (;;)
	{
		if (m_iChar == 0)
			return Fail(ESqCompileError::STRING_UNFINISHED);
		if (m_iChar > 255 || m_iChar < 0)
			return Fail(ESqCompileError::INVALID_CHARACTER);
		if (m_iChar == '\n' && !bVerbatim)
			return Fail(ESqCompileError::STRING_NEWLINE);
		if (m_iChar == iDelim)
		{
			Advance();
			// Inside a verbatim string, a doubled delimiter stands for one literal quote, so
			// @"a""b" yields a"b. Newlines are also allowed only in verbatim strings.
			if (bVerbatim && m_iChar == iDelim)
			{
				m_strValue += (char)iDelim;
				Advance();
				continue;
			}
			break;
		}
		if (m_iChar == '\\' && !bVerbatim)
		{
			Advance();
			switch (m_iChar)
			{
			case 'x':
			case 'u':
			case 'U': {
				int iMax = m_iChar == 'x' ? 2 : 8;
				bool bHex = m_iChar == 'x';
				Advance();
				if (HexDigit(m_iChar) < 0)
					return Fail(ESqCompileError::HEX_DIGIT_EXPECTED);
				uint32_t v = 0;
				for (int i = 0; i < iMax && HexDigit(m_iChar) >= 0; i++)
				{
					v = v * 16 + (uint32_t)HexDigit(m_iChar);
					Advance();
				}
				if (bHex)
					m_strValue += (char)v;
				else if (v <= 0x10FFFF) // past the last code point nothing is written
					AppendUtf8(m_strValue, v);
				continue;
			}
			case 't':
				m_strValue += '\t';
				break;
			case 'a':
				m_strValue += '\a';
				break;
			case 'b':
				m_strValue += '\b';
				break;
			case 'n':
				m_strValue += '\n';
				break;
			case 'r':
				m_strValue += '\r';
				break;
			case 'v':
				m_strValue += '\v';
				break;
			case 'f':
				m_strValue += '\f';
				break;
			case '0':
				m_strValue += '\0';
				break;
			case '\\':
				m_strValue += '\\';
				break;
			case '"':
				m_strValue += '"';
				break;
			case '\'':
				m_strValue += '\'';
				break;
			default:
				return Fail(ESqCompileError::ESCAPE_UNKNOWN);
			}
			Advance();
			continue;
		}
		m_strValue += (char)m_iChar;
		Advance();
	}
	if (iDelim == '\'')
	{
		if (m_strValue.empty())
			return Fail(ESqCompileError::CHAR_EMPTY);
		if (m_strValue.size() > 1)
			return Fail(ESqCompileError::CHAR_TOO_LONG);
		m_iToken = TK_INTEGER;
		m_iValue = (SQInteger)(signed char)m_strValue[0];
		return true;
	}
	m_iToken = TK_STRING;
	return true;
}

// Number literals are read the permissive way scripts already rely on: a decimal literal takes
// every following digit, '.' and exponent and converts the longest valid prefix ("1.2.3" is 1.2),
// "0x" alone is 0, "09" is decimal, and integers wrap rather than fail.
bool CSqLexer::ReadNumber()
{
	auto isDigit = [](SQInteger c) { return c >= '0' && c <= '9'; };
	uint64_t v = 0;
	SQInteger first = m_iChar;
	Advance();
	if (first == '0' && (m_iChar == 'x' || m_iChar == 'X'))
	{
		Advance();
		int iDigits = 0;
		for (; HexDigit(m_iChar) >= 0; iDigits++, Advance())
			v = v * 16 + (uint64_t)HexDigit(m_iChar);
		// The length limit counts every hex digit including leading zeros, so for an 8-byte
		// SQInteger, 17 digits fail even when the value would fit.
		if (iDigits > (int)sizeof(SQInteger) * 2)
			return Fail(ESqCompileError::HEX_TOO_LONG);
		m_iToken = TK_INTEGER;
		m_iValue = (SQInteger)v;
		return true;
	}
	// A leading 0 followed by 0 to 7 is octal, so "017" is 15. A following 8 or 9 makes it
	// OCTAL_INVALID, as in "018", but "09" never enters this branch because its second digit is
	// not octal.
	if (first == '0' && m_iChar >= '0' && m_iChar <= '7')
	{
		for (; m_iChar >= '0' && m_iChar <= '7'; Advance())
			v = v * 8 + (uint64_t)(m_iChar - '0');
		if (isDigit(m_iChar))
			return Fail(ESqCompileError::OCTAL_INVALID);
		m_iToken = TK_INTEGER;
		m_iValue = (SQInteger)v;
		return true;
	}
	std::string digits(1, (char)first);
	bool bFloat = false;
	// The dot and the digit after an exponent sign are both appended at the bottom of the loop.
	// "1e5" collects "1e5", and "1.x" stops after the dot, giving the float 1.0 followed by an
	// identifier.
	while (m_iChar == '.' || isDigit(m_iChar) || m_iChar == 'e' || m_iChar == 'E')
	{
		if (m_iChar == '.')
			bFloat = true;
		else if (m_iChar == 'e' || m_iChar == 'E')
		{
			bFloat = true;
			digits += (char)m_iChar;
			Advance();
			if (m_iChar == '+' || m_iChar == '-')
			{
				digits += (char)m_iChar;
				Advance();
			}
			if (!isDigit(m_iChar))
				return Fail(ESqCompileError::EXPONENT_EXPECTED);
		}
		digits += (char)m_iChar;
		Advance();
	}
	if (bFloat)
	{
		m_iToken = TK_FLOAT;
		// strtod converts only the longest prefix it accepts, so the rest of a string such as
		// "1.2.3" is ignored.
		m_fValue = (SQFloat)strtod(digits.c_str(), nullptr);
		return true;
	}
	// The value is accumulated in uint64_t and wraps modulo 2^64 before being cast to SQInteger,
	// so overlong literals never fail here.
	for (char d : digits)
		v = v * 10 + (uint64_t)(d - '0');
	m_iToken = TK_INTEGER;
	m_iValue = (SQInteger)v;
	return true;
}
