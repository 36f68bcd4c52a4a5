#pragma once

#include <Server/Game/Elements/ElementTypes.h>

#include <Multiplayer/NetObject.h>

#include <Engine/Mathematics/Vector.h>

#include <cstdint>

namespace Talvex3D
{

class CRovikServerManager;

// A map blip: at a place of its own, or, attached to an element, wherever that element is.
class CServerBlip : public CNetObject
{
  public:
	enum eBlipFlags : uint8_t
	{
		BLIP_FLAG_A = 1 << 0,
		BLIP_FLAG_B = 1 << 1,
		// The icon field holds an icon number, not a colour.
		BLIP_FLAG_ICON = 1 << 2,
	};

	explicit CServerBlip(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;
	bool SetPosition(const CVector3D& vecPosition) override;
	// The parent's position while attached.
	bool GetPosition(CVector3D& vecPosition) override;

	CVector3D m_vecPosition;
	uint8_t m_ucFlags = BLIP_FLAG_A;
	uint8_t m_ucSize = 3;
	uint32_t m_uiIconOrColour = 0x00FF00FF;
};

} // namespace Talvex3D
