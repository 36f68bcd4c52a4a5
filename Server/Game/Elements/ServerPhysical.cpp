/*
 * Adds velocity and turn velocity to the entity's sync record. They are written after the entity's
 * part. On the read side, ReadPhysicalSync takes them together with the matrix before
 * ApplyPhysicalSync stores all three.
 */
#include <Server/Game/Elements/ServerPhysical.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CServerPhysical::CServerPhysical(CRovikServerManager* pManager) : CServerEntity(pManager)
{
	SetType(ELEMENT_PHYSICAL);
}

bool CServerPhysical::WriteSyncPacket(Stream* pStream)
{
	if (!CServerEntity::WriteSyncPacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	return Writer.WriteVector3D(m_vecVelocity) && Writer.WriteVector3D(m_vecTurnVelocity);
}

bool CServerPhysical::ReadSyncPacket(Stream* pStream)
{
	// The entity's own reader is skipped: ReadPhysicalSync reads the matrix with the velocities,
	// so a short packet keeps none of them.
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	tPhysicalSync Sync;
	if (!ReadPhysicalSync(Reader, Sync))
		return false;
	ApplyPhysicalSync(Sync);
	return true;
}

void CServerPhysical::ApplyPhysicalSync(const tPhysicalSync& Sync)
{
	m_Matrix = Sync.m_Matrix;
	m_vecVelocity = Sync.m_vecVelocity;
	m_vecTurnVelocity = Sync.m_vecTurnVelocity;
}

} // namespace Talvex3D
