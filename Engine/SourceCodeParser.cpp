#include <Engine/SourceCodeParser.h>

#include <Engine/DefineHandlers.h>
#include <Engine/Lexer.h>

namespace Talvex3D
{
	namespace
	{
		// How a token is shown in messages: a character token as the character, the others by
		// their name ("identifier", "TK_ENUM", ...).
		struct tTokenText
		{
			char m_szChar[2] = {};
			const char* m_szText;

			explicit tTokenText(int token)
			{
				m_szText = CLexer::GetTokenName(token);
				if (!m_szText)
				{
					m_szChar[0] = static_cast<char>(token);
					m_szText = m_szChar;
				}
			}
		};
	}

	CSourceCodeParser::CSourceCodeParser()
	{
		static const struct
		{
			const char* m_szName;
			size_t m_uiSize;
		} types[] = {
			{"signed", 0}, {"unsigned", 0},
			{"char", 1}, {"int8_t", 1}, {"uint8_t", 1}, {"Sint8", 1}, {"Uint8", 1},
			{"short", 2}, {"int16_t", 2}, {"uint16_t", 2}, {"Sint16", 2}, {"Uint16", 2},
			{"int", 4}, {"int32_t", 4}, {"uint32_t", 4}, {"Sint32", 4}, {"Uint32", 4},
			{"long", 8}, {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8}, {"Uint64", 8},
		};
		for (const auto& type : types)
			RegisterType(type.m_szName, type.m_uiSize);
	}

	void CSourceCodeParser::RegisterType(const char* name, size_t size)
	{
		if (name)
			m_Types[name] = size;
	}

	bool CSourceCodeParser::Parse(const char* text, size_t length, const char* name)
	{
		CLexer lexer(text, length);
		m_pLexer = &lexer;
		for (;;)
		{
			int token = lexer.Lex();
			if (token == TK_EOF)
				break;
			if (token != TK_ENUM)
			{
				Unexpected();
				break;
			}
			if (!ParseEnum())
				break;
		}
		m_pLexer = nullptr;
		if (!lexer.HasError())
			return true;
		LOG_ERROR_TODO("%s(%d): %s", name, lexer.GetLine(), lexer.GetError());
		return false;
	}

	// After "enum": the name, then an optional underlying type, then a body or ";".
	bool CSourceCodeParser::ParseEnum()
	{
		if (!Expect(TK_IDENTIFIER))
			return false;
		int token = m_pLexer->Lex();
		if (token == ':')
		{
			if (!ParseUnderlyingType())
				return false;
			token = m_pLexer->Lex();
			if (token != '{' && token != ';')
				return Mismatch('{');
		}
		if (token == ';')
			return true; // a forward declaration
		if (token != '{')
			return Unexpected();
		return ParseBody() && Expect(';');
	}

	// Only looked up: values are not checked against the type's range.
	bool CSourceCodeParser::ParseUnderlyingType()
	{
		for (int names = 0; names < 2; names++)
		{
			if (m_pLexer->Lex() != TK_IDENTIFIER)
				return Unexpected();
			auto type = m_Types.find(m_pLexer->GetString());
			if (type == m_Types.end())
				return Unexpected();
			if (type->second != 0)
				return true;
		}
		return true; // "unsigned signed" and the like: the second modifier ends the type
	}

	bool CSourceCodeParser::ParseBody()
	{
		uint32_t next = 0;
		int token = m_pLexer->Lex();
		while (token != '}')
		{
			if (token != TK_IDENTIFIER)
				return Unexpected();
			std::string name = m_pLexer->GetString();
			token = m_pLexer->Lex();
			if (token == '=')
			{
				token = m_pLexer->Lex();
				if (token == TK_INTEGER)
					next = m_pLexer->GetInteger();
				else if (token == TK_IDENTIFIER)
				{
					auto earlier = m_Enumerators.find(m_pLexer->GetString());
					if (earlier == m_Enumerators.end())
						return Unexpected();
					next = earlier->second;
				}
				else
					return Unexpected();
				token = m_pLexer->Lex();
				if (token != ',' && token != '}')
					return Unexpected();
			}
			else if (token != ',' && token != '}')
				return Unexpected();
			Define(name, next);
			next++; // wraps like the unsigned literals it came from
			if (token == ',')
				token = m_pLexer->Lex();
		}
		return true;
	}

	void CSourceCodeParser::Define(const std::string& name, uint32_t value)
	{
		m_Enumerators[name] = value;
		m_pDefines->Define(name.c_str(), static_cast<int>(value));
	}

	bool CSourceCodeParser::Unexpected()
	{
		int token = m_pLexer->GetToken();
		if (token == TK_ERROR)
			return false;
		if (token == TK_IDENTIFIER)
			return m_pLexer->Error("unexpected identifier '%s'", m_pLexer->GetString());
		return m_pLexer->Error("unexpected '%s'", tTokenText(token).m_szText);
	}

	bool CSourceCodeParser::Expect(int token)
	{
		if (m_pLexer->Lex() == token)
			return true;
		return Mismatch(token);
	}

	bool CSourceCodeParser::Mismatch(int expected)
	{
		int token = m_pLexer->GetToken();
		if (token == TK_ERROR)
			return false;
		return m_pLexer->Error("got '%s' expected '%s'", tTokenText(token).m_szText, tTokenText(expected).m_szText);
	}
}
