#pragma once

#include <Multiplayer/NetGameResourceMgr.h>

namespace Talvex3D
{

class CBaseServer;

// The server's resource manager: clients learn when a resource starts or stops, and a stopping
// resource's elements are destroyed.
class CServerResourceMgr : public CNetGameResourceMgr
{
  public:
	CServerResourceMgr(Context* pContext, CBaseServer* pServer);

	// Packet 9 (the resource's client description) to every peer when it is started, else
	// packet 10 (the key of its name).
	void RefreshResourceState(CResource* pResource) override;
	// Destroys the resource's elements (their deletes are sent), then the base's clean-up.
	void RemoveThingsAssociatedWithResource(CResource* pResource) override;

  private:
	CBaseServer* m_pServer;
};

} // namespace Talvex3D
