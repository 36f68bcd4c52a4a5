/*
 * Holds one client's peer, player, flags and data, and on the server broadcasts each change to
 * every client through the object manager. The player is kept both as a reference and as an id:
 * GetPlayer looks the object up again by id when the reference is empty, and SetPlayer changes
 * both, then announces the change and sends the client its own player. SetData builds the
 * broadcast record before storing, so a value that cannot be written is never kept. CNetMachines
 * is a fixed table of clients whose occupancy bitmap lets NextMachine skip empty slots quickly.
 */
#include <Multiplayer/NetMachine.h>

#include <Multiplayer/NetObjectMgr.h>

#include <Network/NetSystem.h>

#include <Engine/Assert.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>

#include <cstring>

namespace Talvex3D
{

namespace
{

// This is sent in place of a player id when there is none; it has all 32 bits set.
constexpr uint32_t NONE_ID = 0xFFFFFFFF;

} // namespace

CNetMachine::CNetMachine(CNetObjectMgr* pManager) : m_pManager(pManager)
{
}

CNetMachine::~CNetMachine()
{
	m_Data.Clear();
	m_pPlayer = nullptr;
}

bool CNetMachine::IsServer() const
{
	// A client with no manager counts as not on the server, so every broadcast below is skipped.
	return m_pManager != nullptr && m_pManager->IsServer();
}

bool CNetMachine::SendPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel)
{
	// A client that has left keeps its peer handle, which the transport may have given to a
	// newcomer by now.
	if (m_bConsole || m_iIndex < 0 || m_pManager == nullptr || m_pManager->GetNetSystem() == nullptr)
		return false;
	return m_pManager->GetNetSystem()->SendPacket(m_pPeer, pPacket, priority, flags, ucChannel);
}

CNetObject* CNetMachine::GetPlayer()
{
	CNetObject* pPlayer = m_pPlayer.Get();
	// When the cached reference is empty but an id is known, the object is looked up by id and
	// cached again.
	if (pPlayer == nullptr && m_iPlayerId != INVALID_NETWORK_ID && m_pManager != nullptr)
	{
		pPlayer = m_pManager->FromId(m_iPlayerId);
		m_pPlayer = pPlayer;
	}
	return pPlayer;
}

void CNetMachine::SetPlayer(CNetObject* pPlayer)
{
	// The comparison goes through GetPlayer, so setting the same object twice sends nothing.
	if (pPlayer == GetPlayer())
		return;
	m_pPlayer = pPlayer;
	// The id and the reference change together so that later lookups by id find the new object.
	m_iPlayerId = pPlayer != nullptr ? pPlayer->GetId() : INVALID_NETWORK_ID;
	if (m_pManager != nullptr)
		m_pManager->OnPlayerChanged();
	if (pPlayer != nullptr)
		pPlayer->SetName(m_strName.c_str());
	if (IsServer())
	{
		Packet packet(PACKET_PLAYER_ELEMENT_CHANGED);
		CBinaryWriter Writer(&packet);
		// The record is a count of 1, the client index and the player id; client 3 losing its
		// player sends 1, 3 and NONE_ID.
		Writer.WriteUInt16(1);
		Writer.WriteUInt32(static_cast<uint32_t>(m_iIndex));
		Writer.WriteUInt32(pPlayer != nullptr ? static_cast<uint32_t>(pPlayer->GetId()) : NONE_ID);
		m_pManager->SendEveryonePacket(&packet);
	}
	SendPlayer();
}

void CNetMachine::SendPlayer()
{
	// This goes only to joined clients and never to the console, for which SendPacket refuses
	// anyway.
	if (!IsServer() || !m_bJoined || m_bConsole)
		return;
	CNetObject* pPlayer = GetPlayer();
	Packet packet(PACKET_PLAYER_ELEMENT);
	CBinaryWriter(&packet).WriteUInt32(
	    pPlayer != nullptr && pPlayer->IsCreatedFor(this) ? static_cast<uint32_t>(pPlayer->GetId()) : NONE_ID);
	SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS);
}

void CNetMachine::DespawnPlayer()
{
	CNetObject* pPlayer = GetPlayer();
	if (pPlayer == nullptr)
		return;
	if (m_pManager != nullptr)
		m_pManager->DestroyObject(pPlayer, true, false);
	SetPlayer(nullptr);
}

void CNetMachine::SendUpdate()
{
	if (!IsServer())
		return;
	Packet packet(PACKET_CLIENT_FLAGS);
	CBinaryWriter Writer(&packet);
	// The record has the same layout as the player change: a count of 1, the client index, then
	// the flag byte.
	Writer.WriteUInt16(1);
	Writer.WriteUInt32(static_cast<uint32_t>(m_iIndex));
	Writer.WriteUInt8(GetFlags());
	m_pManager->SendEveryonePacket(&packet);
}

void CNetMachine::SetAdministrator(bool bAdministrator)
{
	// An unchanged value sends no update.
	if (bAdministrator == m_bAdministrator)
		return;
	m_bAdministrator = bAdministrator;
	SendUpdate();
}

bool CNetMachine::SetData(const char* szKey, const CArgument* pValue, bool bSend)
{
	if (szKey == nullptr)
		return false;
	size_t iKeyLength = std::strlen(szKey);
	Packet packet(PACKET_CLIENT_DATA);
	CBinaryWriter Writer(&packet);
	// The record holds a count of 1, the client index, a data count of 1 and the key, then a type
	// byte and the value. A removal writes only the nil type.
	Writer.WriteUInt16(1);
	Writer.WriteUInt32(static_cast<uint32_t>(m_iIndex));
	Writer.WriteUInt16(1);
	Writer.WriteString(szKey, iKeyLength);
	// A null or nil value removes the key, and the removal is broadcast even when the key was
	// absent.
	if (pValue == nullptr || pValue->GetType() == ARGUMENT_NIL)
	{
		Writer.WriteUInt8(ARGUMENT_NIL);
		m_Data.Remove(szKey);
	}
	else
	{
		// Written first: a value the clients cannot be given is not kept either. The record's
		// data count is 16 bits, so the map stops growing there.
		if (!Writer.WriteUInt8(pValue->GetType()) || !pValue->Write(&packet))
			return false;
		// A new key is refused once MAX_DATA_ENTRIES is reached, while replacing an existing key
		// passes this check.
		if (m_Data.Get(szKey) == nullptr && m_Data.GetCount() >= CNetObjectMgr::MAX_DATA_ENTRIES)
			return false;
		if (!CNetObjectMgr::SetData(m_Data, szKey, pValue))
			return false;
	}
	// With bSend false the change is stored but no client is told.
	if (bSend && IsServer())
		m_pManager->SendEveryonePacket(&packet);
	return true;
}

bool CNetMachine::RemoveData(const char* szKey)
{
	// An absent key returns false, so nothing is broadcast for it.
	if (szKey == nullptr || m_Data.Get(szKey) == nullptr)
		return false;
	return SetData(szKey, nullptr, true);
}

void CNetMachine::ClearData()
{
	// Data is cleared locally in every case, but only the server broadcasts the clear.
	m_Data.Clear();
	if (!IsServer())
		return;
	Packet packet(PACKET_CLIENT_DATA_CLEARED);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt16(1);
	Writer.WriteUInt32(static_cast<uint32_t>(m_iIndex));
	m_pManager->SendEveryonePacket(&packet);
}

int32_t CNetMachine::GetDimension()
{
	CNetObject* pPlayer = GetPlayer();
	// This is the player's effective dimension, or -1 when the client has no player.
	return pPlayer != nullptr ? pPlayer->GetEffectiveDimension() : -1;
}

bool CNetMachine::IsObjectOnMyDimension(CNetObject* pObject)
{
	return pObject != nullptr && GetDimension() == pObject->GetEffectiveDimension();
}

bool CNetMachine::Write(Stream* pStream)
{
	CBinaryWriter Writer(pStream);
	CNetObject* pPlayer = GetPlayer();
	// The fields go in this order: flags, game, game version, player id (NONE_ID when there is
	// none) and name. The chain stops at the first write that fails.
	bool bWritten = Writer.WriteUInt8(GetFlags()) && Writer.WriteUInt8(static_cast<uint8_t>(m_iGame)) &&
	                Writer.WriteUInt8(m_ucGameVersion) &&
	                Writer.WriteUInt32(pPlayer != nullptr ? static_cast<uint32_t>(pPlayer->GetId()) : NONE_ID) &&
	                Writer.WriteString(m_strName.data(), m_strName.size());
	if (!bWritten)
		return false;
	if (!CNetObjectMgr::WriteData(m_Data, pStream))
	{
		// A failed data write is reported as an assertion and fails the whole write.
		_GShowAssert("CNetObjectMgr::WriteData(m_Data, pStream)", __FILE__, __func__, __LINE__);
		return false;
	}
	return true;
}

CNetMachine* CNetMachines::GetMachineFromPeer(void* pPeer) const
{
	// This scans every slot; a null peer matches no client.
	if (pPeer == nullptr)
		return nullptr;
	for (const Strong<CNetMachine>& pMachine : m_rgMachines)
		if (pMachine != nullptr && pMachine->GetPeer() == pPeer)
			return pMachine;
	return nullptr;
}

bool CNetMachines::SetMachine(size_t iIndex, CNetMachine* pMachine)
{
	// Out-of-range indexes and occupied slots are refused, so an existing client is never
	// replaced.
	if (iIndex >= MAX_NET_MACHINES || pMachine == nullptr || m_rgMachines[iIndex] != nullptr)
		return false;
	m_rgMachines[iIndex] = pMachine;
	// Bit iIndex % 64 of word iIndex / 64 marks the slot as taken; index 70 sets bit 6 of word 1.
	m_rgOccupied[iIndex / 64] |= uint64_t(1) << (iIndex % 64);
	pMachine->SetIndex(static_cast<int32_t>(iIndex));
	return true;
}

void CNetMachines::RemoveMachine(size_t iIndex)
{
	if (iIndex >= MAX_NET_MACHINES || m_rgMachines[iIndex] == nullptr)
		return;
	// An index of -1 makes the removed client's SendPacket refuse to send from then on.
	m_rgMachines[iIndex]->SetIndex(-1);
	m_rgMachines[iIndex] = nullptr;
	m_rgOccupied[iIndex / 64] &= ~(uint64_t(1) << (iIndex % 64));
}

size_t CNetMachines::NextMachine(size_t iFrom) const
{
	// The first word is masked below iFrom's bit, so iFrom 70 clears bits 0–5 of word 1. The
	// lowest set bit found gives the next occupied index, or MAX_NET_MACHINES when there is none.
	for (size_t iWord = iFrom / 64; iWord < MAX_NET_MACHINES / 64; iWord++)
	{
		uint64_t ulBits = m_rgOccupied[iWord];
		if (iWord == iFrom / 64)
			ulBits &= ~uint64_t(0) << (iFrom % 64);
		if (ulBits != 0)
			return iWord * 64 + static_cast<size_t>(__builtin_ctzll(ulBits));
	}
	return MAX_NET_MACHINES;
}

int32_t CNetMachines::GetFreeSlot() const
{
	// This returns the lowest empty index, or -1 when every slot is taken.
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
		if (m_rgMachines[i] == nullptr)
			return static_cast<int32_t>(i);
	return -1;
}

void CNetMachines::ClearData()
{
	// Only local data is cleared here; unlike CNetMachine::ClearData, no packet is sent.
	for (Strong<CNetMachine>& pMachine : m_rgMachines)
		if (pMachine != nullptr)
			pMachine->GetData().Clear();
}

bool CNetMachine::MayLog()
{
	// The console is never rate-limited.
	if (m_bConsole)
		return true;
	uint32_t uiHeldBack = 0;
	const CClock& Clock = m_pManager != nullptr ? m_pManager->GetClock() : CClock::System();
	// The budget is charged at the manager's clock, or at the system clock without a manager, and
	// a refusal drops the line. Lines held back earlier are reported as one warning before this
	// line is allowed.
	if (!m_LogBudget.Take(Clock.GetSeconds(), uiHeldBack))
		return false;
	if (uiHeldBack != 0)
		Context::LogWarn("%u lines caused by %s were not logged", uiHeldBack, m_strName.c_str());
	return true;
}

} // namespace Talvex3D
