#include <Multiplayer/Manager.h>
#include <Multiplayer/NetGameResourceMgr.h>
#include <Multiplayer/NetworkHandlers.h>

namespace Talvex3D
{

CNetGameResourceMgr::CNetGameResourceMgr(Context* pContext, const CClock& Clock)
    : CResourceMgr(pContext, Clock), m_pNetworkHandlers(new CNetworkHandlers(false, GetScripting()))
{
}

CNetGameResourceMgr::~CNetGameResourceMgr()
{
	// OnResourceStop handlers run while the resources stop and may still add or remove network
	// handlers: the table has to outlive them.
	ClearAllResources();
	delete m_pNetworkHandlers;
}

void CNetGameResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
	CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
	m_pNetworkHandlers->RemoveHandlers(pResource);
}

bool CNetGameResourceMgr::LoadMap(const CElementChunk* pMap, CResource* pResource)
{
	return m_pManager != nullptr ? m_pManager->LoadMap(pMap, pResource) : true;
}

} // namespace Talvex3D
