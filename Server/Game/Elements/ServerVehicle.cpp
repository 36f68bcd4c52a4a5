/*
 * Serialises vehicles and handles their occupants, colours and damage. The create packet adds a
 * flags word, the lock status and either four RGB or four palette colours. The sync record adds
 * health and state floats and, outside the IV games, a packed damage block and an optional float
 * pair; each part is read whole before ApplyPhysicalSync and ApplyVehicleSync keep it. Peds' sync
 * records fill m_rgpOccupants, and each slot is checked against the ped's own vehicle id and seat
 * before use. An empty vehicle sends no sync.
 */
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Multiplayer/NetObjectMgr.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Talvex3D
{

CServerVehicle::CServerVehicle(CRovikServerManager* pManager) : CServerPhysical(pManager)
{
	SetType(ELEMENT_VEHICLE);
}

bool CServerVehicle::WriteCreatePacket(Stream* pStream)
{
	// CServerPhysical declares no create override, so this writes the same entity part.
	if (!CServerEntity::WriteCreatePacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	// Bit 0 is strong grip, bit 1 RGB mode and bit 2 engine: an RGB vehicle with its engine on
	// sends 2 | 4 = 6.
	uint32_t uiFlags = (m_bStrongGrip ? 1u : 0u) | (m_bRGBMode ? 2u : 0u) | (m_bEngine ? 4u : 0u);
	if (!Writer.WriteUInt32(uiFlags) || !Writer.WriteUInt8(uint8_t(m_uiLockStatus)))
		return false;
	// Only the colour set for the current mode is sent, and ReadCreatePacket overwrites only that
	// set.
	return m_bRGBMode ? Writer.WriteUInt32(m_rguiRGBColours, 4) : Writer.WriteUInt8(m_rgucPaletteColours, 4);
}

bool CServerVehicle::ReadCreatePacket(Stream* pStream)
{
	if (!CServerEntity::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	uint32_t uiFlags;
	uint8_t ucLock;
	if (!Reader.ReadUInt32(&uiFlags) || !Reader.ReadUInt8(&ucLock))
		return false;
	// Bit 1 picks the colour format before the colours are read, and no field changes until every
	// read succeeds.
	const bool bRGB = (uiFlags & 2) != 0;
	uint32_t rguiRGB[4];
	uint8_t rgucPalette[4];
	if (bRGB ? !Reader.ReadUInt32(rguiRGB, 4) : !Reader.ReadUInt8(rgucPalette, 4))
		return false;
	m_bStrongGrip = (uiFlags & 1) != 0;
	m_bRGBMode = bRGB;
	m_bEngine = (uiFlags & 4) != 0;
	m_uiLockStatus = ucLock;
	if (bRGB)
		std::memcpy(m_rguiRGBColours, rguiRGB, sizeof(rguiRGB));
	else
		std::memcpy(m_rgucPaletteColours, rgucPalette, sizeof(rgucPalette));
	return true;
}

bool CServerVehicle::ReadDamage(CBinaryReader& Reader, tDamage& Damage)
{
	uint8_t ucFirst;
	if (!Reader.ReadUInt8(&ucFirst))
		return false;
	// The low two bits give the kind. Kind 2 packs two states into this byte alone, kind 1 adds
	// four more bytes, and the other kinds carry nothing more.
	Damage.m_ucKind = ucFirst & 3;
	if (Damage.m_ucKind == 2)
	{
		// For example, a first byte of 0x16 is kind 2 with both states 1.
		Damage.m_rgucLastByteStates[0] = (ucFirst >> 2) & 3;
		Damage.m_rgucLastByteStates[1] = (ucFirst >> 4) & 3;
		return true;
	}
	// Kinds 0 and 3 change only the kind; every state stays as the caller preset it.
	if (Damage.m_ucKind != 1)
		return true;
	uint8_t rgucRest[4];
	if (!Reader.ReadUInt8(rgucRest, 4))
		return false;
	// The first byte and three of the rest form a 32-bit word, least significant byte first; the
	// fourth extra byte holds four more states.
	const uint32_t uiWord =
	    uint32_t(ucFirst) | uint32_t(rgucRest[0]) << 8 | uint32_t(rgucRest[1]) << 16 | uint32_t(rgucRest[2]) << 24;
	// Word layout: bits 2-13 hold six low states, bits 14-17 four flags, and bits 18-31 seven high
	// states.
	for (int i = 1; i <= 6; i++)
		Damage.m_rgucWordStatesLow[i - 1] = (uiWord >> (2 * i)) & 3;
	for (int i = 0; i < 4; i++)
		Damage.m_rgbFlags[i] = ((uiWord >> (14 + i)) & 1) != 0;
	for (int j = 1; j <= 7; j++)
		Damage.m_rgucWordStatesHigh[j - 1] = (uiWord >> (16 + 2 * j)) & 3;
	for (int i = 0; i < 4; i++)
		Damage.m_rgucLastByteStates[i] = (rgucRest[3] >> (2 * i)) & 3;
	return true;
}

bool CServerVehicle::WriteDamage(CBinaryWriter& Writer, const tDamage& Damage)
{
	if (Damage.m_ucKind == 2)
		return Writer.WriteUInt8(
		    uint8_t(2 | (Damage.m_rgucLastByteStates[0] & 3) << 2 | (Damage.m_rgucLastByteStates[1] & 3) << 4));
	if (Damage.m_ucKind != 1)
		return Writer.WriteUInt8(Damage.m_ucKind & 3);
	// Bits 0-1 hold kind 1, and every state is placed at the bits that ReadDamage takes it from.
	uint32_t uiWord = 1;
	for (int i = 1; i <= 6; i++)
		uiWord |= uint32_t(Damage.m_rgucWordStatesLow[i - 1] & 3) << (2 * i);
	// Not `flag ? 1 : 0`: GCC 12 with UBSan's bounds and shift checks together miscompiles that
	// form into setting the bits of false flags as well.
	for (int i = 0; i < 4; i++)
		uiWord |= uint32_t(Damage.m_rgbFlags[i]) << (14 + i);
	for (int j = 1; j <= 7; j++)
		uiWord |= uint32_t(Damage.m_rgucWordStatesHigh[j - 1] & 3) << (16 + 2 * j);
	uint8_t ucLast = 0;
	for (int i = 0; i < 4; i++)
		ucLast |= uint8_t((Damage.m_rgucLastByteStates[i] & 3) << (2 * i));
	return Writer.WriteUInt32(uiWord) && Writer.WriteUInt8(ucLast);
}

bool CServerVehicle::WriteSyncPacket(Stream* pStream)
{
	if (!CServerPhysical::WriteSyncPacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	// The sync flag goes out as a whole word of 0 or 1, and the reader keeps only bit 0.
	if (!Writer.WriteUInt32(m_bSyncFlag ? 1 : 0) || !Writer.WriteSingle(m_fHealth) ||
	    !Writer.WriteSingle(m_rgfStateFloats, 3))
		return false;
	if (IsIVGame())
		return true;
	if (!Writer.WriteUInt8(m_bExtraSyncFlag ? 1 : 0) || !Writer.WriteUInt32(m_uiExtraSyncWord) ||
	    !WriteDamage(Writer, m_Damage) || !Writer.WriteUInt8(m_ucExtraPairFlag))
		return false;
	// The float pair follows only when bit 0 of its flag is set.
	return (m_ucExtraPairFlag & 1) == 0 || Writer.WriteSingle(m_rgfExtraPair, 2);
}

bool CServerVehicle::ReadVehicleSync(CBinaryReader& Reader, tVehicleSync& Sync)
{
	if (!Reader.ReadUInt32(&Sync.m_uiSyncWord) || !Reader.ReadSingle(&Sync.m_fHealth) ||
	    !Reader.ReadSingle(Sync.m_rgfStateFloats, 3))
		return false;
	if (IsIVGame())
		return true;
	// A kind 2 block leaves the states it does not carry as they are.
	Sync.m_Damage = m_Damage;
	if (!Reader.ReadUInt8(&Sync.m_ucExtraSyncFlag) || !Reader.ReadUInt32(&Sync.m_uiExtraSyncWord) ||
	    !ReadDamage(Reader, Sync.m_Damage) || !Reader.ReadUInt8(&Sync.m_ucExtraPairFlag))
		return false;
	// Without a pair in the record, the stored pair is copied in, so applying the record keeps it.
	if ((Sync.m_ucExtraPairFlag & 1) == 0)
	{
		std::memcpy(Sync.m_rgfExtraPair, m_rgfExtraPair, sizeof(m_rgfExtraPair));
		return true;
	}
	return Reader.ReadSingle(Sync.m_rgfExtraPair, 2);
}

void CServerVehicle::ApplyVehicleSync(const tVehicleSync& Sync)
{
	m_bSyncFlag = (Sync.m_uiSyncWord & 1) != 0;
	m_fHealth = Sync.m_fHealth;
	std::memcpy(m_rgfStateFloats, Sync.m_rgfStateFloats, sizeof(m_rgfStateFloats));
	if (IsIVGame())
		return;
	m_bExtraSyncFlag = Sync.m_ucExtraSyncFlag != 0;
	m_uiExtraSyncWord = Sync.m_uiExtraSyncWord;
	m_Damage = Sync.m_Damage;
	m_ucExtraPairFlag = Sync.m_ucExtraPairFlag;
	std::memcpy(m_rgfExtraPair, Sync.m_rgfExtraPair, sizeof(m_rgfExtraPair));
}

bool CServerVehicle::ReadSyncPacket(Stream* pStream)
{
	if (!CNetObject::ReadSyncPacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	tPhysicalSync Physical;
	tVehicleSync Sync;
	// Both parts are read before either is applied, so a short packet changes nothing.
	if (!ReadPhysicalSync(Reader, Physical) || !ReadVehicleSync(Reader, Sync))
		return false;
	ApplyPhysicalSync(Physical);
	ApplyVehicleSync(Sync);
	return true;
}

CServerPed* CServerVehicle::GetOccupant(uint8_t ucSeat) const
{
	// Seats run from 0 to MAX_VEHICLE_SEATS - 1. A filled slot counts only while its ped still
	// names this vehicle and this seat, so a ped that has moved on leaves the seat empty.
	if (ucSeat >= MAX_VEHICLE_SEATS)
		return nullptr;
	CServerPed* pPed = m_rgpOccupants[ucSeat];
	// A destroyed ped keeps its vehicle id, but its seat is empty.
	if (pPed == nullptr || !pPed->HasFlag(NETOBJECT_REGISTERED) || pPed->m_uiVehicleId != uint32_t(GetId()) ||
	    pPed->m_ucSeat != ucSeat)
		return nullptr;
	return pPed;
}

void CServerVehicle::SetOccupant(uint8_t ucSeat, CServerPed* pPed)
{
	if (ucSeat < MAX_VEHICLE_SEATS)
		m_rgpOccupants[ucSeat] = pPed;
}

bool CServerVehicle::HasOccupant() const
{
	for (uint8_t ucSeat = 0; ucSeat < MAX_VEHICLE_SEATS; ucSeat++)
	{
		if (GetOccupant(ucSeat) != nullptr)
			return true;
	}
	return false;
}

bool CServerVehicle::CanSendSync()
{
	// An unoccupied vehicle never syncs, whatever the base rules say.
	return HasOccupant() && CServerPhysical::CanSendSync();
}

bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
{
	return HasOccupant() && CServerPhysical::CanSendSync(pMachine);
}

void CServerVehicle::Remove()
{
	CNetObjectMgr* pManager = GetManager();
	// A local vehicle, or a manager with no objects, skips the search for riders; only peds seated
	// in state 3 are handled, and entering peds are left alone.
	if (pManager != nullptr && pManager->GetObjectCount() != 0 && !IsLocal())
	{
		for (size_t i = 0; i < pManager->GetSlotLimit(); i++)
		{
			CNetObject* pObject = pManager->GetObjectInSlot(i);
			if (pObject == nullptr || !pObject->IsType(ELEMENT_PED))
				continue;
			CServerPed* pPed = static_cast<CServerPed*>(pObject);
			if (pPed->m_uiVehicleId != uint32_t(GetId()) ||
			    pPed->m_uiVehicleEnteringState != VEHICLE_ENTERING_IN_VEHICLE)
				continue;
			// Players and peds that have a resource are taken out of the vehicle, which also sends
			// their state packet; other peds are destroyed along with the vehicle.
			if (pPed->IsType(ELEMENT_PLAYER) || pPed->GetResource() != nullptr)
				pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
			else
				pManager->DestroyObject(pPed, true, false);
		}
	}
	// Emptying the slots drops the vehicle's strong references to its occupants.
	for (Strong<CServerPed>& pOccupant : m_rgpOccupants)
		pOccupant = nullptr;
	CServerPhysical::Remove();
}

void CServerVehicle::SetModelIndex(int32_t iModel)
{
	CServerPhysical::SetModelIndex(iModel);
	// The colours are drawn after the model is stored, so the new model's colour list is used; no
	// colour packet is sent here.
	RandomiseColours();
}

void CServerVehicle::SetEngine(bool bOn)
{
	// An unchanged value sends nothing, and SetDoorsLocked works the same way.
	if (bOn == m_bEngine)
		return;
	m_bEngine = bOn;
	Packet packet(PACKET_VEHICLE_ENGINE);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt8(bOn ? 1 : 0);
	SendToElementClients(packet);
}

void CServerVehicle::SetDoorsLocked(uint32_t uiStatus)
{
	if (uiStatus == m_uiLockStatus)
		return;
	m_uiLockStatus = uiStatus;
	Packet packet(PACKET_VEHICLE_LOCKED);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt8(uint8_t(uiStatus));
	SendToElementClients(packet);
}

void CServerVehicle::Fix()
{
	m_fHealth = 1000.0f;
	Packet packet(PACKET_VEHICLE_FIXED);
	CBinaryWriter(&packet).WriteUInt32(uint32_t(GetId()));
	SendToElementClients(packet);
}

void CServerVehicle::ApplyColourChanges()
{
	Packet packet(PACKET_VEHICLE_COLOURS);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt32(uint32_t(GetId()));
	Writer.WriteUInt8(m_bRGBMode ? 1 : 0);
	if (m_bRGBMode)
		Writer.WriteUInt32(m_rguiRGBColours, 4);
	else
		Writer.WriteUInt8(m_rgucPaletteColours, 4);
	SendToElementClients(packet);
}

void CServerVehicle::SetPaletteColour(size_t iIndex, uint8_t ucColour)
{
	// The caller keeps iIndex below 4. The mode is left as it is, so in RGB mode the packet
	// carries the RGB set.
	if (m_rgucPaletteColours[iIndex] == ucColour)
		return;
	m_rgucPaletteColours[iIndex] = ucColour;
	ApplyColourChanges();
}

void CServerVehicle::SetPaletteColours(const uint8_t (&rgucColours)[4])
{
	// Equal palette values still send a packet while in RGB mode, because the call switches the
	// mode.
	if (!m_bRGBMode && std::equal(rgucColours, rgucColours + 4, m_rgucPaletteColours))
		return;
	std::copy(rgucColours, rgucColours + 4, m_rgucPaletteColours);
	m_bRGBMode = false;
	ApplyColourChanges();
}

void CServerVehicle::SetRGBColours(const uint32_t (&rguiColours)[4])
{
	if (m_bRGBMode && std::equal(rguiColours, rguiColours + 4, m_rguiRGBColours))
		return;
	std::copy(rguiColours, rguiColours + 4, m_rguiRGBColours);
	m_bRGBMode = true;
	ApplyColourChanges();
}

void CServerVehicle::RandomiseColours()
{
	CRovikServerManager* pManager = GetGameManager();
	if (pManager == nullptr || pManager->GetServer() == nullptr)
		return;
	const CVehicleColourDefinitions& Definitions =
	    pManager->GetServer()->GetVehicleColours().FindDefinitions(uint32_t(m_iModelIndex));
	if (Definitions.m_Colours.empty())
	{
		// The current colours are left as they were.
		Context::LogWarn("Cannot randomise car colour %d!", m_iModelIndex);
		return;
	}
	// Two rand calls give one more bit of range: the first is shifted left once and the low bit of
	// the second is added. With 5 colours, a value of 13 picks entry 3.
	const uint32_t uiRandom = uint32_t(std::rand()) << 1 | uint32_t(std::rand() & 1);
	const tVehicleColour& Colour = Definitions.m_Colours[uiRandom % uint32_t(Definitions.m_Colours.size())];
	// The mode follows the chosen entry, and only that mode's set is overwritten; palette values
	// are cut to one byte.
	m_bRGBMode = Colour.m_bRGB;
	for (int i = 0; i < 4; i++)
	{
		if (Colour.m_bRGB)
			m_rguiRGBColours[i] = Colour.m_rgColours[i];
		else
			m_rgucPaletteColours[i] = uint8_t(Colour.m_rgColours[i]);
	}
}

} // namespace Talvex3D
