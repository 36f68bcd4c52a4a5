#pragma once

#include <Server/Game/Elements/ServerPed.h>

#include <cstdint>

namespace Talvex3D
{

// A client's own ped. Outside the IV games its sync record carries a block of player state that
// the server only relays.
class CServerPlayer : public CServerPed
{
  public:
	explicit CServerPlayer(CRovikServerManager* pManager);

	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;
	// Stores the position and sends packet 180 to the clients that have the player.
	bool SetPosition(const CVector3D& vecPosition) override;

	uint16_t m_usPlayerWordA = 0;
	uint8_t m_rgucPlayerBlock[48] = {};
	uint32_t m_uiPlayerWordB = 0;
	bool m_bPlayerFlag = true;
	uint16_t m_usPlayerWordC = 4;
};

} // namespace Talvex3D
