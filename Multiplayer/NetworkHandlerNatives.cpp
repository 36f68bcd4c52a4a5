#include <Multiplayer/NetworkHandlers.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

CNetworkHandlers* Table(void* pUser)
{
	return static_cast<CNetworkHandlers*>(pUser);
}

// addNetworkHandler(name, function): the function receives the events of that name from clients.
bool FunctionAddNetworkHandler(CNativeState* pState, int, void* pUser)
{
	size_t iLength = 0;
	const char* szName = pState->CheckString(0, &iLength);
	if (szName == nullptr)
		return false;
	CFunction* pFunction = pState->CheckFunction(1);
	if (pFunction == nullptr)
		return false;
	if (!pState->CheckCallerRunning())
		return false;
	Table(pUser)->AddHandler(
	    new CScriptNetworkHandler(pState->m_pResource, CNetworkHandlers::GetNameHash(szName, iLength), pFunction));
	pState->ReturnBoolean(true);
	return true;
}

// removeNetworkHandler(name): the calling resource's handlers of that name.
bool FunctionRemoveNetworkHandler(CNativeState* pState, int, void* pUser)
{
	size_t iLength = 0;
	const char* szName = pState->CheckString(0, &iLength);
	if (szName == nullptr)
		return false;
	pState->ReturnBoolean(Table(pUser)->RemoveHandlers(szName, iLength, pState->m_pResource) != 0);
	return true;
}

} // namespace

void CNetworkHandlers::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	pNamespace->RegisterFunction("addNetworkHandler", "sc", FunctionAddNetworkHandler, this);
	pNamespace->RegisterFunction("removeNetworkHandler", "s", FunctionRemoveNetworkHandler, this);
}

} // namespace Talvex3D
