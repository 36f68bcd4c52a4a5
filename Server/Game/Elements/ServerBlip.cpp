/*
 * Serializes a map blip: the create record is the base object's data followed by the position
 * (three floats), flags, size and icon-or-colour, and the sync record is the base data followed by
 * the position alone. Positions are written through GetPosition, so an attached blip sends its
 * parent's place, while a received sync position moves only a detached blip. The stream distances
 * are taken from the server settings only when both a manager and its server exist, otherwise the
 * base object's values stay.
 */
#include <Server/Game/Elements/ServerBlip.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CServerBlip::CServerBlip(CRovikServerManager* pManager) : CNetObject(pManager)
{
	SetType(ELEMENT_BLIP);
	if (pManager != nullptr && pManager->GetServer() != nullptr)
	{
		SetStreamInDistance(pManager->GetServer()->GetSettings().m_fStreamInDistance);
		SetStreamOutDistance(pManager->GetServer()->GetSettings().m_fStreamOutDistance);
	}
	// No syncer is looked for; the blip's sync is sent, it is streamed by distance, and the flags
	// keep whatever the base constructor already set.
	SetFlag(NETOBJECT_FIND_SYNCER, false);
	SetFlags(GetFlags() | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED);
}

bool CServerBlip::WriteCreatePacket(Stream* pStream)
{
	if (!CNetObject::WriteCreatePacket(pStream))
		return false;
	CVector3D vecPosition;
	GetPosition(vecPosition);
	CBinaryWriter Writer(pStream);
	// The field order here must match ReadCreatePacket: vector, flags byte, size byte, then the
	// 32-bit icon-or-colour.
	return Writer.WriteVector3D(vecPosition) && Writer.WriteUInt8(m_ucFlags) && Writer.WriteUInt8(m_ucSize) &&
	       Writer.WriteUInt32(m_uiIconOrColour);
}

bool CServerBlip::ReadCreatePacket(Stream* pStream)
{
	if (!CNetObject::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	CVector3D vecPosition;
	uint8_t ucFlags, ucSize;
	uint32_t uiIconOrColour;
	if (!Reader.ReadSingle(&vecPosition.x) || !Reader.ReadSingle(&vecPosition.y) ||
	    !Reader.ReadSingle(&vecPosition.z) || !Reader.ReadUInt8(&ucFlags) || !Reader.ReadUInt8(&ucSize) ||
	    !Reader.ReadUInt32(&uiIconOrColour))
		return false;
	// Fields are assigned only after every read succeeded, so a short record leaves the blip
	// unchanged.
	m_vecPosition = vecPosition;
	m_ucFlags = ucFlags;
	m_ucSize = ucSize;
	m_uiIconOrColour = uiIconOrColour;
	return true;
}

bool CServerBlip::WriteSyncPacket(Stream* pStream)
{
	if (!CNetObject::WriteSyncPacket(pStream))
		return false;
	CVector3D vecPosition;
	// GetPosition, not m_vecPosition: an attached blip writes where its parent is.
	GetPosition(vecPosition);
	return CBinaryWriter(pStream).WriteVector3D(vecPosition);
}

bool CServerBlip::ReadSyncPacket(Stream* pStream)
{
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	CVector3D vecPosition;
	if (!Reader.ReadSingle(&vecPosition.x) || !Reader.ReadSingle(&vecPosition.y) || !Reader.ReadSingle(&vecPosition.z))
		return false;
	// An attached blip is where its parent is.
	if (GetParent() == nullptr)
		SetPosition(vecPosition);
	return true;
}

bool CServerBlip::SetPosition(const CVector3D& vecPosition)
{
	// Only the blip's own position is stored; while attached GetPosition ignores it, so it shows
	// again once the blip has no parent.
	m_vecPosition = vecPosition;
	return true;
}

bool CServerBlip::GetPosition(CVector3D& vecPosition)
{
	if (GetParent() != nullptr)
		return GetParent()->GetPosition(vecPosition);
	vecPosition = m_vecPosition;
	return true;
}

} // namespace Talvex3D
