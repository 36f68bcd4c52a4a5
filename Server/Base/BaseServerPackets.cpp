// The engine's client packets (ids 1-35): the handshake and what a joined client sends.
#include <Server/Base/BaseServer.h>
#include <Server/Core/PeerNotice.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventType.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/TalvexReference.h>

#include <cstring>
#include <string>

namespace Talvex3D
{

namespace
{

// Chat and command texts are 1 to 4096 bytes (parameters may be empty).
constexpr uint32_t MAX_TEXT_LENGTH = 4096;

// Reads a u32 length and that many bytes into a NUL-terminated buffer of MAX_TEXT_LENGTH + 1.
bool ReadText(CBinaryReader& reader, char* szBuffer, uint32_t uiMinimum, uint32_t& uiLength)
{
	if (!reader.ReadUInt32(&uiLength) || uiLength < uiMinimum || uiLength > MAX_TEXT_LENGTH)
		return false;
	if (!reader.Read(szBuffer, uiLength))
		return false;
	szBuffer[uiLength] = '\0';
	return true;
}

void SendStartedResources(CBaseServer& Server, CNetMachine* pClient)
{
	// u32 count, then each started resource's client description; a description that cannot be
	// written is left out rather than sent cut.
	Packet packet(PACKET_RESOURCES_STARTED);
	CBinaryWriter writer(&packet);
	const size_t iCountOffset = packet.Tell();
	writer.WriteUInt32(0);
	uint32_t uiCount = 0;
	Packet record;
	for (const auto& [uiKey, pResource] : Server.GetScripts().GetResourceMgr()->GetResources())
	{
		if (!pResource->IsStarted())
			continue;
		record.Seek(0, 0);
		if (!pResource->WriteClientInfo(&record))
			continue;
		record.WriteTo(&packet, record.Tell());
		++uiCount;
	}
	packet.Seek(long(iCountOffset), 0);
	writer.WriteUInt32(uiCount);
	packet.Seek(0, 2);
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_RESOURCES);
}

void SendClientList(CBaseServer& Server, CNetMachine* pNewClient)
{
	// Packet 21 to every other joined client: the new client's record.
	Packet joined(PACKET_CLIENT_JOINED);
	CBinaryWriter joinedWriter(&joined);
	joinedWriter.WriteUInt16(1);
	joinedWriter.WriteUInt32(uint32_t(pNewClient->GetIndex()));
	const bool bRecordWritten = pNewClient->Write(&joined);

	// Packet 20 to the new client: every joined client's record; the count is filled in at the end.
	Packet list(PACKET_CLIENT_LIST);
	CBinaryWriter listWriter(&list);
	const size_t iCountOffset = list.Tell();
	listWriter.WriteUInt16(0);
	listWriter.WriteUInt16(uint16_t(Server.GetMaxPlayers()));
	uint16_t usCount = 0;
	Packet record;
	for (size_t i = 0; i < MAX_NET_MACHINES; ++i)
	{
		CNetMachine* pClient = Server.GetClients().GetNetMachines().GetMachine(i);
		if (pClient == nullptr || !pClient->IsJoined())
			continue;
		if (pClient != pNewClient && bRecordWritten)
			pClient->SendPacket(&joined, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS);
		record.Seek(0, 0);
		if (!pClient->Write(&record))
			continue;
		listWriter.WriteUInt32(uint32_t(i));
		record.WriteTo(&list, record.Tell());
		++usCount;
	}
	list.Seek(long(iCountOffset), 0);
	listWriter.WriteUInt16(usCount);
	list.Seek(0, 2);
	pNewClient->SendPacket(&list, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS);
}

ePacketResult HandleConnect(CBaseServer& Server, const tClientPacket& In)
{
	// Admission refuses what it cannot read with its own reason and log line.
	Server.GetAdmission().HandleConnect(In.m_Peer, In.m_pStream);
	return PACKET_DONE;
}

ePacketResult HandleReady(CBaseServer& Server, const tClientPacket& In)
{
	CNetMachine* pClient = In.m_pClient;
	// A client joins once: a repeated ready would fire "OnPlayerJoined" (join rewards) and send
	// the whole join sequence again for a few bytes.
	if (pClient->IsJoined())
		return PACKET_DONE;
	pClient->SetStreaming(true);
	pClient->SetJoined(true);

	SendStartedResources(Server, pClient);
	SendGameMode(Server, pClient, Server.GetSettings().m_strGameMode);
	SendServerName(Server, pClient, Server.GetSettings().m_strServerName);
	Server.OnPlayerJoined(pClient);
	CArgumentArray arguments;
	arguments.AddObject(pClient);
	Server.GetScripts().GetEvent(CServerScripts::EVENT_PLAYER_JOINED)->Trigger(arguments);
	// A handler may have sent the client away.
	if (pClient->GetIndex() < 0)
		return PACKET_DONE;
	SendClientList(Server, pClient);
	pClient->SendPlayer();
	Packet complete(PACKET_JOIN_COMPLETE);
	pClient->SendPacket(&complete, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return PACKET_DONE;
}

ePacketResult HandleSync(CBaseServer& Server, const tClientPacket& In)
{
	CNetMachine* pClient = In.m_pClient;
	Stream* pStream = In.m_pStream;
	CNetObjectMgr* pElements = Server.GetElementManager();
	if (pElements == nullptr)
		return PACKET_DONE;
	CBinaryReader reader(pStream);
	uint16_t usCount;
	if (!reader.ReadUInt16(&usCount))
		return PACKET_MALFORMED;
	const size_t iLength = pStream->GetLength();
	for (uint16_t i = 0; i < usCount; ++i)
	{
		uint16_t usSize;
		uint32_t uiType, uiId;
		if (!reader.ReadUInt16(&usSize) || !reader.ReadUInt32(&uiType) || !reader.ReadUInt32(&uiId) || usSize < 8)
			return PACKET_MALFORMED;
		// The record's data must lie inside the packet; a record that claims more ends it.
		const size_t iStart = pStream->Tell();
		const size_t iSize = size_t(usSize) - 8;
		if (iSize > iLength - iStart)
			return PACKET_MALFORMED;
		// Only the element's syncer speaks for it; records about other elements are skipped.
		CNetObject* pObject = pElements->FromId(int32_t(uiId));
		if (pObject != nullptr && pObject->GetSyncer() == pClient)
		{
			// The reader sees this record's bytes and nothing beyond them; a record that does not
			// read changes nothing, so there is nothing new to pass on.
			CStreamRangeStream record(pStream, iStart, iSize);
			if (pObject->ReadSyncPacket(&record))
				pObject->SetSyncPending();
		}
		pStream->Seek(long(iStart + iSize), 0);
	}
	if (Server.GetSettings().m_iSyncMethod == CBaseServer::SYNC_REPLAY)
		pElements->SendSync(pClient, Server.GetSettings().m_eSyncPriority, Server.GetSettings().GetSyncFlags());
	return PACKET_DONE;
}

ePacketResult HandleChat(CBaseServer& Server, const tClientPacket& In)
{
	CBinaryReader reader(In.m_pStream);
	char szText[MAX_TEXT_LENGTH + 1];
	uint32_t uiLength;
	if (!ReadText(reader, szText, 1, uiLength) || szText[0] == '\0')
		return PACKET_MALFORMED;
	Server.GetChat().UserChat(In.m_pClient, szText, uiLength);
	return PACKET_DONE;
}

ePacketResult HandleCommand(CBaseServer& Server, const tClientPacket& In)
{
	CNetMachine* pClient = In.m_pClient;
	CBinaryReader reader(In.m_pStream);
	char szCommand[MAX_TEXT_LENGTH + 1];
	char szParameters[MAX_TEXT_LENGTH + 1];
	uint32_t uiLength;
	if (!ReadText(reader, szCommand, 1, uiLength) || !ReadText(reader, szParameters, 0, uiLength))
		return PACKET_MALFORMED;

	CArgumentArray arguments;
	arguments.AddObject(pClient);
	arguments.AddString(szCommand);
	arguments.AddString(szParameters);
	bool bPrevented = false;
	Server.GetScripts().GetEvent(CServerScripts::EVENT_PLAYER_COMMAND)->Trigger(arguments, bPrevented);
	if (!bPrevented)
		Server.GetScripts().GetResourceMgr()->GetCommandHandlers()->Trigger(szCommand, szParameters, pClient,
		                                                                    pClient->IsAdministrator());
	return PACKET_DONE;
}

ePacketResult HandleNetworkEvent(CBaseServer& Server, const tClientPacket& In)
{
	Server.GetScripts().GetResourceMgr()->GetNetworkHandlers()->ProcessNetworkEvent(In.m_pClient, In.m_pStream,
	                                                                                Server.GetElementManager());
	return PACKET_DONE;
}

ePacketResult HandleDeletedElements(CBaseServer& Server, const tClientPacket& In)
{
	CNetObjectMgr* pElements = Server.GetElementManager();
	if (pElements == nullptr)
		return PACKET_DONE;
	CBinaryReader reader(In.m_pStream);
	uint16_t usCount;
	if (!reader.ReadUInt16(&usCount))
		return PACKET_MALFORMED;
	for (uint16_t i = 0; i < usCount; ++i)
	{
		uint32_t uiId;
		if (!reader.ReadUInt32(&uiId))
			return PACKET_MALFORMED;
		CNetObject* pObject = pElements->FromId(int32_t(uiId));
		if (pObject == nullptr)
			continue;
		pObject->SetCreatedFor(In.m_pClient, false);
		pElements->PossiblyDeleteObject(pObject);
	}
	return PACKET_DONE;
}

ePacketResult HandleQuit(CBaseServer& Server, const tClientPacket& In)
{
	void* pPeer = In.m_Peer.m_pPeer;
	uint32_t uiReason;
	if (!CBinaryReader(In.m_pStream).ReadUInt32(&uiReason))
		uiReason = CBaseServer::DISCONNECT_QUIT;
	Server.OnPlayerDisconnect(pPeer, uiReason);
	Server.GetNetSystem()->Disconnect(pPeer, uiReason);
	return PACKET_DONE;
}

ePacketResult HandleKeyBind(CBaseServer& Server, const tClientPacket& In)
{
	CBinaryReader reader(In.m_pStream);
	uint8_t ucDown;
	uint32_t uiScanCode, uiKeyCode, uiRepeat;
	uint16_t usModifiers;
	if (!reader.ReadUInt8(&ucDown) || !reader.ReadUInt32(&uiScanCode) || !reader.ReadUInt32(&uiKeyCode) ||
	    !reader.ReadUInt16(&usModifiers) || !reader.ReadUInt32(&uiRepeat))
		return PACKET_MALFORMED;
	Server.GetScripts().GetResourceMgr()->GetKeyBinds()->ProcessKeyReport(In.m_pClient, (ucDown & 1) != 0, uiScanCode,
	                                                                      uiKeyCode, usModifiers, uiRepeat);
	return PACKET_DONE;
}

ePacketResult HandleRequestSyncer(CBaseServer& Server, const tClientPacket& In)
{
	uint32_t uiId;
	if (!CBinaryReader(In.m_pStream).ReadUInt32(&uiId))
		return PACKET_MALFORMED;
	CNetObject* pObject =
	    Server.GetElementManager() != nullptr ? Server.GetElementManager()->FromId(int32_t(uiId)) : nullptr;
	if (pObject != nullptr && pObject->CanBeSyncer(In.m_pClient))
		pObject->SetSyncer(In.m_pClient);
	return PACKET_DONE;
}

ePacketResult HandleClientState(CBaseServer&, const tClientPacket& In)
{
	uint8_t ucValue;
	In.m_pClient->SetStreaming(CBinaryReader(In.m_pStream).ReadUInt8(&ucValue) && ucValue != 0);
	return PACKET_DONE;
}

} // namespace

std::span<const tPacketRow> BasePacketRows()
{
	static constexpr tPacketRow ROWS[] = {
	    {PACKET_CONNECT, STAGE_CONNECTING, 0, &HandleConnect},
	    {PACKET_READY, STAGE_ADMITTED, 0, &HandleReady},
	    // u16 count, then the records.
	    {PACKET_SYNC, STAGE_ADMITTED, 2, &HandleSync},
	    // u32 length, at least one byte of text.
	    {PACKET_CHAT, STAGE_ADMITTED, 5, &HandleChat},
	    // u32 length, at least one byte of command, u32 length of the parameters.
	    {PACKET_COMMAND, STAGE_ADMITTED, 9, &HandleCommand},
	    // The name's count, then the arguments (the network handlers report their own failures).
	    {PACKET_NETWORK_EVENT, STAGE_ADMITTED, 1, &HandleNetworkEvent},
	    {PACKET_DELETE_ELEMENTS, STAGE_ADMITTED, 2, &HandleDeletedElements},
	    // Without its reason the quit counts as a plain one.
	    {PACKET_QUIT, STAGE_ADMITTED, 0, &HandleQuit},
	    // u8 down, u32 scan code, u32 key code, u16 modifiers, u32 repeat count.
	    {PACKET_KEY_BIND, STAGE_ADMITTED, 15, &HandleKeyBind},
	    {PACKET_REQUEST_SYNCER, STAGE_ADMITTED, 4, &HandleRequestSyncer},
	    // A missing byte reads as zero.
	    {PACKET_CLIENT_STATE, STAGE_ADMITTED, 0, &HandleClientState},
	};
	return ROWS;
}

void CBaseServer::ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream)
{
	Strong<Stream> pHold(pStream);
	if (!AllowPacket(peer.m_pPeer, uiId))
		return;
	// Handlers may send the client away; it lives until its packet is done.
	Strong<CNetMachine> pClient(GetClients().GetNetMachines().GetMachineFromPeer(peer.m_pPeer));
	m_Packets.Dispatch(*this, tClientPacket{peer, pClient, uiId, pStream}, GetClientStage(pClient));
}

bool CBaseServer::AllowPacket(void*, unsigned int)
{
	return true;
}

eClientStage CBaseServer::GetClientStage(CNetMachine* pClient) const
{
	return pClient == nullptr ? STAGE_CONNECTING : STAGE_ADMITTED;
}

} // namespace Talvex3D
