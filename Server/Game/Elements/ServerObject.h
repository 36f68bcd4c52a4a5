#pragma once

#include <Server/Game/Elements/ServerPhysical.h>

namespace Talvex3D
{

// A placed object: streamed by distance, synced by nobody.
class CServerObject : public CServerPhysical
{
  public:
	explicit CServerObject(CRovikServerManager* pManager) : CServerPhysical(pManager)
	{
		SetType(ELEMENT_OBJECT);
		SetFlag(NETOBJECT_FIND_SYNCER, false);
		SetFlag(NETOBJECT_SEND_SYNC, false);
	}
};

} // namespace Talvex3D
