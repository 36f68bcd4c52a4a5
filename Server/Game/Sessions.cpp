// The IV games' multiplayer sessions run inside the game clients; the server steers them. It tells
// a client to quick-match, to host or to join another client's session, answers what clients say
// about their own sessions, and keeps per client the game mode and episode it last told or heard
// and the session data the client gave. All of it lives in the client's record and goes with it.
#include <Server/Base/ServerParts.h>
#include <Server/Game/GamePacketRecords.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>

#include <Network/Packet.h>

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

namespace
{

CRovikClient* Sender(const tClientPacket& In)
{
	return static_cast<CRovikClient*>(In.m_pClient);
}

ePacketResult HandleSessionMode(const tClientPacket& In, const tSessionModePacket& Mode)
{
	CRovikClient* pClient = Sender(In);
	pClient->m_iEpisode = Mode.m_cEpisode;
	pClient->m_iGameMode = Mode.m_cGameMode;
	return PACKET_DONE;
}

ePacketResult HandleQuickMatch(const tClientPacket& In, const tQuickMatchRequestPacket& Request,
                               const CGameSettings& Settings, const CServerIdentity& Identity)
{
	CRovikClient* pClient = Sender(In);
	// The server's episode, when it sets one, overrides the client's.
	pClient->m_iEpisode = Settings.m_iIVEpisode != -1 ? Settings.m_iIVEpisode : Request.m_cEpisode;
	if (Settings.m_iIVGameMode != -1 && IsNativeMultiplayer(Identity, Settings))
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

ePacketResult HandleSessionData(const tClientPacket& In, const tSessionDataPacket& Data)
{
	CRovikClient* pClient = Sender(In);
	if (!Data.HasData())
	{
		pClient->m_ucSessionData = 0;
		pClient->m_uiSessionDataLength = 0;
		return PACKET_DONE;
	}
	static_assert(sizeof(pClient->m_rgucSessionData) == sizeof(Data.m_rgucData));
	pClient->m_ucSessionData = 1;
	pClient->m_uiSessionDataLength = Data.m_ucLength;
	std::memcpy(pClient->m_rgucSessionData, Data.m_rgucData, Data.m_ucLength);
	return PACKET_DONE;
}

ePacketResult HandleSessionDataQuery(const tClientPacket& In, const tSessionDataQueryPacket& Query,
                                     CClientRegistry& Clients)
{
	CRovikClient* pAsked = GetAddressableClient(Clients, Query.m_usClient);
	if (pAsked == nullptr)
		return PACKET_DONE;
	Packet packet(PACKET_SESSION_DATA_REPLY);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt16(Query.m_usClient);
	Writer.WriteUInt8(pAsked->m_ucSessionData);
	if (pAsked->m_ucSessionData != 0)
	{
		Writer.WriteUInt8(uint8_t(pAsked->m_uiSessionDataLength));
		Writer.Write(pAsked->m_rgucSessionData, pAsked->m_uiSessionDataLength);
	}
	Sender(In)->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return PACKET_DONE;
}

} // namespace

std::span<const tPacketRow> SessionPacketRows()
{
	// What a client says of its own session; data and queries count only while the IV games'
	// native multiplayer is on.
	static constexpr tPacketRow ROWS[] = {
	    RecordRow<tSessionModePacket, &HandleSessionMode>(PACKET_SESSION_MODE, STAGE_ADMITTED),
	    RecordRow<tQuickMatchRequestPacket, &HandleQuickMatch>(PACKET_QUICK_MATCH_REQUEST, STAGE_ADMITTED),
	    RecordRow<tSessionDataPacket, &HandleSessionData, &IsNativeMultiplayer>(PACKET_SESSION_DATA, STAGE_ADMITTED),
	    RecordRow<tSessionDataQueryPacket, &HandleSessionDataQuery, &IsNativeMultiplayer>(PACKET_SESSION_DATA_QUERY,
	                                                                                      STAGE_ADMITTED),
	};
	return ROWS;
}

} // namespace Talvex3D
