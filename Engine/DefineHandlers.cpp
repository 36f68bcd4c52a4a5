/*
 * Collects named integer defines for a source parser and runs that parser over a stream, passing
 * itself as the handler. Signed values are stored bit for bit as 32-bit unsigned with a kind tag,
 * so -1 is kept as 0xFFFFFFFF marked DEFINE_SIGNED. Null names are dropped.
 */
#include <Engine/DefineHandlers.h>

#include <Engine/SourceCodeParser.h>

namespace Talvex3D
{
void CDefineHandlers::Define(const char* szName, int iValue)
{
	Append(szName, DEFINE_SIGNED, static_cast<uint32_t>(iValue));
}

void CDefineHandlers::Define(const char* szName, unsigned int uiValue)
{
	Append(szName, DEFINE_UNSIGNED, uiValue);
}

void CDefineHandlers::Append(const char* szName, eDefineKind eKind, uint32_t uiValue)
{
	if (szName)
		m_Defines.push_back({szName, eKind, uiValue});
}

void CDefineHandlers::Process(Stream* pStream, const char* szName)
{
	CSourceCodeParser Parser;
	Parser.Assemble(pStream, szName, this);
}
} // namespace Talvex3D
