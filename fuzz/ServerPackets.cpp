// Client packets of every kind through the game server's dispatch: four peers (two admitted and
// joined, one admitted, one a stranger), an element, a player and a vehicle synced by the first,
// client-made elements and the IV games' passing on and sessions allowed, then packets whose
// sender, id and payload the input chooses. Input: repeated {u8 peer, u8 id, u16 length, bytes}.
#include <Server/Elements/ElementTypes.h>
#include <Server/RovikServer.h>
#include <Server/RovikServerManager.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/MemoryStream.h>

#include <enet/enet.h>

#include <arpa/inet.h>
#include <cstdint>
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

void Handshake(CRovikServer& server, ENetPeer& peer, char cName, int32_t iGame)
{
	const uint8_t handshake[] = {
	    27, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, uint8_t(cName), uint8_t(iGame), 0};
	Receive(server, peer, 1, handshake, sizeof(handshake));
	const uint8_t answer[] = {0, 0, 0, 0};
	Receive(server, peer, 149, answer, sizeof(answer));
}

// Engine ids, the game's ids, and a few beyond.
uint32_t PickId(uint8_t ucByte)
{
	return ucByte < 40 ? ucByte : ucByte < 120 ? 100 + (ucByte - 40) : ucByte;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The high bit of the first byte (the first packet's peer is picked by the low bits) serves an
	// IV game, whose sessions and shorter records are reached then.
	const int32_t iGame = size > 0 && (data[0] & 0x80) != 0 ? 5 : 1;
	CRovikServer server(nullptr);
	server.m_iGameId = iGame;
	server.m_AcceptedGameIds = {iGame};
	server.SetSetting("synclocalentities", "true");
	server.SetSetting("iv_nativemultiplayer", "true");
	ENetPeer peers[PEERS] = {};
	for (size_t i = 0; i < PEERS; ++i)
	{
		peers[i].address.host = htonl(INADDR_LOOPBACK);
		peers[i].address.port = uint16_t(50000 + i);
	}
	Handshake(server, peers[0], 'a', iGame);
	Handshake(server, peers[1], 'b', iGame);
	Handshake(server, peers[2], 'c', iGame);
	Receive(server, peers[0], 3, nullptr, 0);
	Receive(server, peers[1], 3, nullptr, 0);

	CNetMachine* pFirst = server.GetNetMachines().GetMachineFromPeer(&peers[0]);
	CNetObject* pElement = new CNetObject(server.GetElementManager());
	server.GetElementManager()->RegisterNetObject(pElement);
	pElement->Release();
	CNetObject* pPlayer = server.GetGameManager()->Create(ELEMENT_PLAYER);
	server.GetElementManager()->RegisterNetObject(pPlayer);
	pPlayer->Release();
	CNetObject* pVehicle = server.GetGameManager()->Create(ELEMENT_VEHICLE);
	server.GetElementManager()->RegisterNetObject(pVehicle);
	pVehicle->Release();
	if (pFirst != nullptr)
	{
		for (CNetObject* pObject : {pElement, pPlayer, pVehicle})
		{
			pObject->SetSyncer(pFirst);
			pObject->SetCreatedFor(pFirst, true);
		}
	}

	while (size >= 4)
	{
		const size_t iPeer = data[0] % PEERS;
		const uint32_t uiId = PickId(data[1]);
		size_t length = size_t(data[2]) | size_t(data[3]) << 8;
		data += 4;
		size -= 4;
		if (length > size)
			length = size;
		Receive(server, peers[iPeer], uiId, data, length);
		data += length;
		size -= length;
	}
	return 0;
}
