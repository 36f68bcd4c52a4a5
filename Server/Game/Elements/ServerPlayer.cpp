/*
 * Extends the ped record for a client's own ped. Outside the IV games the sync record gains a
 * relayed player part after the ped record, and reading takes both in full before either is kept.
 * A player admitted to a vehicle and sitting in seat 0 hands that vehicle's syncing to its own
 * syncer. A move made on the server sends the new position to the clients.
 */
#include <Server/Game/Elements/RecordBuffer.h>
#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GamePackets.h>

#include <Multiplayer/NetObjectMgr.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

#include <cstring>

namespace Talvex3D
{

CServerPlayer::CServerPlayer(CRovikServerManager* pManager) : CServerPed(pManager)
{
	SetType(ELEMENT_PLAYER);
	SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

bool CServerPlayer::WriteSyncPacket(Stream* pStream)
{
	if (!CServerPed::WriteSyncPacket(pStream))
		return false;
	if (IsIVGame())
		return true;
	// 2 + 48 + 4 + 1 + 2 = 57 bytes, exactly the size of the player part.
	CRecordBuffer<2 + sizeof(m_rgucPlayerBlock) + 4 + 1 + 2> Record;
	Record.Put(m_usPlayerWordA);
	Record.PutBytes(m_rgucPlayerBlock, sizeof(m_rgucPlayerBlock));
	Record.Put(m_uiPlayerWordB);
	Record.Put(uint8_t(m_bPlayerFlag ? 1 : 0));
	Record.Put(m_usPlayerWordC);
	return Record.WriteTo(pStream);
}

bool CServerPlayer::ReadSyncPacket(Stream* pStream)
{
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	tPedSync Sync;
	if (!ReadPedSync(Reader, Sync))
		return false;
	uint16_t usWordA = 0, usWordC = 0;
	uint8_t rgucBlock[sizeof(m_rgucPlayerBlock)];
	uint32_t uiWordB = 0;
	uint8_t ucFlag = 0;
	const bool bIV = IsIVGame();
	if (!bIV && (!Reader.ReadUInt16(&usWordA) || !Reader.Read(rgucBlock, sizeof(rgucBlock)) ||
	             !Reader.ReadUInt32(&uiWordB) || !Reader.ReadUInt8(&ucFlag) || !Reader.ReadUInt16(&usWordC)))
		return false;

	ApplyPedSync(Sync);
	if (!bIV)
	{
		m_usPlayerWordA = usWordA;
		std::memcpy(m_rgucPlayerBlock, rgucBlock, sizeof(rgucBlock));
		m_uiPlayerWordB = uiWordB;
		m_bPlayerFlag = ucFlag != 0;
		m_usPlayerWordC = usWordC;
	}
	// The driver's client syncs the vehicle, once the player was let into it.
	if (m_uiVehicleId != INVALID_VEHICLE_ID && m_uiVehicleId == m_uiAdmittedVehicleId && m_ucSeat == 0 &&
	    m_uiVehicleEnteringState == VEHICLE_ENTERING_IN_VEHICLE)
	{
		CNetObject* pVehicle = GetManager()->FromId(int32_t(m_uiVehicleId));
		// The syncer is reassigned only when it differs, and never to null.
		if (pVehicle != nullptr && GetSyncer() != nullptr && pVehicle->GetSyncer() != GetSyncer())
			pVehicle->SetSyncer(GetSyncer());
	}
	return true;
}

bool CServerPlayer::SetPosition(const CVector3D& vecPosition)
{
	// CServerPed has no SetPosition override, so the position is stored through the entity; the
	// packet then carries the same position.
	CServerPed::SetPosition(vecPosition);
	Packet packet(PACKET_PLAYER_POSITION);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteVector3D(vecPosition);
	SendToElementClients(packet);
	return true;
}

} // namespace Talvex3D
