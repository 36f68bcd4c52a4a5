#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{
class Stream;

enum eDefineKind : uint32_t
{
	DEFINE_SIGNED = 0,
	DEFINE_UNSIGNED = 1,
};

struct tDefine
{
	std::string m_strName;
	eDefineKind m_eKind;
	uint32_t m_uiValue; // the bits of the value; a signed constant is int32_t(m_uiValue)
};

// The named integer constants that every script language publishes as globals, in the order
// they were defined. Names are not compared: defining a name twice keeps both entries.
class CDefineHandlers
{
  public:
	void Define(const char* szName, int iValue);
	void Define(const char* szName, unsigned int uiValue);

	// Defines every enumerator of the enum declarations in the stream's text as a signed
	// constant. Errors are logged with `name` and the line; what was defined before stays.
	void Process(Stream* pStream, const char* szName);

	const std::vector<tDefine>& GetDefines() const
	{
		return m_Defines;
	}
	size_t GetCount() const
	{
		return m_Defines.size();
	}

  private:
	void Append(const char* szName, eDefineKind eKind, uint32_t uiValue);

	std::vector<tDefine> m_Defines;
};
} // namespace Talvex3D
