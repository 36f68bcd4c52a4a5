/*
 * Serialises pickups. The constructor takes the pickup stream distances from the game settings and
 * turns syncing off. The create packet carries the position, model, pickup type and pickup word
 * after the base fields. Position get and set only touch the stored vector.
 */
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CServerPickup::CServerPickup(CRovikServerManager* pManager) : CNetObject(pManager)
{
	SetType(ELEMENT_PICKUP);
	// With no manager or server, the distances keep the values CNetObject gave them.
	if (pManager != nullptr && pManager->GetServer() != nullptr)
	{
		SetStreamInDistance(pManager->GetServer()->GetGameSettings().m_fPickupStreamInDistance);
		SetStreamOutDistance(pManager->GetServer()->GetGameSettings().m_fPickupStreamOutDistance);
	}
	SetFlag(NETOBJECT_FIND_SYNCER, false);
	SetFlag(NETOBJECT_SEND_SYNC, false);
	SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
}

bool CServerPickup::WriteCreatePacket(Stream* pStream)
{
	if (!CNetObject::WriteCreatePacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	// An unset model goes out as NO_MODEL; the type takes one byte, and the model and the word
	// take four each.
	return Writer.WriteVector3D(m_vecPosition) && Writer.WriteUInt32(m_uiModel) && Writer.WriteUInt8(m_ucPickupType) &&
	       Writer.WriteUInt32(m_uiPickupWord);
}

bool CServerPickup::ReadCreatePacket(Stream* pStream)
{
	if (!CNetObject::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	CVector3D vecPosition;
	uint32_t uiModel, uiWord;
	uint8_t ucType;
	// Every field is read into a local first, so a short packet changes nothing.
	if (!Reader.ReadSingle(&vecPosition.x) || !Reader.ReadSingle(&vecPosition.y) ||
	    !Reader.ReadSingle(&vecPosition.z) || !Reader.ReadUInt32(&uiModel) || !Reader.ReadUInt8(&ucType) ||
	    !Reader.ReadUInt32(&uiWord))
		return false;
	m_vecPosition = vecPosition;
	m_uiModel = uiModel;
	m_ucPickupType = ucType;
	m_uiPickupWord = uiWord;
	return true;
}

bool CServerPickup::SetPosition(const CVector3D& vecPosition)
{
	m_vecPosition = vecPosition;
	return true;
}

bool CServerPickup::GetPosition(CVector3D& vecPosition)
{
	vecPosition = m_vecPosition;
	return true;
}

} // namespace Talvex3D
