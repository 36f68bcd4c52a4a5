/*
 * Builds and restores a marker's network state. The constructor takes distance streaming from the
 * server settings and turns syncing off, and the create packet carries the position and radius
 * after the base CNetObject fields. Position get and set touch only the stored vector, so moving a
 * marker sends nothing by itself.
 */
#include <Server/Game/Elements/ServerMarker.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CServerMarker::CServerMarker(CRovikServerManager* pManager) : CNetObject(pManager)
{
	SetType(ELEMENT_MARKER);
	// With no manager or server, the stream distances stay as CNetObject left them.
	if (pManager != nullptr && pManager->GetServer() != nullptr)
	{
		SetStreamInDistance(pManager->GetServer()->GetSettings().m_fStreamInDistance);
		SetStreamOutDistance(pManager->GetServer()->GetSettings().m_fStreamOutDistance);
	}
	SetFlag(NETOBJECT_FIND_SYNCER, false);
	SetFlag(NETOBJECT_SEND_SYNC, false);
	SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
}

bool CServerMarker::WriteCreatePacket(Stream* pStream)
{
	if (!CNetObject::WriteCreatePacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	return Writer.WriteVector3D(m_vecPosition) && Writer.WriteSingle(m_fRadius);
}

bool CServerMarker::ReadCreatePacket(Stream* pStream)
{
	if (!CNetObject::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	CVector3D vecPosition;
	float fRadius;
	// All four floats are read before either field is set, so a short packet leaves the marker
	// unchanged.
	if (!Reader.ReadSingle(&vecPosition.x) || !Reader.ReadSingle(&vecPosition.y) ||
	    !Reader.ReadSingle(&vecPosition.z) || !Reader.ReadSingle(&fRadius))
		return false;
	m_vecPosition = vecPosition;
	m_fRadius = fRadius;
	return true;
}

bool CServerMarker::SetPosition(const CVector3D& vecPosition)
{
	m_vecPosition = vecPosition;
	return true;
}

bool CServerMarker::GetPosition(CVector3D& vecPosition)
{
	vecPosition = m_vecPosition;
	return true;
}

} // namespace Talvex3D
