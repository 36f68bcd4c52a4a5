#pragma once

#include <Multiplayer/NetGameResourceMgr.h>

namespace Talvex3D
{

class CNetCompatibilityShim;
class CNetObjectMgr;
class CServerScripts;

// The server's resource manager: clients learn when a resource starts or stops, and a stopping
// resource's elements are destroyed.
class CServerResourceMgr : public CNetGameResourceMgr
{
  public:
	// It sends through the transport and cancels its owner's HTTP requests of a stopping resource.
	// Clock: what the scripts' time limit reads.
	CServerResourceMgr(Context* pContext, CNetCompatibilityShim& Transport, const CServerScripts& Scripts,
	                   const CClock& Clock);

	// The game's elements, once the game server has made them (null before and after).
	void SetElementManager(CNetObjectMgr* pElements)
	{
		m_pElements = pElements;
	}

	// Packet 9 (the resource's client description) to every peer when it is started, else
	// packet 10 (the key of its name).
	void RefreshResourceState(CResource* pResource) override;
	// Destroys the resource's elements (their deletes are sent), then the base's clean-up.
	void RemoveThingsAssociatedWithResource(CResource* pResource) override;

  private:
	CNetCompatibilityShim& m_Transport;
	const CServerScripts& m_Scripts;
	CNetObjectMgr* m_pElements = nullptr;
};

} // namespace Talvex3D
