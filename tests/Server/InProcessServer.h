#pragma once

// A game server object without a transport host, fed packets from peers that are plain ENet peer
// records; events of the types a test listens to are recorded.

#include "GameClient.h"
#include "RecordingHandler.h"

#include <Server/Game/RovikServer.h>

#include <Multiplayer/NetMachine.h>

#include <Scripting/EventHandlers.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/MemoryStream.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

class InProcessServer : public ::testing::Test
{
  protected:
	InProcessServer(size_t iPeers, uint16_t usFirstPort) : m_Server(nullptr), m_Peers(iPeers)
	{
		// Each peer is a player of its own address (127.0.0.1, 127.0.0.2, ...), as admission
		// lets only a few clients of one address join at once.
		for (size_t i = 0; i < iPeers; ++i)
		{
			m_Peers[i] = ENetPeer{};
			m_Peers[i].address.host = htonl(uint32_t(INADDR_LOOPBACK + i));
			m_Peers[i].address.port = uint16_t(usFirstPort + i);
		}
		m_Server.GetIdentity().m_iGameId = 1;
		m_Server.m_AcceptedGameIds = {1};
	}

	void Receive(size_t iPeer, uint32_t uiId, const std::vector<uint8_t>& payload = {})
	{
		std::vector<uint8_t> bytes = payload;
		Talvex3D::CMemoryStream stream(bytes.data(), bytes.size(), true, false);
		m_Server.ProcessPacket(Talvex3D::tPeerInfo{&m_Peers[iPeer], nullptr}, uiId, &stream);
	}

	// Handshake and file-list answer; the client, or null when it was refused.
	Talvex3D::CNetMachine* Admit(size_t iPeer, const std::string& strNick)
	{
		TestClient::tHandshake handshake;
		handshake.m_strNick = strNick;
		Receive(iPeer, 1, handshake.Build());
		Receive(iPeer, 149, TestClient::CBytes().U32(0));
		return Client(iPeer);
	}
	Talvex3D::CNetMachine* Join(size_t iPeer, const std::string& strNick)
	{
		Talvex3D::CNetMachine* pClient = Admit(iPeer, strNick);
		Receive(iPeer, 3);
		return pClient;
	}
	Talvex3D::CNetMachine* Client(size_t iPeer)
	{
		return m_Server.GetClients().GetNetMachines().GetMachineFromPeer(&m_Peers[iPeer]);
	}

	void Listen(const char* szEvent, bool bPrevent = false)
	{
		m_Server.GetScripts().GetResourceMgr()->GetEventHandlers()->GetEventType(szEvent)->AddHandler(
		    new CRecordingHandler(&m_Events, bPrevent));
	}

	Talvex3D::CRovikServer m_Server;
	std::vector<ENetPeer> m_Peers;
	std::vector<std::string> m_Events;
};
