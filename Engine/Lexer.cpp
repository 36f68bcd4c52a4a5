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
			"identifier", "string", "integer", "float", "base", "delete", "TK_EQ", "TK_NE", "TK_LE", "TK_GE",
			"TK_SWITCH", "TK_ARROW", "TK_AND", "TK_OR", "TK_IF", "TK_ELSE", "TK_WHILE", "TK_BREAK", "TK_FOR",
			"TK_DO", "TK_NULL", "TK_FOREACH", "TK_IN", "TK_NEWSLOT", "TK_MODULO", "let", "TK_CLONE",
			"TK_FUNCTION", "TK_RETURN", "TK_TYPEOF", "TK_UMINUS", "TK_PLUSEQ", "TK_MINUSEQ", "TK_CONTINUE",
			"yield", "TK_TRY", "TK_CATCH", "TK_THROW", "TK_SHIFTL", "TK_SHIFTR", "TK_RESUME", "TK_DOUBLE_COLON",
			"TK_CASE", "TK_DEFAULT", "TK_THIS", "TK_PLUSPLUS", "TK_MINUSMINUS", "TK_3WAYSCMP", "TK_USHIFTR",
			"TK_CLASS", "TK_EXTENDS", "", "TK_CONSTRUCTOR", "TK_INSTANCEOF", "TK_VARPARAMS", "TK___LINE__",
			"TK___FILE__", "TK_TRUE", "TK_FALSE", "TK_MULEQ", "TK_DIVEQ", "TK_MODEQ", "TK_ATTR_OPEN",
			"TK_ATTR_CLOSE", "TK_STATIC", "TK_ENUM", "TK_CONST", "TK_RAWCALL", "end"};
		static_assert(sizeof(s_TokenNames) / sizeof(s_TokenNames[0]) == TK_LAST - TK_IDENTIFIER + 1);

		struct tKeyword
		{
			const char* m_szWord;
			int m_iToken;
		};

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
		bool IsDigit(int c) { return c >= '0' && c <= '9'; }
		bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
		bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
		bool IsControl(int c) { return (c >= 0 && c < 32) || c == 127; }
		uint32_t HexValue(int c)
		{
			if (IsDigit(c))
				return c - '0';
			return (c | 0x20) - 'a' + 10;
		}
	}

	CLexer::CLexer(const char* text, size_t length) : m_pText(text), m_uiLeft(text ? length : 0)
	{
		Next();
	}

	const char* CLexer::GetTokenName(int token)
	{
		if (token < TK_IDENTIFIER || token > TK_LAST)
			return nullptr;
		return s_TokenNames[token - TK_IDENTIFIER];
	}

	bool CLexer::Error(const char* format, ...)
	{
		if (!m_bFailed)
		{
			va_list args;
			va_start(args, format);
			vsnprintf(m_szError, sizeof(m_szError), format, args);
			va_end(args);
			m_bFailed = true;
		}
		m_iChar = END_OF_TEXT;
		m_uiLeft = 0;
		return false;
	}

	int CLexer::Fail(const char* message)
	{
		Error("%s", message);
		return TK_ERROR;
	}

	int CLexer::Lex()
	{
		m_iPreviousToken = m_iToken;
		m_iToken = m_bFailed ? TK_ERROR : Scan();
		if (m_bFailed)
			m_iToken = TK_ERROR;
		return m_iToken;
	}

	void CLexer::Next()
	{
		if (m_uiLeft == 0)
		{
			m_iChar = END_OF_TEXT;
			return;
		}
		m_iChar = static_cast<unsigned char>(*m_pText++);
		m_uiLeft--;
		m_iColumn++;
	}

	int CLexer::Scan()
	{
		for (;;)
		{
			int c = m_iChar;
			switch (c)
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
				SkipLine();
				continue;
			case '/':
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
				if (m_iChar != '"')
					return '@';
				return ReadString('"', true);
			case '"':
			case '\'':
				return ReadString(c, false);
			case '.':
				Next();
				if (m_iChar != '.')
					return '.';
				Next();
				if (m_iChar != '.')
					return Fail("invalid token '..'");
				Next();
				return TK_VARPARAMS;
			case '&':
			case '|':
			case ':':
				// "&&", "||", "::"
				Next();
				if (m_iChar != c)
					return c;
				Next();
				return c == '&' ? TK_AND : c == '|' ? TK_OR : TK_DOUBLE_COLON;
			case '*':
			case '%':
				Next();
				if (m_iChar != '=')
					return c;
				Next();
				return c == '*' ? TK_MULEQ : TK_MODEQ;
			case '+':
			case '-':
				Next();
				if (m_iChar == '=')
				{
					Next();
					return c == '+' ? TK_PLUSEQ : TK_MINUSEQ;
				}
				if (m_iChar != c)
					return c;
				Next();
				return c == '+' ? TK_PLUSPLUS : TK_MINUSMINUS;
			}
			if (IsDigit(c))
				return ReadNumber();
			if (IsAlpha(c) || c == '_')
				return ReadIdentifier();
			if (IsControl(c))
				return Fail("unexpected character(control)");
			Next();
			return c;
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
		for (const tKeyword& keyword : s_Keywords)
		{
			if (m_strBuffer == keyword.m_szWord)
				return keyword.m_iToken;
		}
		return TK_IDENTIFIER;
	}

	int CLexer::ReadNumber()
	{
		uint32_t value = 0;
		if (m_iChar == '0')
		{
			Next();
			if (m_iChar == 'x' || m_iChar == 'X')
			{
				Next();
				for (int digits = 1; IsHexDigit(m_iChar); digits++)
				{
					if (digits > 8)
						return Fail("too many digits for an Hex number");
					value = value * 16 + HexValue(m_iChar);
					Next();
				}
				m_uiInteger = value;
				return TK_INTEGER;
			}
			if (IsDigit(m_iChar))
			{
				while (m_iChar >= '0' && m_iChar <= '7')
				{
					value = value * 8 + (m_iChar - '0');
					Next();
				}
				if (IsDigit(m_iChar))
					return Fail("invalid octal number");
				m_uiInteger = value;
				return TK_INTEGER;
			}
			// A lone zero, or the start of a float such as 0.5.
			m_strBuffer.assign(1, '0');
		}
		else
			m_strBuffer.clear();

		while (IsDigit(m_iChar))
		{
			value = value * 10 + (m_iChar - '0');
			m_strBuffer.push_back(static_cast<char>(m_iChar));
			Next();
		}
		bool bFloat = false;
		if (m_iChar == '.')
		{
			bFloat = true;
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
		m_uiInteger = value;
		return TK_INTEGER;
	}

	int CLexer::ReadString(int delimiter, bool bVerbatim)
	{
		m_strBuffer.clear();
		Next(); // the opening quote
		for (;;)
		{
			int c = m_iChar;
			if (c == END_OF_TEXT)
				return Fail("unfinished string");
			if (c == delimiter)
			{
				Next();
				if (!bVerbatim || m_iChar != delimiter)
					break;
				// Two quotes in a row in a verbatim string stand for one.
				m_strBuffer.push_back(static_cast<char>(delimiter));
				Next();
				continue;
			}
			if (c == '\n')
			{
				if (!bVerbatim)
					return Fail("newline in a constant");
				m_iLine++;
				m_strBuffer.push_back('\n');
				m_iColumn = 0;
				Next();
				continue;
			}
			if (c == '\\' && !bVerbatim)
			{
				Next();
				if (!ReadEscape())
					return TK_ERROR;
				continue;
			}
			m_strBuffer.push_back(static_cast<char>(c));
			Next();
		}

		if (delimiter == '"')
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
		char plain;
		switch (m_iChar)
		{
		case END_OF_TEXT:
			return Error("unfinished string");
		case 't': plain = '\t'; break;
		case 'a': plain = '\a'; break;
		case 'b': plain = '\b'; break;
		case 'n': plain = '\n'; break;
		case 'r': plain = '\r'; break;
		case 'v': plain = '\v'; break;
		case 'f': plain = '\f'; break;
		case '0': plain = '\0'; break;
		case '\\': plain = '\\'; break;
		case '"': plain = '"'; break;
		case '\'': plain = '\''; break;
		case 'x':
		case 'u':
		case 'U':
		{
			int kind = m_iChar;
			Next();
			uint32_t value;
			if (!ReadHexEscape(kind == 'x' ? 2 : kind == 'u' ? 4 : 8, value))
				return false;
			if (kind == 'x')
				m_strBuffer.push_back(static_cast<char>(value));
			else
				AppendUTF8(value);
			return true;
		}
		default:
			return Error("unrecognised escaper char");
		}
		m_strBuffer.push_back(plain);
		Next();
		return true;
	}

	bool CLexer::ReadHexEscape(int maxDigits, uint32_t& value)
	{
		if (!IsHexDigit(m_iChar))
			return Error("hexadecimal number expected");
		value = 0;
		for (int i = 0; i < maxDigits && IsHexDigit(m_iChar); i++)
		{
			value = value * 16 + HexValue(m_iChar);
			Next();
		}
		return true;
	}

	void CLexer::AppendUTF8(uint32_t codePoint)
	{
		if (codePoint < 0x80)
			m_strBuffer.push_back(static_cast<char>(codePoint));
		else if (codePoint < 0x800)
		{
			m_strBuffer.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
			m_strBuffer.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
		}
		else if (codePoint < 0x10000)
		{
			m_strBuffer.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
			m_strBuffer.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
			m_strBuffer.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
		}
		else if (codePoint < 0x110000)
		{
			m_strBuffer.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
			m_strBuffer.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
			m_strBuffer.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
			m_strBuffer.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
		}
		// Beyond Unicode there is no UTF-8 form of at most 4 bytes: nothing is stored.
	}
}
