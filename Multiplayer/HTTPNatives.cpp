#include <Multiplayer/HTTPMgr.h>

#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

#include <string_view>

namespace Talvex3D
{

namespace
{

// httpGet(url, body, onData, onComplete): true once the request runs, false when it cannot.
bool HttpGet(CHTTPMgr* pManager, const char* szURL, std::string_view strBody, CFunction* pDataFunction,
             CFunction* pCompletedFunction, RunningCaller Resource)
{
	auto* pRequest = new CHTTPRequestScript(pManager, pDataFunction, pCompletedFunction);
	pRequest->m_pResource = Resource;
	return pManager->AddRequest(pRequest, szURL, strBody.data(), strBody.size());
}

} // namespace

void CHTTPMgr::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	BindMethod<&HttpGet>(pNamespace, "httpGet", this);
}

} // namespace Talvex3D
