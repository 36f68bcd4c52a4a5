/*
 * Reads C-style enum declarations from a stream and hands each enumerator's value to a
 * CDefineHandlers. Assemble loads the text and sets m_pDefines for the duration of Parse, which
 * sets m_pLexer; every helper relies on both being set. Anything other than "enum" at the top
 * level stops parsing, and the lexer's error is logged with the name and line.
 */
#include <Engine/SourceCodeParser.h>

#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/Lexer.h>
#include <Engine/TextReader.h>

namespace Talvex3D
{
namespace
{
// How a token is shown in messages: a character token as the character, the others by
// their name ("identifier", "TK_ENUM", ...).
struct tTokenText
{
	// The second byte stays NUL, so a character token reads as a one-character string.
	char m_szChar[2] = {};
	const char* m_szText;

	explicit tTokenText(int iToken)
	{
		m_szText = CLexer::GetTokenName(iToken);
		if (!m_szText)
		{
			m_szChar[0] = static_cast<char>(iToken);
			m_szText = m_szChar;
		}
	}
};
} // namespace

CSourceCodeParser::CSourceCodeParser()
{
	// Size 0 marks "signed" and "unsigned" as modifiers that may be followed by a second type
	// name.
	static const struct
	{
		const char* m_szName;
		size_t m_uiSize;
	} Types[] = {
	    {"signed", 0},  {"unsigned", 0}, {"char", 1},     {"int8_t", 1},   {"uint8_t", 1}, {"Sint8", 1},
	    {"Uint8", 1},   {"short", 2},    {"int16_t", 2},  {"uint16_t", 2}, {"Sint16", 2},  {"Uint16", 2},
	    {"int", 4},     {"int32_t", 4},  {"uint32_t", 4}, {"Sint32", 4},   {"Uint32", 4},  {"long", 8},
	    {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8},   {"Uint64", 8},
	};
	for (const auto& Type : Types)
		RegisterType(Type.m_szName, Type.m_uiSize);
}

void CSourceCodeParser::RegisterType(const char* szName, size_t iSize)
{
	if (szName)
		m_Types[szName] = iSize;
}

bool CSourceCodeParser::Assemble(Stream* pStream, const char* szName, CDefineHandlers* pDefines)
{
	if (!szName)
		szName = "";
	if (!pStream || !pDefines)
		return false;
	CTextReader Reader(pStream);
	size_t iLength = 0;
	const char* szText = Reader.LoadText(iLength);
	if (!szText)
	{
		Context::LogError("%s: the text cannot be read", szName);
		return false;
	}
	// Define dereferences m_pDefines, so it is set only while Parse runs.
	m_pDefines = pDefines;
	bool bParsed = Parse(szText, iLength, szName);
	m_pDefines = nullptr;
	return bParsed;
}

bool CSourceCodeParser::Parse(const char* szText, size_t iLength, const char* szName)
{
	CLexer Lexer(szText, iLength);
	m_pLexer = &Lexer;
	for (;;)
	{
		int iToken = Lexer.Lex();
		if (iToken == TK_EOF)
			break;
		if (iToken != TK_ENUM)
		{
			Unexpected();
			break;
		}
		if (!ParseEnum())
			break;
	}
	m_pLexer = nullptr;
	// Success is judged by the lexer's error state, because each helper records its failure there.
	if (!Lexer.HasError())
		return true;
	Context::LogError("%s(%d): %s", szName, Lexer.GetLine(), Lexer.GetError());
	return false;
}

// After "enum": the name, then an optional underlying type, then a body or ";".
bool CSourceCodeParser::ParseEnum()
{
	if (!Expect(TK_IDENTIFIER))
		return false;
	int iToken = m_pLexer->Lex();
	if (iToken == ':')
	{
		if (!ParseUnderlyingType())
			return false;
		iToken = m_pLexer->Lex();
		if (iToken != '{' && iToken != ';')
			return Mismatch('{');
	}
	if (iToken == ';')
		return true; // a forward declaration
	if (iToken != '{')
		return Unexpected();
	return ParseBody() && Expect(';');
}

// Only looked up: values are not checked against the type's range.
bool CSourceCodeParser::ParseUnderlyingType()
{
	// Up to two names are read: for "unsigned int", "unsigned" has size 0 and the loop goes on,
	// then "int" has size 4 and ends it.
	for (int iNames = 0; iNames < 2; iNames++)
	{
		if (m_pLexer->Lex() != TK_IDENTIFIER)
			return Unexpected();
		auto Type = m_Types.find(m_pLexer->GetString());
		if (Type == m_Types.end())
			return Unexpected();
		if (Type->second != 0)
			return true;
	}
	return true; // "unsigned signed" and the like: the second modifier ends the type
}

bool CSourceCodeParser::ParseBody()
{
	// Values count up from the last one set: "A, B = 5, C, D = A" gives A=0, B=5, C=6, D=0.
	uint32_t uiNext = 0;
	int iToken = m_pLexer->Lex();
	while (iToken != '}')
	{
		if (iToken != TK_IDENTIFIER)
			return Unexpected();
		std::string strName = m_pLexer->GetString();
		iToken = m_pLexer->Lex();
		if (iToken == '=')
		{
			iToken = m_pLexer->Lex();
			if (iToken == TK_INTEGER)
				uiNext = m_pLexer->GetInteger();
			else if (iToken == TK_IDENTIFIER)
			{
				// Only enumerators already defined can be named, from any enum this parser has
				// read.
				auto Earlier = m_Enumerators.find(m_pLexer->GetString());
				if (Earlier == m_Enumerators.end())
					return Unexpected();
				uiNext = Earlier->second;
			}
			else
				return Unexpected();
			iToken = m_pLexer->Lex();
			// Only a single literal or name may follow "=", with no expressions.
			if (iToken != ',' && iToken != '}')
				return Unexpected();
		}
		else if (iToken != ',' && iToken != '}')
			return Unexpected();
		Define(strName, uiNext);
		uiNext++; // wraps like the unsigned literals it came from
		// After a comma the next token may be "}", so a trailing comma is accepted.
		if (iToken == ',')
			iToken = m_pLexer->Lex();
	}
	return true;
}

void CSourceCodeParser::Define(const std::string& strName, uint32_t uiValue)
{
	m_Enumerators[strName] = uiValue;
	// The unsigned value is passed on as an int.
	m_pDefines->Define(strName.c_str(), static_cast<int>(uiValue));
}

bool CSourceCodeParser::Unexpected()
{
	int iToken = m_pLexer->GetToken();
	// TK_ERROR means the lexer already holds an error, which is kept rather than overwritten.
	if (iToken == TK_ERROR)
		return false;
	if (iToken == TK_IDENTIFIER)
		return m_pLexer->Error("unexpected identifier '%s'", m_pLexer->GetString());
	return m_pLexer->Error("unexpected '%s'", tTokenText(iToken).m_szText);
}

bool CSourceCodeParser::Expect(int iToken)
{
	if (m_pLexer->Lex() == iToken)
		return true;
	return Mismatch(iToken);
}

bool CSourceCodeParser::Mismatch(int iExpected)
{
	int iToken = m_pLexer->GetToken();
	if (iToken == TK_ERROR)
		return false;
	// For example, a missing semicolon after a body reports "got 'enum' expected ';'".
	return m_pLexer->Error("got '%s' expected '%s'", tTokenText(iToken).m_szText, tTokenText(iExpected).m_szText);
}
} // namespace Talvex3D
