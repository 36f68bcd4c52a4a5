#pragma once

#include <Server/Game/Elements/ServerEntity.h>

namespace Talvex3D
{

// An entity that moves: its sync record adds velocity and turn velocity.
class CServerPhysical : public CServerEntity
{
  public:
	explicit CServerPhysical(CRovikServerManager* pManager);

	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;

	CVector3D m_vecVelocity;
	CVector3D m_vecTurnVelocity;

  protected:
	void ApplyPhysicalSync(const tPhysicalSync& Sync);
};

} // namespace Talvex3D
