// Tokenizer of Squirrel source text.
#pragma once

#include "SqCompileError.h"
#include "squirrel.h"

#include <string>

enum ESqToken
{
	TK_EOF = 0,
	// single characters use their own code below 256
	TK_IDENTIFIER = 256,
	TK_STRING,
	TK_INTEGER,
	TK_FLOAT,
	TK_EQ,
	TK_NE,
	TK_LE,
	TK_GE,
	TK_CMP3,
	TK_AND,
	TK_OR,
	TK_NEWSLOT,
	TK_SHL,
	TK_SHR,
	TK_USHR,
	TK_PLUSEQ,
	TK_MINUSEQ,
	TK_MULEQ,
	TK_DIVEQ,
	TK_MODEQ,
	TK_INC,
	TK_DEC,
	TK_DOUBLECOLON,
	TK_VARPARAMS,
	TK_ATTR_OPEN,
	TK_ATTR_CLOSE,
	// keywords
	TK_WHILE,
	TK_DO,
	TK_IF,
	TK_ELSE,
	TK_BREAK,
	TK_CONTINUE,
	TK_RETURN,
	TK_NULL,
	TK_FUNCTION,
	TK_LOCAL,
	TK_FOR,
	TK_FOREACH,
	TK_IN,
	TK_TYPEOF,
	TK_BASE,
	TK_DELETE,
	TK_TRY,
	TK_CATCH,
	TK_THROW,
	TK_CLONE,
	TK_YIELD,
	TK_RESUME,
	TK_SWITCH,
	TK_CASE,
	TK_DEFAULT,
	TK_THIS,
	TK_CLASS,
	TK_EXTENDS,
	TK_CONSTRUCTOR,
	TK_INSTANCEOF,
	TK_TRUE,
	TK_FALSE,
	TK_STATIC,
	TK_ENUM,
	TK_CONST,
	TK___LINE__,
	TK___FILE__
};

class CSqLexer
{
  public:
	CSqLexer(SQLEXREADFUNC pRead, SQUserPointer pUser) : m_pRead(pRead), m_pUser(pUser)
	{
		Advance();
	}
	// Reads the next token; false with m_eError set on a lexical error.
	bool Lex();
	static const char* TokenText(int iToken);

	int m_iToken = 0;
	std::string m_strValue; // identifier or string contents
	SQInteger m_iValue = 0;
	SQFloat m_fValue = 0;
	SQInteger m_iLine = 1;
	// Counts characters read on the line; a newline between tokens starts the next line at 1, one
	// inside a string or comment leaves it running. Errors report it less one, as scripts expect.
	SQInteger m_iColumn = 0;
	int m_iPrevToken = 0; // '\n' when a line break comes between it and the current token
	ESqCompileError m_eError = ESqCompileError::INVALID_CHARACTER;

	bool NewlineBefore() const
	{
		return m_iPrevToken == '\n';
	}
	SQInteger ErrorColumn() const
	{
		return m_iColumn - 1;
	}

  private:
	void Advance();
	bool Fail(ESqCompileError eError);
	bool ReadString(int iDelim, bool bVerbatim);
	bool ReadNumber();
	bool SkipBlockComment();

	SQLEXREADFUNC m_pRead;
	SQUserPointer m_pUser;
	SQInteger m_iChar = 0; // current character, 0 at the end
};
