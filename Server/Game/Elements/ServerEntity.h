#pragma once

#include <Server/Game/Elements/ElementTypes.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>

#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>
#include <Engine/TalvexReference.h>

#include <cstdint>

namespace Talvex3D
{

class CBinaryReader;
class CBinaryWriter;
class CRovikServerManager;

// An element with a place in the world: its transform, model and interior. Elements that a client
// made also carry that client's own number for them.
class CServerEntity : public CNetObject
{
  public:
	explicit CServerEntity(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;
	bool SetPosition(const CVector3D& vecPosition) override;
	bool GetPosition(CVector3D& vecPosition) override;
	// Euler angles x, y, z in radians; the position is kept.
	bool SetRotation(const CVector3D& vecRotation) override;
	bool GetRotation(CVector3D& vecRotation) override;
	// A rotation about Z by the heading (radians); the position is kept.
	virtual void SetHeading(float fHeading);
	virtual float GetHeading();
	// Packet 105 to the clients that have the element, once it is registered.
	virtual void SetModelIndex(int32_t iModel);
	// Packet 150 to the clients that have the element, once it is registered.
	void SetInterior(uint8_t ucInterior);

	CRovikServerManager* GetGameManager() const;
	// The served game decides the shape of the records.
	bool IsIVGame() const;

	CMatrix4x4 m_Matrix;
	int32_t m_iModelIndex = -1;
	uint8_t m_ucInterior = 0;
	int32_t m_iPedSyncWord = -1;
	CVector3D m_vecPedSyncVector;
	uint8_t m_ucLocalEntity = 0;
	int32_t m_iClientReference = -1;
	// The client that made the element, while it is connected.
	Weak<CNetMachine> m_pCreator;

  protected:
	// The physical sync part (matrix, velocity, turn velocity), read whole before anything is kept.
	struct tPhysicalSync
	{
		CMatrix4x4 m_Matrix;
		CVector3D m_vecVelocity;
		CVector3D m_vecTurnVelocity;
	};
	static bool ReadMatrix(CBinaryReader& Reader, CMatrix4x4& Matrix);
	static bool ReadVector(CBinaryReader& Reader, CVector3D& vecValue);
	static bool ReadPhysicalSync(CBinaryReader& Reader, tPhysicalSync& Sync);
	// Sends a packet about this element to the clients that have it.
	void SendToElementClients(class Packet& packet);
};

} // namespace Talvex3D
