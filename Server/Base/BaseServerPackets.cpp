// The engine's client packets (ids 1-35): the handshake and what a joined client sends.
#include <Server/Base/BasePacketRecords.h>
#include <Server/Base/BaseServer.h>
#include <Server/Base/ServerParts.h>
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
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

namespace
{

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

ePacketResult HandleConnect(const tClientPacket& In, const tConnectRequest& Request, CAdmission& Admission)
{
	// Admission refuses what it cannot use with its own reason and log line.
	Admission.HandleConnect(In.m_Peer, Request);
	return PACKET_DONE;
}

ePacketResult HandleReady(const tClientPacket& In, const tReadyPacket&, CBaseServer& Server)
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

ePacketResult HandleSync(const tClientPacket& In, const tSyncPacket& Sync, CNetObjectMgr& Elements,
                         const CServerSettings& Settings)
{
	CNetMachine* pClient = In.m_pClient;
	size_t iNext = Sync.m_iFirst;
	for (uint16_t i = 0; i < Sync.m_usCount; ++i)
	{
		tSyncPacket::tRecord Record;
		if (!Sync.ReadRecord(iNext, Record))
			return PACKET_MALFORMED;
		iNext = Record.End();
		// Only the element's syncer speaks for it; records about other elements are skipped.
		CNetObject* pObject = Elements.FromId(int32_t(Record.m_uiElement));
		if (pObject != nullptr && pObject->GetSyncer() == pClient)
		{
			// The reader sees this record's bytes and nothing beyond them; a record that does not
			// read changes nothing, so there is nothing new to pass on.
			CStreamRangeStream record(Sync.m_pStream, Record.m_iStart, Record.m_iSize);
			if (pObject->ReadSyncPacket(&record))
				pObject->SetSyncPending();
		}
	}
	if (Settings.m_iSyncMethod == CBaseServer::SYNC_REPLAY)
		Elements.SendSync(pClient, Settings.m_eSyncPriority, Settings.GetSyncFlags());
	return PACKET_DONE;
}

ePacketResult HandleChat(const tClientPacket& In, const tChatPacket& Chat, CServerChat& ServerChat)
{
	ServerChat.UserChat(In.m_pClient, Chat.m_szText, Chat.m_uiLength);
	return PACKET_DONE;
}

ePacketResult HandleCommand(const tClientPacket& In, const tCommandPacket& Command, CServerScripts& Scripts)
{
	CNetMachine* pClient = In.m_pClient;
	CArgumentArray arguments;
	arguments.AddObject(pClient);
	arguments.AddString(Command.m_szCommand);
	arguments.AddString(Command.m_szParameters);
	bool bPrevented = false;
	Scripts.GetEvent(CServerScripts::EVENT_PLAYER_COMMAND)->Trigger(arguments, bPrevented);
	if (!bPrevented)
		Scripts.GetResourceMgr()->GetCommandHandlers()->Trigger(Command.m_szCommand, Command.m_szParameters, pClient,
		                                                        pClient->IsAdministrator());
	return PACKET_DONE;
}

ePacketResult HandleNetworkEvent(const tClientPacket& In, const tNetworkEventPacket& Event, CServerScripts& Scripts,
                                 CNetObjectMgr* pElements)
{
	Scripts.GetResourceMgr()->GetNetworkHandlers()->ProcessNetworkEvent(In.m_pClient, Event.m_pStream, pElements);
	return PACKET_DONE;
}

ePacketResult HandleDeletedElements(const tClientPacket& In, const tDeleteElementsPacket& Deleted,
                                    CNetObjectMgr& Elements)
{
	for (uint16_t i = 0; i < Deleted.m_usCount; ++i)
	{
		uint32_t uiId;
		if (!Deleted.ReadElement(uiId))
			return PACKET_MALFORMED;
		CNetObject* pObject = Elements.FromId(int32_t(uiId));
		if (pObject == nullptr)
			continue;
		pObject->SetCreatedFor(In.m_pClient, false);
		Elements.PossiblyDeleteObject(pObject);
	}
	return PACKET_DONE;
}

ePacketResult HandleQuit(const tClientPacket& In, const tQuitPacket& Quit, CBaseServer& Server)
{
	void* pPeer = In.m_Peer.m_pPeer;
	// Without its reason the quit counts as a plain one.
	const uint32_t uiReason = Quit.m_bReasonRead ? Quit.m_uiReason : uint32_t(CBaseServer::DISCONNECT_QUIT);
	Server.OnPlayerDisconnect(pPeer, uiReason);
	Server.GetNetSystem()->Disconnect(pPeer, uiReason);
	return PACKET_DONE;
}

ePacketResult HandleKeyBind(const tClientPacket& In, const tKeyBindPacket& Key, CServerScripts& Scripts)
{
	Scripts.GetResourceMgr()->GetKeyBinds()->ProcessKeyReport(In.m_pClient, Key.m_bDown, Key.m_uiScanCode,
	                                                          Key.m_uiKeyCode, Key.m_usModifiers, Key.m_uiRepeat);
	return PACKET_DONE;
}

ePacketResult HandleRequestSyncer(const tClientPacket& In, const tRequestSyncerPacket& Request, CNetObjectMgr& Elements)
{
	CNetObject* pObject = Elements.FromId(int32_t(Request.m_uiElement));
	if (pObject != nullptr && pObject->CanBeSyncer(In.m_pClient))
		pObject->SetSyncer(In.m_pClient);
	return PACKET_DONE;
}

ePacketResult HandleClientState(const tClientPacket& In, const tClientStatePacket& State)
{
	In.m_pClient->SetStreaming(State.m_bStreaming);
	return PACKET_DONE;
}

} // namespace

std::span<const tPacketRow> BasePacketRows()
{
	// Each record gives its row the fewest bytes of its packet (BasePacketRecords.h).
	static constexpr tPacketRow ROWS[] = {
	    RecordRow<tConnectRequest, &HandleConnect>(PACKET_CONNECT, STAGE_CONNECTING),
	    RecordRow<tReadyPacket, &HandleReady>(PACKET_READY, STAGE_ADMITTED),
	    RecordRow<tSyncPacket, &HandleSync, &HasElements>(PACKET_SYNC, STAGE_ADMITTED),
	    RecordRow<tChatPacket, &HandleChat>(PACKET_CHAT, STAGE_ADMITTED),
	    RecordRow<tCommandPacket, &HandleCommand>(PACKET_COMMAND, STAGE_ADMITTED),
	    RecordRow<tNetworkEventPacket, &HandleNetworkEvent>(PACKET_NETWORK_EVENT, STAGE_ADMITTED),
	    RecordRow<tDeleteElementsPacket, &HandleDeletedElements, &HasElements>(PACKET_DELETE_ELEMENTS, STAGE_ADMITTED),
	    RecordRow<tQuitPacket, &HandleQuit>(PACKET_QUIT, STAGE_ADMITTED),
	    RecordRow<tKeyBindPacket, &HandleKeyBind>(PACKET_KEY_BIND, STAGE_ADMITTED),
	    RecordRow<tRequestSyncerPacket, &HandleRequestSyncer, &HasElements>(PACKET_REQUEST_SYNCER, STAGE_ADMITTED),
	    RecordRow<tClientStatePacket, &HandleClientState>(PACKET_CLIENT_STATE, STAGE_ADMITTED),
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
