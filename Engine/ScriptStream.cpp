#include <Engine/ScriptStream.h>

#include <Engine/Stream.h>

namespace Talvex3D
{

CScriptStream::CScriptStream(ReflectedClass* pClass, Stream* pStream) : m_pStream(pStream)
{
	SetReflectedClass(pClass);
	if (m_pStream != nullptr)
		m_pStream->AddRef();
}

CScriptStream::~CScriptStream()
{
	Close();
}

void CScriptStream::Close()
{
	if (m_pStream != nullptr)
		m_pStream->Release();
	m_pStream = nullptr;
}

} // namespace Talvex3D
