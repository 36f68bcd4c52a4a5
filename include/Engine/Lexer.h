#pragma once

#include <Engine/LogType.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Talvex3D
{
// Token numbers. Single-character tokens are the character's own code; everything from
// TK_IDENTIFIER up is a multi-character token or a keyword.
enum eToken : int
{
	TK_ERROR = -1, // the scan stopped at an error; see CLexer::GetError
	TK_EOF = 0,
	TK_IDENTIFIER = 258,
	TK_STRING_LITERAL,
	TK_INTEGER,
	TK_FLOAT,
	TK_BASE,
	TK_DELETE,
	TK_EQ,
	TK_NE,
	TK_LE,
	TK_GE,
	TK_SWITCH,
	TK_ARROW,
	TK_AND,
	TK_OR,
	TK_IF,
	TK_ELSE,
	TK_WHILE,
	TK_BREAK,
	TK_FOR,
	TK_DO,
	TK_NULL,
	TK_FOREACH,
	TK_IN,
	TK_NEWSLOT,
	TK_MODULO,
	TK_LET,
	TK_CLONE,
	TK_FUNCTION,
	TK_RETURN,
	TK_TYPEOF,
	TK_UMINUS,
	TK_PLUSEQ,
	TK_MINUSEQ,
	TK_CONTINUE,
	TK_YIELD,
	TK_TRY,
	TK_CATCH,
	TK_THROW,
	TK_SHIFTL,
	TK_SHIFTR,
	TK_RESUME,
	TK_DOUBLE_COLON,
	TK_CASE,
	TK_DEFAULT,
	TK_THIS,
	TK_PLUSPLUS,
	TK_MINUSMINUS,
	TK_3WAYSCMP,
	TK_USHIFTR,
	TK_CLASS,
	TK_EXTENDS,
	TK_UNUSED_309,
	TK_CONSTRUCTOR,
	TK_INSTANCEOF,
	TK_VARPARAMS,
	TK___LINE__,
	TK___FILE__,
	TK_TRUE,
	TK_FALSE,
	TK_MULEQ,
	TK_DIVEQ,
	TK_MODEQ,
	TK_ATTR_OPEN,
	TK_ATTR_CLOSE,
	TK_STATIC,
	TK_ENUM,
	TK_CONST,
	TK_RAWCALL,
	TK_END,
	TK_LAST = TK_END,
};

// Turns C-like source text into tokens, one per Lex() call. The text is not copied: it must
// outlive the lexer. A lexical error (or one reported by the caller through Error) stops the
// scan for good: from then on Lex() returns TK_ERROR and GetError() holds the message.
class CLexer
{
  public:
	CLexer(const char* szText, size_t iLength);

	int Lex();

	// Records the message (cut to 511 characters) unless an error is already recorded, and
	// stops the scan. Always returns false so that callers can return its result.
	bool Error(const char* szFormat, ...) TALVEX_PRINTF(2, 3);

	int GetToken() const
	{
		return m_iToken;
	}
	int GetPreviousToken() const
	{
		return m_iPreviousToken;
	}
	// Text of the last identifier or string; a string may hold NUL bytes, hence the length.
	const char* GetString() const
	{
		return m_strBuffer.c_str();
	}
	size_t GetStringLength() const
	{
		return m_strBuffer.size();
	}
	uint32_t GetInteger() const
	{
		return m_uiInteger;
	}
	float GetFloat() const
	{
		return m_fFloat;
	}
	int GetLine() const
	{
		return m_iLine;
	}
	int GetColumn() const
	{
		return m_iColumn;
	}
	bool HasError() const
	{
		return m_bFailed;
	}
	const char* GetError() const
	{
		return m_szError;
	}

	// Name of a token from TK_IDENTIFIER to TK_LAST ("" for the unnamed 309), else null.
	static const char* GetTokenName(int iToken);

  private:
	static constexpr int END_OF_TEXT = -1;

	int Fail(const char* szMessage);
	void Next();
	int Scan();
	void SkipLine();
	bool SkipBlockComment();
	int ReadIdentifier();
	int ReadNumber();
	int ReadString(int iDelimiter, bool bVerbatim);
	bool ReadEscape();
	bool ReadHexEscape(int iMaxDigits, uint32_t& uiValue);
	void AppendUTF8(uint32_t uiCodePoint);

	const char* m_pText;
	size_t m_uiLeft;
	int m_iChar = END_OF_TEXT;
	int m_iLine = 1;
	int m_iColumn = 0;
	int m_iToken = TK_EOF;
	int m_iPreviousToken = TK_EOF;
	std::string m_strBuffer;
	uint32_t m_uiInteger = 0;
	float m_fFloat = 0.0f;
	bool m_bFailed = false;
	char m_szError[512] = {};
};
} // namespace Talvex3D
