#pragma once

#include <Server/Game/Elements/ServerVehicle.h>

#include <cstdint>

namespace Talvex3D
{

// A train: on its track it syncs its place along the track and its speed; derailed, it syncs as
// any physical element does.
class CServerTrain : public CServerVehicle
{
  public:
	explicit CServerTrain(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;

	uint8_t m_ucTrack = 0;
	bool m_bTrainFlag0 = false;
	bool m_bDerailed = false;
	bool m_bHeadlights = true;
	bool m_bTaillights = true;
	float m_fTrackPosition = 0.0f;
	float m_fSpeed = 0.0f;

  private:
	uint8_t GetTrainFlags() const;
};

} // namespace Talvex3D
