/*
 * Keeps an entity's place and orientation in one 4x4 matrix whose elements 12 to 14 hold the
 * position. The create record is the base data followed by the model index, interior and
 * local-entity byte, and the sync record the base data followed by all 16 matrix floats. Model and
 * interior setters store the value, then send the element's clients a packet with the id and new
 * value, except for a local entity.
 */
#include <Server/Game/Elements/ServerEntity.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Multiplayer/NetObjectMgr.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

#include <cmath>

namespace Talvex3D
{

CServerEntity::CServerEntity(CRovikServerManager* pManager) : CNetObject(pManager)
{
	SetType(ELEMENT_ENTITY);
	// Identity: position zero and no rotation until set.
	m_Matrix.SetIdentity();
	if (pManager != nullptr && pManager->GetServer() != nullptr)
	{
		SetStreamInDistance(pManager->GetServer()->GetSettings().m_fStreamInDistance);
		SetStreamOutDistance(pManager->GetServer()->GetSettings().m_fStreamOutDistance);
	}
	SetFlags(GetFlags() | NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING);
}

CRovikServerManager* CServerEntity::GetGameManager() const
{
	return static_cast<CRovikServerManager*>(GetManager());
}

bool CServerEntity::IsIVGame() const
{
	return GetGameManager() != nullptr && GetGameManager()->IsIVGame();
}

void CServerEntity::SendToElementClients(Packet& packet)
{
	if (GetManager() != nullptr)
		GetManager()->SendObjectRelatedPacket(&packet, this);
}

bool CServerEntity::ReadMatrix(CBinaryReader& Reader, CMatrix4x4& Matrix)
{
	// 16 floats in the order of m, the same order WriteSyncPacket writes.
	return Reader.ReadSingle(Matrix.m, 16);
}

bool CServerEntity::ReadVector(CBinaryReader& Reader, CVector3D& vecValue)
{
	return Reader.ReadSingle(&vecValue.x) && Reader.ReadSingle(&vecValue.y) && Reader.ReadSingle(&vecValue.z);
}

bool CServerEntity::ReadPhysicalSync(CBinaryReader& Reader, tPhysicalSync& Sync)
{
	return ReadMatrix(Reader, Sync.m_Matrix) && ReadVector(Reader, Sync.m_vecVelocity) &&
	       ReadVector(Reader, Sync.m_vecTurnVelocity);
}

bool CServerEntity::WriteCreatePacket(Stream* pStream)
{
	if (!CNetObject::WriteCreatePacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	// Order must match ReadCreatePacket: int32 model, uint8 interior, uint8 local-entity.
	return Writer.WriteInt32(m_iModelIndex) && Writer.WriteUInt8(m_ucInterior) && Writer.WriteUInt8(m_ucLocalEntity);
}

bool CServerEntity::ReadCreatePacket(Stream* pStream)
{
	if (!CNetObject::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	int32_t iModel;
	uint8_t ucInterior, ucLocalEntity;
	if (!Reader.ReadInt32(&iModel) || !Reader.ReadUInt8(&ucInterior) || !Reader.ReadUInt8(&ucLocalEntity))
		return false;
	m_iModelIndex = iModel;
	m_ucInterior = ucInterior;
	m_ucLocalEntity = ucLocalEntity;
	return true;
}

bool CServerEntity::WriteSyncPacket(Stream* pStream)
{
	return CNetObject::WriteSyncPacket(pStream) && CBinaryWriter(pStream).WriteSingle(m_Matrix.m, 16);
}

bool CServerEntity::ReadSyncPacket(Stream* pStream)
{
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	CMatrix4x4 Matrix;
	// Read into a temporary so a short record keeps the old matrix.
	if (!ReadMatrix(Reader, Matrix))
		return false;
	m_Matrix = Matrix;
	return true;
}

bool CServerEntity::SetPosition(const CVector3D& vecPosition)
{
	m_Matrix.m[12] = vecPosition.x;
	m_Matrix.m[13] = vecPosition.y;
	m_Matrix.m[14] = vecPosition.z;
	return true;
}

bool CServerEntity::GetPosition(CVector3D& vecPosition)
{
	vecPosition = CVector3D(m_Matrix.m[12], m_Matrix.m[13], m_Matrix.m[14]);
	return true;
}

bool CServerEntity::SetRotation(const CVector3D& vecRotation)
{
	CVector3D vecPosition;
	// The position is saved and written back because the rotation is rebuilt over the matrix; the
	// qualified call skips any override of SetPosition.
	GetPosition(vecPosition);
	m_Matrix.SetRotate(vecRotation);
	CServerEntity::SetPosition(vecPosition);
	return true;
}

bool CServerEntity::GetRotation(CVector3D& vecRotation)
{
	// Rotation part -> unit quaternion (largest diagonal first) -> Euler angles, in double: near
	// a pitch of 90 degrees the float rounding of the quaternion moves the angle by 4e-4.
	const float* m = m_Matrix.m;
	double w, x, y, z;
	// With identity, the trace is 3, so w = sqrt(4)/2 = 1 and x, y, z are 0, and every angle comes
	// out 0.
	double fTrace = double(m[0]) + m[5] + m[10];
	if (fTrace > 0.0)
	{
		w = std::sqrt(fTrace + 1.0) / 2.0;
		x = (double(m[6]) - m[9]) / (4.0 * w);
		y = (double(m[8]) - m[2]) / (4.0 * w);
		z = (double(m[1]) - m[4]) / (4.0 * w);
	}
	else if (m[0] >= m[5] && m[0] >= m[10])
	{
		// When the trace is not positive, the branch with the largest diagonal element keeps s
		// well away from zero before dividing by it.
		double s = std::sqrt(1.0 + m[0] - m[5] - m[10]) * 2.0;
		w = (double(m[6]) - m[9]) / s;
		x = s / 4.0;
		y = (double(m[1]) + m[4]) / s;
		z = (double(m[8]) + m[2]) / s;
	}
	else if (m[5] >= m[10])
	{
		double s = std::sqrt(1.0 + m[5] - m[0] - m[10]) * 2.0;
		w = (double(m[8]) - m[2]) / s;
		x = (double(m[1]) + m[4]) / s;
		y = s / 4.0;
		z = (double(m[6]) + m[9]) / s;
	}
	else
	{
		double s = std::sqrt(1.0 + m[10] - m[0] - m[5]) * 2.0;
		w = (double(m[1]) - m[4]) / s;
		x = (double(m[8]) + m[2]) / s;
		y = (double(m[6]) + m[9]) / s;
		z = s / 4.0;
	}
	vecRotation.x = float(std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y)));
	// asin(sin pitch) loses half the digits near +-1; the same angle from atan2 against the
	// pitch's cosine keeps them, and gives exactly +-pi/2 there.
	double fSinPitch = 2.0 * (w * y - z * x);
	double fYawCos = 1.0 - 2.0 * (y * y + z * z), fYawSin = 2.0 * (w * z + x * y);
	// Rounding can push the sine past ±1; it is then clamped to exactly ±pi/2 with the sine's
	// sign.
	vecRotation.y = std::fabs(fSinPitch) >= 1.0 ? std::copysign(float(M_PI) / 2.0f, float(fSinPitch))
	                                            : float(std::atan2(fSinPitch, std::hypot(fYawCos, fYawSin)));
	vecRotation.z = float(std::atan2(fYawSin, fYawCos));
	return true;
}

void CServerEntity::SetHeading(float fHeading)
{
	CVector3D vecPosition;
	GetPosition(vecPosition);
	// Same save and restore of the position as SetRotation.
	m_Matrix.SetRotateZ(fHeading);
	CServerEntity::SetPosition(vecPosition);
}

float CServerEntity::GetHeading()
{
	// Heading from the first matrix row: identity gives atan2(0, 1) = 0.
	return std::atan2(m_Matrix.m[1], m_Matrix.m[0]);
}

void CServerEntity::SetModelIndex(int32_t iModel)
{
	m_iModelIndex = iModel;
	// A local entity only stores the new value and sends no packet.
	if (IsLocal())
		return;
	Packet packet(PACKET_MODEL_CHANGED);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	// The model goes out as its 32-bit pattern, so a negative index arrives bit for bit.
	Writer.WriteUInt32(uint32_t(iModel));
	SendToElementClients(packet);
}

void CServerEntity::SetInterior(uint8_t ucInterior)
{
	m_ucInterior = ucInterior;
	if (IsLocal())
		return;
	// Packet layout: uint32 id, then the interior as one byte.
	Packet packet(PACKET_INTERIOR_CHANGED);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt8(ucInterior);
	SendToElementClients(packet);
}

} // namespace Talvex3D
