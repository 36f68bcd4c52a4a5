#pragma once

#include <Multiplayer/NetMachine.h>

#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Talvex3D
{

class CBaseObject;

// Who is on the server: the client table of 256 slots (0 to 254 for game clients, 255 for the
// console's own client), the number of admitted clients, and the deadlines by which the admitted
// clients must have joined. It only keeps the table; admission decides who enters and leaves.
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
	// An admitted client in its slot, which must join by the tick ullJoinDeadline.
	void Add(size_t iSlot, CNetMachine* pClient, uint64_t ullJoinDeadline);
	// Frees the admitted client's slot.
	void Remove(CNetMachine* pClient);
	// The admitted clients that have not joined by their deadline at tick ullNow; they leave the
	// list of deadlines (not the table: their disconnect frees the slot).
	std::vector<Strong<CNetMachine>> TakeLateJoiners(uint64_t ullNow);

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
		uint64_t m_ullDeadline;
	};

	CNetMachines m_NetMachines;
	Strong<CNetMachine> m_pConsoleClient;
	uint64_t m_ullPlayerCount = 0;
	std::vector<tJoining> m_Joining;
};

} // namespace Talvex3D
