#pragma once

#include <Server/Game/Elements/ElementTypes.h>

#include <Multiplayer/NetObject.h>

#include <Engine/Mathematics/Vector.h>

#include <cstdint>

namespace Talvex3D
{

class CRovikServerManager;

// A pickup: streamed by its own distances, never synced.
class CServerPickup : public CNetObject
{
  public:
	// A pickup whose model nobody set (a map element without one) sends this.
	static constexpr uint32_t NO_MODEL = 0xFFFFFFFF;

	explicit CServerPickup(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool SetPosition(const CVector3D& vecPosition) override;
	bool GetPosition(CVector3D& vecPosition) override;

	CVector3D m_vecPosition;
	uint32_t m_uiModel = NO_MODEL;
	uint8_t m_ucPickupType = 2;
	uint32_t m_uiPickupWord = 0;
};

} // namespace Talvex3D
