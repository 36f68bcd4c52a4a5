#pragma once

#include <Engine/ScriptClassName.h>
#include <Multiplayer/NetObject.h>

#include <Network/IPAddress.h>
#include <Network/Packet.h>

#include <Engine/ArgumentMap.h>
#include <Engine/BaseObject.h>
#include <Engine/LogBudget.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <string>

namespace Talvex3D
{

class CNetObjectMgr;
class Stream;

// One connected client (script class Client), or the console pseudo-client that stands for the
// server operator: no peer, never sent anything.
class CNetMachine : public CBaseObject
{
  public:
	explicit CNetMachine(CNetObjectMgr* pManager);
	~CNetMachine() override;

	CNetObjectMgr* GetManager() const
	{
		return m_pManager;
	}

	// False for the console, for a client that has left (no slot) and without a transport; else
	// the transport's send to this peer.
	bool SendPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel);

	// The player element, refreshed from its id when the reference has gone.
	CNetObject* GetPlayer();
	int32_t GetPlayerId() const
	{
		return m_iPlayerId;
	}
	// The element takes the client's name; packets 28 (to every peer) and 5 follow.
	void SetPlayer(CNetObject* pPlayer);
	// Packet 5: the player element's id when it is created for this client, else 0xFFFFFFFF.
	void SendPlayer();
	// Destroys the player element, if any.
	void DespawnPlayer();
	// Packet 36 with the flags, to every peer.
	void SendUpdate();

	// Stores the value (a null value or one of type 0 removes the key) and, when bSend, sends
	// packet 26 to every peer. A value that cannot travel is refused: false, nothing stored or sent.
	bool SetData(const char* szKey, const CArgument* pValue, bool bSend);
	bool RemoveData(const char* szKey);
	void ClearData();
	CArgumentMap& GetData()
	{
		return m_Data;
	}

	// The dimension of the player element (its parent's when attached; -1 without a player)
	// equals the element's (its parent's when attached).
	bool IsObjectOnMyDimension(CNetObject* pObject);
	int32_t GetDimension();

	// The client record of packets 20 and 21.
	bool Write(Stream* pStream);

	int32_t GetIndex() const
	{
		return m_iIndex;
	}
	void SetIndex(int32_t iIndex)
	{
		m_iIndex = iIndex;
	}
	const char* GetName() const
	{
		return m_strName.c_str();
	}
	void SetName(const char* szName)
	{
		m_strName = szName != nullptr ? szName : "";
	}
	void* GetPeer() const
	{
		return m_pPeer;
	}
	// A client with a connection behind it: not the console, which has no peer, nor a client that
	// has left (its peer handle may serve a newcomer by now).
	bool IsConnected() const
	{
		return !m_bConsole && m_pPeer != nullptr && m_iIndex >= 0;
	}
	void SetPeer(void* pPeer)
	{
		m_pPeer = pPeer;
	}
	void* GetConnection() const
	{
		return m_pConnection;
	}
	void SetConnection(void* pConnection)
	{
		m_pConnection = pConnection;
	}
	CIPAddress& GetAddress()
	{
		return m_Address;
	}
	const char* GetGameName() const
	{
		return m_strGameName.c_str();
	}
	void SetGameName(const char* szGameName)
	{
		m_strGameName = szGameName != nullptr ? szGameName : "";
	}
	int32_t GetGame() const
	{
		return m_iGame;
	}
	void SetGame(int32_t iGame)
	{
		m_iGame = iGame;
	}
	uint8_t GetGameVersion() const
	{
		return m_ucGameVersion;
	}
	void SetGameVersion(uint8_t ucGameVersion)
	{
		m_ucGameVersion = ucGameVersion;
	}
	bool IsJoined() const
	{
		return m_bJoined;
	}
	void SetJoined(bool bJoined)
	{
		m_bJoined = bJoined;
	}
	bool IsAdministrator() const
	{
		return m_bAdministrator;
	}
	// Stores a changed value and sends packet 36; an unchanged one sends nothing.
	void SetAdministrator(bool bAdministrator);
	bool IsConsole() const
	{
		return m_bConsole;
	}
	void SetConsole(bool bConsole)
	{
		m_bConsole = bConsole;
	}
	bool IsStreaming() const
	{
		return m_bStreaming;
	}
	void SetStreaming(bool bStreaming)
	{
		m_bStreaming = bStreaming;
	}
	// Whether a log line this client caused may be written: at most CLogBudget's rate, the
	// console always. Lines held back before are reported first.
	bool MayLog();
	// Bit 0 administrator, bit 1 console.
	uint8_t GetFlags() const
	{
		return static_cast<uint8_t>((m_bAdministrator ? 1 : 0) | (m_bConsole ? 2 : 0));
	}

  private:
	bool IsServer() const;

	CNetObjectMgr* m_pManager;
	CIPAddress m_Address;
	void* m_pPeer = nullptr;
	std::string m_strGameName;
	int32_t m_iGame = -1;
	uint8_t m_ucGameVersion = 255;
	int32_t m_iIndex = -1;
	std::string m_strName;
	Weak<CNetObject> m_pPlayer;
	int32_t m_iPlayerId = INVALID_NETWORK_ID;
	void* m_pConnection = nullptr;
	CArgumentMap m_Data;
	bool m_bJoined = false;
	bool m_bAdministrator = false;
	bool m_bConsole = false;
	bool m_bStreaming = true;
	CLogBudget m_LogBudget;
};

// The table of 256 client slots (slot 255 holds the console). Each slot holds a reference.
class CNetMachines
{
  public:
	CNetMachines() = default;
	CNetMachines(const CNetMachines&) = delete;
	CNetMachines& operator=(const CNetMachines&) = delete;

	CNetMachine* GetMachine(size_t iIndex) const
	{
		return iIndex < MAX_NET_MACHINES ? m_rgMachines[iIndex].Get() : nullptr;
	}
	// The client whose peer handle is pPeer, scanning from slot 0; null for none (and for null).
	CNetMachine* GetMachineFromPeer(void* pPeer) const;
	// Puts the client in the slot (its index becomes the slot); false for a slot out of range or taken.
	bool SetMachine(size_t iIndex, CNetMachine* pMachine);
	// Empties the slot: the client's index becomes -1 and the slot's reference goes.
	void RemoveMachine(size_t iIndex);
	// The lowest empty slot, -1 when all are taken.
	int32_t GetFreeSlot() const;
	// The lowest occupied slot at or after iFrom, MAX_NET_MACHINES when there is none. The walks
	// that run every frame visit the clients through it and read a bitmap, not all 256 slots:
	//   for (size_t i = Machines.NextMachine(0); i < MAX_NET_MACHINES; i = Machines.NextMachine(i + 1))
	size_t NextMachine(size_t iFrom) const;
	// Clears the data of every client.
	void ClearData();

	int32_t GetLocalIndex() const
	{
		return m_iLocalIndex;
	}
	void SetLocalIndex(int32_t iIndex)
	{
		m_iLocalIndex = iIndex;
	}

  private:
	int32_t m_iLocalIndex = -1;
	Strong<CNetMachine> m_rgMachines[MAX_NET_MACHINES];
	// Bit i set: slot i holds a client.
	uint64_t m_rgOccupied[MAX_NET_MACHINES / 64] = {};
};

template <> inline constexpr const char* ScriptClassName<CNetMachine> = "Client";

} // namespace Talvex3D
