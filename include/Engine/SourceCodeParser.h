#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Talvex3D
{
class CDefineHandlers;
class CLexer;
class Stream;

// Reads C-like enum declarations and defines each enumerator as a signed constant. One parser
// serves one text: enumerators of earlier enums in the same text can be named as values.
class CSourceCodeParser
{
  public:
	CSourceCodeParser();

	// Adds a type name allowed after "enum Name :"; size 0 marks a modifier that another
	// type name must follow ("unsigned int").
	void RegisterType(const char* szName, size_t iSize);

	// Parses the whole text of the stream. On a syntax error logs "name(line): message" and
	// returns false; the definitions made before the error stay.
	bool Assemble(Stream* pStream, const char* szName, CDefineHandlers* pDefines);

  private:
	bool Parse(const char* szText, size_t iLength, const char* szName);
	bool ParseEnum();
	bool ParseUnderlyingType();
	bool ParseBody();
	void Define(const std::string& strName, uint32_t uiValue);
	bool Unexpected();
	bool Expect(int iToken);
	bool Mismatch(int iExpected);

	std::unordered_map<std::string, size_t> m_Types;
	std::unordered_map<std::string, uint32_t> m_Enumerators;
	CLexer* m_pLexer = nullptr;
	CDefineHandlers* m_pDefines = nullptr;
};
} // namespace Talvex3D
