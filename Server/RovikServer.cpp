#include <Server/RovikServer.h>

namespace Talvex3D
{

CRovikServer::CRovikServer(Context* pContext) : CBaseServer(pContext)
{
	// The game's element manager, with its events, constants and script API, is made here once
	// it exists.
	m_uiProtocolNumber = PROTOCOL_NUMBER;
	SetRule("Version", "1.5.6");
}

} // namespace Talvex3D
