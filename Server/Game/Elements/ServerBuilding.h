#pragma once

#include <Server/Game/Elements/ServerEntity.h>

namespace Talvex3D
{

// A building: an entity that never moves, streamed by distance, synced by nobody.
class CServerBuilding : public CServerEntity
{
  public:
	explicit CServerBuilding(CRovikServerManager* pManager) : CServerEntity(pManager)
	{
		SetType(ELEMENT_BUILDING);
		SetFlag(NETOBJECT_FIND_SYNCER, false);
		SetFlag(NETOBJECT_SEND_SYNC, false);
	}
};

} // namespace Talvex3D
