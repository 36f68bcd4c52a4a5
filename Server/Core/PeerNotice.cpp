/*
 * Sends the server's name or game mode as one reliable, low-priority string packet on the
 * server-info channel, to one client or to every peer. As an identity listener, CPeerNotice
 * broadcasts each change to all peers.
 */
#include <Server/Core/PeerNotice.h>
#include <Server/Core/ServerSettings.h>

#include <Multiplayer/NetMachine.h>

#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

static void SendText(CNetCompatibilityShim& Transport, CNetMachine* pClient, unsigned int uiId,
                     const std::string& strText)
{
	Packet packet(uiId);
	CBinaryWriter(&packet).WriteString(strText.c_str());
	// A null client means every peer, sent through the transport instead of through a client.
	if (pClient == nullptr)
		Transport.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
	else
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
}

void SendServerName(CNetCompatibilityShim& Transport, CNetMachine* pClient, const std::string& strName)
{
	SendText(Transport, pClient, PACKET_SERVER_NAME, strName);
}

void SendGameMode(CNetCompatibilityShim& Transport, CNetMachine* pClient, const std::string& strGameMode)
{
	SendText(Transport, pClient, PACKET_GAME_MODE, strGameMode);
}

void CPeerNotice::OnNameChanged(const std::string& strName)
{
	SendServerName(m_Transport, nullptr, strName);
}

// The parameter goes unused because the broadcast reads the value from the settings.
void CPeerNotice::OnGameModeChanged(const std::string&)
{
	// The settings' game mode, as a client that joins now gets it.
	SendGameMode(m_Transport, nullptr, m_Settings.m_strGameMode);
}

} // namespace Talvex3D
