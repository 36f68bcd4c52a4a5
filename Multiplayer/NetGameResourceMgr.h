#pragma once

#include <Scripting/ResourceMgr.h>

namespace Talvex3D
{

class CManager;
class CNetworkHandlers;

// The resource manager of a networked game: the network handlers of the resources' scripts, and
// maps handed to the game's element manager.
class CNetGameResourceMgr : public CResourceMgr
{
  public:
	explicit CNetGameResourceMgr(Context* pContext, const CClock& Clock = CClock::System());
	// Stops the resources first (their scripts may still use the network handlers), then deletes
	// the handlers.
	~CNetGameResourceMgr() override;

	// Deletes the resource's network handlers (only marks them while an event is being delivered).
	void RemoveThingsAssociatedWithResource(CResource* pResource) override;
	// The element manager's LoadMap; true without one.
	bool LoadMap(const CElementChunk* pMap, CResource* pResource) override;

	CNetworkHandlers* GetNetworkHandlers() const
	{
		return m_pNetworkHandlers;
	}
	CManager* GetManager() const
	{
		return m_pManager;
	}
	// Not owned; the element manager is made after the resource manager.
	void SetManager(CManager* pManager)
	{
		m_pManager = pManager;
	}

  private:
	CManager* m_pManager = nullptr;
	CNetworkHandlers* m_pNetworkHandlers;
};

} // namespace Talvex3D
