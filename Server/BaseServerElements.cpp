// The main loop's replication steps: streaming elements in and out for each joined client, the
// interval sync, and the search for syncers.
#include <Server/BaseServer.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

namespace Talvex3D
{

void CBaseServer::ManageElements(CNetMachine* pClient)
{
	if (!pClient->IsJoined())
		return;
	GetNetObjectMgr()->CreateObjectsAsNeeded(pClient, 0);
	GetNetObjectMgr()->DeleteFarAwayStuff(pClient);
}

void CBaseServer::ManageAllElements()
{
	for (size_t i = 0; i < MAX_NET_MACHINES; ++i)
	{
		CNetMachine* pClient = m_Clients.GetMachine(i);
		if (pClient != nullptr && pClient->IsJoined())
			ManageElements(pClient);
	}
}

void CBaseServer::SendAllSync()
{
	CNetObjectMgr* pManager = GetNetObjectMgr();
	if (m_iSyncMethod == SYNC_INTERVAL)
	{
		for (size_t i = 0; i < MAX_NET_MACHINES; ++i)
		{
			CNetMachine* pClient = m_Clients.GetMachine(i);
			if (pClient != nullptr && pClient->IsJoined())
				pManager->SendSync(pClient, m_eSyncPriority, m_eSyncFlags);
		}
	}
	pManager->FindSyncers();
}

} // namespace Talvex3D
