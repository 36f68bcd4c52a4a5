/*
 * Declares a marker element that holds only a position and a radius, both carried in its create
 * packet.
 */
#pragma once

#include <Server/Game/Elements/ElementTypes.h>

#include <Multiplayer/NetObject.h>

#include <Engine/Mathematics/Vector.h>

namespace Talvex3D
{

class CRovikServerManager;

// A marker sphere: streamed by distance, never synced.
class CServerMarker : public CNetObject
{
  public:
	explicit CServerMarker(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool SetPosition(const CVector3D& vecPosition) override;
	bool GetPosition(CVector3D& vecPosition) override;

	CVector3D m_vecPosition;
	// Stays 1.0 until a create packet or an assignment changes it.
	float m_fRadius = 1.0f;
};

} // namespace Talvex3D
