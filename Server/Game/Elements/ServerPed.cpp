/*
 * Serialises peds for the network and keeps their links to vehicles. A create packet adds the ped
 * type to the entity fields. A sync packet carries the ped record in place of the physical one:
 * ReadPedSync reads it whole into a tPedSync, ApplyPedSync then keeps it, and WritePedSync sends
 * it back out. The vehicle id, seat and entering state tie a ped to a CServerVehicle, and a record
 * may fill a seat slot only in the vehicle held in m_uiAdmittedVehicleId. Entering-state and
 * weapon changes made on the server go out as packets to the clients that have the ped.
 */
#include <Server/Game/Elements/RecordBuffer.h>
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikServerManager.h>

#include <Multiplayer/NetObjectMgr.h>

#include <Scripting/EventType.h>

#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

#include <cstring>

namespace Talvex3D
{

CServerPed::CServerPed(CRovikServerManager* pManager) : CServerPhysical(pManager)
{
	SetType(ELEMENT_PED);
}

bool CServerPed::WriteCreatePacket(Stream* pStream)
{
	return CServerEntity::WriteCreatePacket(pStream) && CBinaryWriter(pStream).WriteUInt32(m_uiPedType);
}

bool CServerPed::ReadCreatePacket(Stream* pStream)
{
	uint32_t uiPedType;
	// The type is kept only once both the entity fields and the type have been read.
	if (!CServerEntity::ReadCreatePacket(pStream) || !CBinaryReader(pStream).ReadUInt32(&uiPedType))
		return false;
	m_uiPedType = uiPedType;
	return true;
}

bool CServerPed::WritePedSync(Stream* pStream)
{
	// The widest record: the fixed fields, the blob and the player's part that may follow.
	CRecordBuffer<72 + 2 + MAX_BLOB_SIZE> Record;
	CVector3D vecPosition;
	CServerEntity::GetPosition(vecPosition);
	Record.Put(m_iPedSyncWord);
	Record.Put(vecPosition);
	Record.Put(m_vecPedSyncVector);
	Record.Put(m_vecVelocity);
	Record.Put(m_fHeadingA);
	Record.Put(m_fHeadingB);
	Record.Put(m_fHealth);
	Record.Put(uint8_t(m_uiVehicleEnteringState));
	Record.Put(m_uiVehicleId);
	Record.Put(m_ucSeat);
	Record.Put(m_usWeapon);
	// The IV games' record ends after the weapon; the ammunition, armour, flags and blob follow
	// only for the other games.
	if (!IsIVGame())
	{
		Record.Put(m_usAmmunition);
		Record.Put(m_usClipAmmunition);
		Record.Put(m_ucWeaponState);
		Record.Put(m_fArmour);
		Record.Put(m_ucPedFlags);
		// Only a blob flag of 1 is followed by a length and bytes, so an empty blob is sent as
		// flag 0 alone.
		Record.Put(uint8_t(m_usBlobLength != 0 ? 1 : 0));
		if (m_usBlobLength != 0)
		{
			Record.Put(m_usBlobLength);
			Record.PutBytes(m_rgucBlob, m_usBlobLength);
		}
	}
	return Record.WriteTo(pStream);
}

bool CServerPed::WriteSyncPacket(Stream* pStream)
{
	// Goes to CNetObject directly, so the entity and physical sync parts are not written: the ped
	// record replaces them and carries the position itself.
	return CNetObject::WriteSyncPacket(pStream) && WritePedSync(pStream);
}

bool CServerPed::ReadPedSync(CBinaryReader& Reader, tPedSync& Sync)
{
	if (!Reader.ReadInt32(&Sync.m_iSyncWord) || !ReadVector(Reader, Sync.m_vecPosition) ||
	    !ReadVector(Reader, Sync.m_vecSyncVector) || !ReadVector(Reader, Sync.m_vecVelocity) ||
	    !Reader.ReadSingle(&Sync.m_fHeadingA) || !Reader.ReadSingle(&Sync.m_fHeadingB) ||
	    !Reader.ReadSingle(&Sync.m_fHealth) || !Reader.ReadUInt8(&Sync.m_ucEnteringState) ||
	    !Reader.ReadUInt32(&Sync.m_uiVehicleId) || !Reader.ReadUInt8(&Sync.m_ucSeat) ||
	    !Reader.ReadUInt16(&Sync.m_usWeapon))
		return false;
	if (IsIVGame())
		return true;
	uint8_t ucBlob;
	if (!Reader.ReadUInt16(&Sync.m_usAmmunition) || !Reader.ReadUInt16(&Sync.m_usClipAmmunition) ||
	    !Reader.ReadUInt8(&Sync.m_ucWeaponState) || !Reader.ReadSingle(&Sync.m_fArmour) ||
	    !Reader.ReadUInt8(&Sync.m_ucPedFlags) || !Reader.ReadUInt8(&ucBlob))
		return false;
	Sync.m_bBlob = (ucBlob & 1) != 0;
	// Sync is a fresh local, so the length is zeroed here to keep a record without a blob from
	// carrying garbage.
	Sync.m_usBlobLength = 0;
	if (!Sync.m_bBlob)
		return true;
	// A blob longer than the buffer rejects the whole record.
	return Reader.ReadUInt16(&Sync.m_usBlobLength) && Sync.m_usBlobLength <= MAX_BLOB_SIZE &&
	       Reader.Read(Sync.m_rgucBlob, Sync.m_usBlobLength);
}

void CServerPed::ApplyPedSync(const tPedSync& Sync)
{
	m_iPedSyncWord = Sync.m_iSyncWord;
	m_vecPedSyncVector = Sync.m_vecSyncVector;
	m_vecVelocity = Sync.m_vecVelocity;
	m_fHeadingA = Sync.m_fHeadingA;
	m_fHeadingB = Sync.m_fHeadingB;
	m_fHealth = Sync.m_fHealth;
	m_uiVehicleEnteringState = Sync.m_ucEnteringState;
	m_uiVehicleId = Sync.m_uiVehicleId;
	m_ucSeat = Sync.m_ucSeat;
	m_usWeapon = Sync.m_usWeapon;
	// The matrix is rebuilt from heading A: any pitch or roll is dropped.
	m_Matrix.SetRotateZ(Sync.m_fHeadingA);
	// The qualified call skips virtual dispatch, so a CServerPlayer taking its own sync record
	// does not send the position packet of its SetPosition override.
	CServerEntity::SetPosition(Sync.m_vecPosition);
	// The seat slot follows the record, whatever the entering state, but only in the vehicle the
	// ped was let into.
	if (Sync.m_uiVehicleId != INVALID_VEHICLE_ID && Sync.m_uiVehicleId == m_uiAdmittedVehicleId &&
	    Sync.m_ucSeat < MAX_VEHICLE_SEATS)
	{
		CServerVehicle* pVehicle = GetVehicle();
		if (pVehicle != nullptr)
			pVehicle->SetOccupant(Sync.m_ucSeat, this);
	}
	if (IsIVGame())
		return;
	m_usAmmunition = Sync.m_usAmmunition;
	m_usClipAmmunition = Sync.m_usClipAmmunition;
	m_ucWeaponState = Sync.m_ucWeaponState;
	m_fArmour = Sync.m_fArmour;
	m_ucPedFlags = Sync.m_ucPedFlags;
	// A record without a blob leaves the last blob and its length in place, and WritePedSync keeps
	// relaying them.
	if (Sync.m_bBlob)
	{
		m_usBlobLength = Sync.m_usBlobLength;
		std::memcpy(m_rgucBlob, Sync.m_rgucBlob, Sync.m_usBlobLength);
	}
}

// Nothing is stored unless the whole record reads, so a truncated packet leaves the ped as it was.
bool CServerPed::ReadSyncPacket(Stream* pStream)
{
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	tPedSync Sync;
	if (!ReadPedSync(Reader, Sync))
		return false;
	ApplyPedSync(Sync);
	return true;
}

CServerVehicle* CServerPed::GetVehicle() const
{
	// m_uiVehicleId decides here, not the entering state, so a ped that is still entering already
	// names its vehicle.
	if (m_uiVehicleId == INVALID_VEHICLE_ID || GetManager() == nullptr)
		return nullptr;
	return static_cast<CServerVehicle*>(GetManager()->FromId(int32_t(m_uiVehicleId), ELEMENT_VEHICLE));
}

CServerVehicle* CServerPed::GetOccupiedVehicle() const
{
	// Only state 3 counts: entering (1, 2) or exiting (4) gives null, and GetOccupiedSeat then
	// gives -1.
	return m_uiVehicleEnteringState == VEHICLE_ENTERING_IN_VEHICLE ? GetVehicle() : nullptr;
}

int32_t CServerPed::GetOccupiedSeat() const
{
	return GetOccupiedVehicle() != nullptr ? int32_t(m_ucSeat) : -1;
}

bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
{
	if (m_uiVehicleId != INVALID_VEHICLE_ID && GetManager() != nullptr)
	{
		// The lookup is done without a type, so any element with that id decides; an id that no
		// longer resolves falls back to the physical rules.
		CNetObject* pVehicle = GetManager()->FromId(int32_t(m_uiVehicleId));
		if (pVehicle != nullptr)
			return pVehicle->IsCreatedFor(pMachine);
	}
	return CServerPhysical::CanExistForMachine(pMachine);
}

void CServerPed::SetHeading(float fHeading)
{
	CServerEntity::SetHeading(fHeading);
	m_fHeadingA = fHeading;
	m_fHeadingB = fHeading;
}

// Returns heading B. After SetHeading both headings match, but a sync record can set them apart.
float CServerPed::GetHeading()
{
	return m_fHeadingB;
}

void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, uint32_t uiState)
{
	m_uiVehicleEnteringState = uiState;
	// A null vehicle clears both the vehicle id and the admitted id, so no later record can seat
	// the ped anywhere.
	if (pVehicle != nullptr)
	{
		m_uiVehicleId = uint32_t(pVehicle->GetId());
		// Entering also admits the ped to this vehicle, and that is what lets later sync records
		// take a seat in it.
		m_uiAdmittedVehicleId = m_uiVehicleId;
		m_ucSeat = ucSeat;
		CNetMachine* pSyncer = GetSyncer();
		if (pSyncer != nullptr && GetManager() != nullptr)
			GetManager()->CreateObjectsAsNeeded(pSyncer, ELEMENT_VEHICLE);
	}
	else
		m_uiVehicleId = m_uiAdmittedVehicleId = INVALID_VEHICLE_ID;

	Packet packet(PACKET_PED_ENTERING_STATE);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt32(pVehicle != nullptr ? uint32_t(pVehicle->GetId()) : INVALID_VEHICLE_ID);
	Writer.WriteUInt8(ucSeat);
	Writer.WriteUInt8(uint8_t(uiState));
	SendToElementClients(packet);
}

void CServerPed::GiveWeapon(uint32_t uiWeapon, uint32_t uiAmmunition, bool bMakeCurrent)
{
	if (bMakeCurrent)
	{
		// The local copies are 16 bits wide: ammunition 70000 is kept as 4464, while the packet
		// below still carries 70000.
		m_usWeapon = uint16_t(uiWeapon);
		m_usAmmunition = uint16_t(uiAmmunition);
	}
	Packet packet(PACKET_GIVE_WEAPON);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt32(uiWeapon);
	Writer.WriteUInt32(uiAmmunition);
	Writer.WriteUInt8(bMakeCurrent ? 1 : 0);
	SendToElementClients(packet);
}

void CServerPed::OnSpawned()
{
	EventHandlers::CEventType* pEvent =
	    GetGameManager() != nullptr ? GetGameManager()->GetEvent(CRovikServerManager::EVENT_PED_SPAWN) : nullptr;
	// Without a manager or a registered event, nothing fires.
	if (pEvent == nullptr)
		return;
	CArgumentArray Arguments;
	Arguments.AddObject(this);
	pEvent->Trigger(Arguments);
}

} // namespace Talvex3D
