// The IV games' multiplayer sessions run inside the game clients; the server steers them. It tells
// a client to quick-match, to host or to join another client's session, answers what clients say
// about their own sessions, and keeps per client the game mode and episode it last told or heard
// and the session data the client gave. All of it lives in the client's record and goes with it.
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

#include <cstring>

namespace Talvex3D
{

namespace
{

// 135, 136 and 137 alike: the client's game mode and episode, and for a join the host's slot.
void SendSessionOrder(CRovikClient* pClient, unsigned int uiId, const CRovikClient* pHost)
{
	Packet packet(uiId);
	CBinaryWriter Writer(&packet);
	Writer.WriteInt32(pClient->m_iGameMode);
	Writer.WriteInt32(pClient->m_iEpisode);
	if (pHost != nullptr)
		Writer.WriteUInt32(uint32_t(pHost->GetIndex()));
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

} // namespace

void CRovikClient::QuickMatch(int32_t iGameMode, int32_t iEpisode)
{
	m_iGameMode = iGameMode;
	m_iEpisode = iEpisode;
	SendSessionOrder(this, PACKET_QUICK_MATCH, nullptr);
}

void CRovikClient::HostSession(int32_t iGameMode, int32_t iEpisode)
{
	m_iGameMode = iGameMode;
	m_iEpisode = iEpisode;
	SendSessionOrder(this, PACKET_HOST_SESSION, nullptr);
}

void CRovikClient::JoinSession(const CRovikClient* pHost)
{
	m_iGameMode = pHost->m_iGameMode;
	m_iEpisode = pHost->m_iEpisode;
	SendSessionOrder(this, PACKET_JOIN_SESSION, pHost);
}

ePacketResult CRovikServer::HandleSessionMode(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	CBinaryReader Reader(In.m_pStream);
	uint8_t ucUnused;
	int8_t cEpisode, cGameMode;
	if (!Reader.ReadUInt8(&ucUnused) || !Reader.ReadInt8(&cEpisode) || !Reader.ReadInt8(&cGameMode))
		return PACKET_MALFORMED;
	pClient->m_iEpisode = cEpisode;
	pClient->m_iGameMode = cGameMode;
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleQuickMatch(const tClientPacket& In)
{
	CRovikClient* pClient = Sender(In);
	int8_t cEpisode;
	if (!CBinaryReader(In.m_pStream).ReadInt8(&cEpisode))
		return PACKET_MALFORMED;
	// The server's episode, when it sets one, overrides the client's.
	const CGameSettings& Settings = GetGameSettings();
	pClient->m_iEpisode = Settings.m_iIVEpisode != -1 ? Settings.m_iIVEpisode : cEpisode;
	if (Settings.m_iIVGameMode != -1 && IsNativeMultiplayer())
	{
		pClient->QuickMatch(Settings.m_iIVGameMode, pClient->m_iEpisode);
		return PACKET_DONE;
	}
	pClient->m_iGameMode = -1;
	Packet packet(PACKET_NO_QUICK_MATCH);
	CBinaryWriter(&packet).WriteUInt32(uint32_t(pClient->m_iEpisode));
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleSessionData(const tClientPacket& In)
{
	if (!IsNativeMultiplayer())
		return PACKET_DONE;
	CRovikClient* pClient = Sender(In);
	CBinaryReader Reader(In.m_pStream);
	uint8_t ucFlags;
	if (!Reader.ReadUInt8(&ucFlags))
		return PACKET_MALFORMED;
	if ((ucFlags & 1) == 0)
	{
		pClient->m_ucSessionData = 0;
		pClient->m_uiSessionDataLength = 0;
		return PACKET_DONE;
	}
	uint8_t ucLength;
	uint8_t rgucData[sizeof(pClient->m_rgucSessionData)];
	if (!Reader.ReadUInt8(&ucLength) || !Reader.Read(rgucData, ucLength))
		return PACKET_MALFORMED;
	pClient->m_ucSessionData = 1;
	pClient->m_uiSessionDataLength = ucLength;
	std::memcpy(pClient->m_rgucSessionData, rgucData, ucLength);
	return PACKET_DONE;
}

ePacketResult CRovikServer::HandleSessionDataQuery(const tClientPacket& In)
{
	if (!IsNativeMultiplayer())
		return PACKET_DONE;
	uint16_t usIndex;
	if (!CBinaryReader(In.m_pStream).ReadUInt16(&usIndex))
		return PACKET_MALFORMED;
	CRovikClient* pAsked = GetAddressableClient(usIndex);
	if (pAsked == nullptr)
		return PACKET_DONE;
	Packet packet(PACKET_SESSION_DATA_REPLY);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt16(usIndex);
	Writer.WriteUInt8(pAsked->m_ucSessionData);
	if (pAsked->m_ucSessionData != 0)
	{
		Writer.WriteUInt8(uint8_t(pAsked->m_uiSessionDataLength));
		Writer.Write(pAsked->m_rgucSessionData, pAsked->m_uiSessionDataLength);
	}
	Sender(In)->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return PACKET_DONE;
}

} // namespace Talvex3D
