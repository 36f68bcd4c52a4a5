#pragma once

#include <Multiplayer/NetMachine.h>

#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Talvex3D
{

class CBaseObject;
class CIPAddress;

// Who is on the server: the client table of 256 slots (0 to 254 for game clients, 255 for the
// console's own client), the number of admitted clients, and the admitted clients that have not
// joined yet. It only keeps the table; admission decides who enters and leaves.
class CClientRegistry
{
  public:
	static constexpr int32_t CONSOLE_CLIENT_INDEX = 255;
	// Clients take slots 0 to 254 of the client table; slot 255 is the console's.
	static constexpr size_t MAX_PLAYERS_LIMIT = CONSOLE_CLIENT_INDEX;

	CNetMachines& GetNetMachines()
	{
		return m_NetMachines;
	}
	const CNetMachines& GetNetMachines() const
	{
		return m_NetMachines;
	}
	CNetMachine* GetConsoleClient() const
	{
		return m_pConsoleClient;
	}
	// Admitted clients (the console is not one).
	uint64_t GetPlayerCount() const
	{
		return m_ullPlayerCount;
	}
	// Whether the client is a console client (the server's own "Console" in slot 255).
	static bool IsConsoleClient(CBaseObject* pClient);

	// Puts the console's client in slot 255.
	void SetConsoleClient(CNetMachine* pConsole);
	// Case-insensitive, over every slot.
	bool IsNicknameInUse(const char* szNickname) const;
	// The lowest free game slot while fewer than iMaxPlayers clients are admitted; -1 when full.
	int32_t FindFreeSlot(size_t iMaxPlayers) const;
	// An admitted client in its slot, admitted at the tick ullAdmitted; it is joining until it joins.
	void Add(size_t iSlot, CNetMachine* pClient, uint64_t ullAdmitted);
	// Frees the admitted client's slot.
	void Remove(CNetMachine* pClient);
	// Admitted clients from the address that have not joined yet.
	size_t CountJoining(const CIPAddress& Address) const;
	// The admitted clients not joined yet for which isLate(client, tick admitted) holds; they leave
	// the list of joining clients (not the table: their disconnect frees the slot).
	template <class F> std::vector<Strong<CNetMachine>> TakeLateJoiners(F&& isLate)
	{
		std::vector<Strong<CNetMachine>> Late;
		std::erase_if(m_Joining, [&](const tJoining& joining) {
			CNetMachine* pClient = joining.m_pClient.Get();
			if (pClient == nullptr || pClient->GetIndex() < 0 || pClient->IsJoined())
				return true;
			if (!isLate(pClient, joining.m_ullAdmitted))
				return false;
			Late.emplace_back(pClient);
			return true;
		});
		return Late;
	}

	// Calls fn(slot, client) for each client in the table that has joined, in slot order.
	template <class F> void ForEachJoined(F&& fn) const
	{
		for (size_t i = m_NetMachines.NextMachine(0); i < MAX_NET_MACHINES; i = m_NetMachines.NextMachine(i + 1))
		{
			CNetMachine* pClient = m_NetMachines.GetMachine(i);
			if (pClient != nullptr && pClient->IsJoined())
				fn(i, pClient);
		}
	}

  private:
	struct tJoining
	{
		Weak<CNetMachine> m_pClient;
		uint64_t m_ullAdmitted;
	};

	CNetMachines m_NetMachines;
	Strong<CNetMachine> m_pConsoleClient;
	uint64_t m_ullPlayerCount = 0;
	std::vector<tJoining> m_Joining;
};

} // namespace Talvex3D
