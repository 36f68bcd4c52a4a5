#include <Engine/DefineHandlers.h>

#include <Engine/SourceCodeParser.h>

namespace Talvex3D
{
	void CDefineHandlers::Define(const char* name, int value)
	{
		Append(name, DEFINE_SIGNED, static_cast<uint32_t>(value));
	}

	void CDefineHandlers::Define(const char* name, unsigned int value)
	{
		Append(name, DEFINE_UNSIGNED, value);
	}

	void CDefineHandlers::Append(const char* name, eDefineKind kind, uint32_t value)
	{
		if (name)
			m_Defines.push_back({name, kind, value});
	}

	void CDefineHandlers::Process(Stream* pStream, const char* name)
	{
		CSourceCodeParser parser;
		parser.Assemble(pStream, name, this);
	}
}
