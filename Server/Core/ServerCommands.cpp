/*
 * Console command handlers: "say" turns a client's parameters into its chat line, another raises
 * the stop request, and unknown commands reach the engine's handler only from the console.
 */
#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerChat.h>
#include <Server/Core/ServerCommands.h>
#include <Server/Core/StopRequest.h>

#include <Multiplayer/NetMachine.h>

#include <cstring>

namespace Talvex3D
{

void CSayCommandHandler::Execute(const char*, const char* szParameters, CBaseObject* pClient)
{
	// Any caller that is not a network client, null included, is ignored.
	CNetMachine* pMachine = dynamic_cast<CNetMachine*>(pClient);
	if (pMachine == nullptr)
		return;
	const char* szText = szParameters != nullptr ? szParameters : "";
	m_pChat->UserChat(pMachine, szText, strlen(szText));
}

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	m_pStop->Request();
}

void CUnhandledCommandHandler2::Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient)
{
	if (pClient == nullptr || CClientRegistry::IsConsoleClient(pClient))
		CUnhandledCommandHandler::Execute(szCommand, szParameters, pClient);
}

} // namespace Talvex3D
