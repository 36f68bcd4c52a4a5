/*
 * Console command handlers: exit asks the server to stop, and the unhandled-command report goes
 * only to the console or to a caller with no client.
 */
#include <Server/BaseServer.h>
#include <Server/ServerCommands.h>

namespace Talvex3D
{

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	m_pServer->RequestStop();
}

void CUnhandledCommandHandler2::Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient)
{
	if (pClient == nullptr || m_pServer->IsConsoleClient(pClient))
		CUnhandledCommandHandler::Execute(szCommand, szParameters, pClient);
}

} // namespace Talvex3D
