/*
 * Keeps the client table and its counts: a case-insensitive nickname check, finding a free game
 * slot, admission and removal, and counting joining clients per address. Add fills a slot and
 * records the client as joining with its admission tick. Remove only frees the slot, so stale
 * joining entries stay until TakeLateJoiners drops them.
 */
#include <Server/Core/ClientRegistry.h>

#include <Network/IPAddress.h>

#include <algorithm>
#include <cstring>

namespace Talvex3D
{

namespace
{

// Folds only ASCII A to Z. It stops at the first difference or at a shared terminator, so a
// shorter string fails where its terminator meets a non-zero byte.
bool EqualsIgnoringCase(const char* szA, const char* szB)
{
	for (;; ++szA, ++szB)
	{
		char a = *szA, b = *szB;
		if (a >= 'A' && a <= 'Z')
			a = char(a - 'A' + 'a');
		if (b >= 'A' && b <= 'Z')
			b = char(b - 'A' + 'a');
		if (a != b)
			return false;
		if (a == '\0')
			return true;
	}
}

} // namespace

bool CClientRegistry::IsConsoleClient(CBaseObject* pClient)
{
	CNetMachine* pMachine = dynamic_cast<CNetMachine*>(pClient);
	return pMachine != nullptr && pMachine->IsConsole();
}

void CClientRegistry::SetConsoleClient(CNetMachine* pConsole)
{
	m_pConsoleClient = pConsole;
	m_NetMachines.SetLocalIndex(CONSOLE_CLIENT_INDEX);
	m_NetMachines.SetMachine(CONSOLE_CLIENT_INDEX, pConsole);
}

bool CClientRegistry::IsNicknameInUse(const char* szNickname) const
{
	for (size_t i = 0; i < MAX_NET_MACHINES; ++i)
	{
		CNetMachine* pClient = m_NetMachines.GetMachine(i);
		if (pClient != nullptr && EqualsIgnoringCase(pClient->GetName(), szNickname))
			return true;
	}
	return false;
}

int32_t CClientRegistry::FindFreeSlot(size_t iMaxPlayers) const
{
	// Slot 255 belongs to the console even while it is empty.
	if (m_ullPlayerCount >= std::min(iMaxPlayers, MAX_PLAYERS_LIMIT))
		return -1;
	// Only slots 0 to 254 are scanned. For example, iMaxPlayers 300 is capped to 255 admitted
	// clients.
	for (size_t i = 0; i < size_t(CONSOLE_CLIENT_INDEX); ++i)
	{
		if (m_NetMachines.GetMachine(i) == nullptr)
			return int32_t(i);
	}
	return -1;
}

void CClientRegistry::Add(size_t iSlot, CNetMachine* pClient, uint64_t ullAdmitted)
{
	m_NetMachines.SetMachine(iSlot, pClient);
	++m_ullPlayerCount;
	m_Joining.push_back({pClient, ullAdmitted});
}

void CClientRegistry::Remove(CNetMachine* pClient)
{
	// The client must have been admitted with Add and still hold its slot index, which
	// RemoveMachine frees.
	--m_ullPlayerCount;
	m_NetMachines.RemoveMachine(size_t(pClient->GetIndex()));
}

size_t CClientRegistry::CountJoining(const CIPAddress& Address) const
{
	const bool bIPv4 = Address.m_usFamily == CIPAddress::FAMILY_IPV4;
	size_t iCount = 0;
	for (const tJoining& joining : m_Joining)
	{
		CNetMachine* pClient = joining.m_pClient.Get();
		// Entries whose client is gone, has lost its slot (negative index) or has joined are
		// skipped but kept in the list.
		if (pClient == nullptr || pClient->GetIndex() < 0 || pClient->IsJoined())
			continue;
		const CIPAddress& Other = pClient->GetAddress();
		// The bool adds 0 or 1, and only the bytes of the address's own family are compared.
		iCount += Other.m_usFamily == Address.m_usFamily &&
		          (bIPv4 ? memcmp(Other.m_IPv4, Address.m_IPv4, sizeof(Address.m_IPv4))
		                 : memcmp(Other.m_IPv6, Address.m_IPv6, sizeof(Address.m_IPv6))) == 0;
	}
	return iCount;
}

} // namespace Talvex3D
