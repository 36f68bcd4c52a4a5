#include <Multiplayer/HTTPMgr.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

// httpGet(url, body, onData, onComplete): true once the request runs, false when it cannot.
bool FunctionHttpGet(CNativeState* pState, int, void* pUser)
{
	const char* szURL = pState->CheckString(0);
	if (szURL == nullptr)
		return false;
	size_t iBodyLength = 0;
	const char* pBody = pState->CheckString(1, &iBodyLength);
	if (pBody == nullptr)
		return false;
	CFunction* pDataFunction = pState->CheckFunction(2);
	if (pDataFunction == nullptr)
		return false;
	CFunction* pCompletedFunction = pState->CheckFunction(3);
	if (pCompletedFunction == nullptr)
		return false;
	if (!pState->CheckCallerRunning())
		return false;
	auto* pManager = static_cast<CHTTPMgr*>(pUser);
	auto* pRequest = new CHTTPRequestScript(pManager, pDataFunction, pCompletedFunction);
	pRequest->m_pResource = pState->m_pResource;
	pState->ReturnBoolean(pManager->AddRequest(pRequest, szURL, pBody, iBodyLength));
	return true;
}

} // namespace

void CHTTPMgr::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	pNamespace->RegisterFunction("httpGet", "sscc", FunctionHttpGet, this);
}

} // namespace Talvex3D
