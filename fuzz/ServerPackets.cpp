// Client packets of every kind through the game server's dispatch: four peers (two admitted and
// joined, one admitted, one a stranger), an element, a player and a vehicle synced by the first,
// client-made elements and the IV games' passing on and sessions allowed, then packets whose
// sender, id and payload the input chooses. Input: repeated {u8 peer, u8 id, u16 length, bytes}.
#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/MemoryStream.h>

#include <enet/enet.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Talvex3D;

namespace
{

constexpr size_t PEERS = 4;

void Receive(CRovikServer& server, ENetPeer& peer, uint32_t uiId, const uint8_t* pData, size_t length)
{
	std::vector<uint8_t> bytes(pData, pData + length);
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	server.ProcessPacket(tPeerInfo{&peer, nullptr}, uiId, &stream);
}

// Engine ids, the game's ids, and a few beyond.
uint32_t PickId(uint8_t ucByte)
{
	return ucByte < 40 ? ucByte : ucByte < 120 ? 100 + (ucByte - 40) : ucByte;
}

// The server, made once: making one costs far more than thousands of packets. Each input starts
// from the same scene and ends with every peer gone and every element destroyed, so an input
// replays alone as it ran in the fuzzer.
class CScene
{
  public:
	CScene() : m_Server(nullptr)
	{
		m_Server.SetGameSetting("synclocalentities", "true");
		m_Server.SetGameSetting("iv_nativemultiplayer", "true");
	}

	void Begin(int32_t iGame)
	{
		m_iGame = iGame;
		m_Server.GetIdentity().m_iGameId = iGame;
		m_Server.m_AcceptedGameIds = {iGame};
		for (size_t i = 0; i < PEERS; ++i)
		{
			m_Peers[i] = {};
			m_Peers[i].address.host = htonl(INADDR_LOOPBACK);
			m_Peers[i].address.port = uint16_t(50000 + i);
		}
		Handshake(m_Peers[0], 'a');
		Handshake(m_Peers[1], 'b');
		Handshake(m_Peers[2], 'c');
		Receive(m_Server, m_Peers[0], 3, nullptr, 0);
		Receive(m_Server, m_Peers[1], 3, nullptr, 0);

		CNetObjectMgr* pManager = m_Server.GetElementManager();
		CNetMachine* pFirst = m_Server.GetClients().GetNetMachines().GetMachineFromPeer(&m_Peers[0]);
		// An earlier input that left something behind would show here first.
		if (pFirst == nullptr || m_Server.GetClients().GetPlayerCount() != 3 || pManager->GetObjectCount() != 0)
			abort();
		CNetObject* pElement = new CNetObject(pManager);
		pManager->RegisterNetObject(pElement);
		pElement->Release();
		CNetObject* pPlayer = m_Server.GetGameManager()->Create(ELEMENT_PLAYER);
		pManager->RegisterNetObject(pPlayer);
		pPlayer->Release();
		CNetObject* pVehicle = m_Server.GetGameManager()->Create(ELEMENT_VEHICLE);
		pManager->RegisterNetObject(pVehicle);
		pVehicle->Release();
		if (pFirst != nullptr)
		{
			for (CNetObject* pObject : {pElement, pPlayer, pVehicle})
			{
				pObject->SetSyncer(pFirst);
				pObject->SetCreatedFor(pFirst, true);
			}
		}
	}

	void End()
	{
		for (ENetPeer& peer : m_Peers)
			m_Server.OnPlayerDisconnect(&peer, 0);
		CNetObjectMgr* pManager = m_Server.GetElementManager();
		for (size_t i = 0; i < pManager->GetSlotLimit(); ++i)
			pManager->DestroyObject(pManager->GetObjectInSlot(i), false, true);
	}

	CRovikServer m_Server;
	ENetPeer m_Peers[PEERS] = {};

  private:
	void Handshake(ENetPeer& peer, char cName)
	{
		const uint8_t handshake[] = {
		    27, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, uint8_t(cName), uint8_t(m_iGame), 0};
		Receive(m_Server, peer, 1, handshake, sizeof(handshake));
		const uint8_t answer[] = {0, 0, 0, 0};
		Receive(m_Server, peer, 149, answer, sizeof(answer));
	}

	int32_t m_iGame = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The high bit of the first byte (the first packet's peer is picked by the low bits) serves an
	// IV game, whose sessions and shorter records are reached then.
	// Destroyed at exit like any server, so that its script engines free what they hold.
	static CScene s_Scene;
	CScene* pScene = &s_Scene;
	pScene->Begin(size > 0 && (data[0] & 0x80) != 0 ? 5 : 1);
	while (size >= 4)
	{
		const size_t iPeer = data[0] % PEERS;
		const uint32_t uiId = PickId(data[1]);
		size_t length = size_t(data[2]) | size_t(data[3]) << 8;
		data += 4;
		size -= 4;
		if (length > size)
			length = size;
		Receive(pScene->m_Server, pScene->m_Peers[iPeer], uiId, data, length);
		data += length;
		size -= length;
	}
	pScene->End();
	return 0;
}
