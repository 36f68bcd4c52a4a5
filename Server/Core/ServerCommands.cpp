#include <Server/Core/BaseServer.h>
#include <Server/Core/ServerCommands.h>

#include <cstring>

namespace Talvex3D
{

void CSayCommandHandler::Execute(const char*, const char* szParameters, CBaseObject* pClient)
{
	CNetMachine* pMachine = dynamic_cast<CNetMachine*>(pClient);
	if (pMachine == nullptr)
		return;
	const char* szText = szParameters != nullptr ? szParameters : "";
	m_pServer->UserChat(pMachine, szText, strlen(szText));
}

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	m_pServer->RequestStop();
}

void CUnhandledCommandHandler2::Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient)
{
	if (pClient == nullptr || CClientRegistry::IsConsoleClient(pClient))
		CUnhandledCommandHandler::Execute(szCommand, szParameters, pClient);
}

} // namespace Talvex3D
