#pragma once

#include <Multiplayer/Manager.h>
#include <Multiplayer/NetObjectMgr.h>

namespace Talvex3D
{

// The server's element manager: the object table that maps of resources are loaded into.
class CServerManager : public CManager, public CNetObjectMgr
{
  public:
	using CNetObjectMgr::CNetObjectMgr;
};

} // namespace Talvex3D
