#include <Multiplayer/NetworkHandler.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>

namespace Talvex3D
{

CScriptNetworkHandler::CScriptNetworkHandler(CResource* pResource, uint32_t uiNameHash, CFunction* pFunction)
    : CNetworkHandler(pResource, uiNameHash), m_pFunction(pFunction)
{
}

CScriptNetworkHandler::~CScriptNetworkHandler() = default;

void CScriptNetworkHandler::Execute(CBaseObject* pSender, const char* szName, const CArgumentArray& Arguments)
{
	(void)szName;
	const bool bPassSender = GetTable() != nullptr && GetTable()->GetPassSender();
	// The handler shares the packet's values rather than copying them.
	CArgumentArray CallArguments(Arguments.GetCount() + (bPassSender ? 1 : 0));
	if (bPassSender)
		CallArguments.AddObject(pSender);
	for (CArgument* pArgument : Arguments)
	{
		pArgument->AddRef();
		CallArguments.Push(pArgument);
	}
	// A script error is reported by the binding; the other handlers still run.
	m_pFunction->Call(CallArguments, nullptr);
}

} // namespace Talvex3D
