/*
 * Script wrappers over a stream. CScriptStream creates its text reader on first use and Close
 * drops both reader and stream, while CScriptTextReader builds its reader at construction.
 */
#include <Engine/ScriptStream.h>

#include <Engine/Stream.h>

namespace Talvex3D
{

CScriptStream::CScriptStream(ReflectedClass* pClass, Stream* pStream) : m_pStream(pStream)
{
	SetReflectedClass(pClass);
}

CTextReader* CScriptStream::GetTextReader()
{
	// Returns null once the stream is closed.
	if (m_pTextReader == nullptr && m_pStream != nullptr)
		m_pTextReader = std::make_unique<CTextReader>(m_pStream);
	return m_pTextReader.get();
}

void CScriptStream::Close()
{
	m_pTextReader.reset();
	m_pStream = nullptr;
}

CScriptTextReader::CScriptTextReader(ReflectedClass* pClass, Stream* pStream)
    : m_pTextReader(std::make_unique<CTextReader>(pStream))
{
	SetReflectedClass(pClass);
}

} // namespace Talvex3D
