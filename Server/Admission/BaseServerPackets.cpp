// The engine's client packets (ids 1-35): the handshake and what a joined client sends.
#include <Server/Core/BaseServer.h>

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

} // namespace

void CBaseServer::ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream)
{
	Strong<Stream> pHold(pStream);
	if (uiId == PACKET_CONNECT)
		return HandleConnect(peer, pStream);

	// Handlers may send the client away; it lives until its packet is done.
	Strong<CNetMachine> pClient(GetNetMachines().GetMachineFromPeer(peer.m_pPeer));
	if (pClient == nullptr)
		return;
	switch (uiId)
	{
	case PACKET_READY:
		return HandleReady(pClient);
	case PACKET_SYNC:
		return HandleSync(pClient, pStream);
	case PACKET_CHAT:
		return HandleChat(pClient, pStream);
	case PACKET_COMMAND:
		return HandleCommand(pClient, pStream);
	case PACKET_NETWORK_EVENT:
		return HandleNetworkEvent(pClient, pStream);
	case PACKET_DELETE_ELEMENTS:
		return HandleDeletedElements(pClient, pStream);
	case PACKET_QUIT:
		return HandleQuit(peer.m_pPeer, pStream);
	case PACKET_KEY_BIND:
		return HandleKeyBind(pClient, pStream);
	case PACKET_REQUEST_SYNCER:
		return HandleRequestSyncer(pClient, pStream);
	case PACKET_CLIENT_STATE:
		return HandleClientState(pClient, pStream);
	default:
		return;
	}
}

void CBaseServer::HandleReady(CNetMachine* pClient)
{
	// A client joins once: a repeated ready would fire "OnPlayerJoined" (join rewards) and send
	// the whole join sequence again for a few bytes.
	if (pClient->IsJoined())
		return;
	pClient->SetStreaming(true);
	pClient->SetJoined(true);

	SendStartedResources(pClient);
	SendGameMode(pClient);
	{
		Packet packet(PACKET_SERVER_NAME);
		CBinaryWriter(&packet).WriteString(m_Settings.m_strServerName.c_str());
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
	}
	OnPlayerJoined(pClient);
	CArgumentArray arguments;
	arguments.AddObject(pClient);
	GetEvent(EVENT_PLAYER_JOINED)->Trigger(arguments);
	// A handler may have sent the client away.
	if (pClient->GetIndex() < 0)
		return;
	SendClientList(pClient);
	pClient->SendPlayer();
	Packet complete(PACKET_JOIN_COMPLETE);
	pClient->SendPacket(&complete, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

void CBaseServer::SendStartedResources(CNetMachine* pClient)
{
	// u32 count, then each started resource's client description; a description that cannot be
	// written is left out rather than sent cut.
	Packet packet(PACKET_RESOURCES_STARTED);
	CBinaryWriter writer(&packet);
	const size_t iCountOffset = packet.Tell();
	writer.WriteUInt32(0);
	uint32_t uiCount = 0;
	Packet record;
	for (const auto& [uiKey, pResource] : GetResourceMgr()->GetResources())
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

void CBaseServer::SendClientList(CNetMachine* pNewClient)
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
	listWriter.WriteUInt16(uint16_t(GetMaxPlayers()));
	uint16_t usCount = 0;
	Packet record;
	for (size_t i = 0; i < MAX_NET_MACHINES; ++i)
	{
		CNetMachine* pClient = GetNetMachines().GetMachine(i);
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

void CBaseServer::HandleSync(CNetMachine* pClient, Stream* pStream)
{
	CNetObjectMgr* pElements = GetElementManager();
	if (pElements == nullptr)
		return;
	CBinaryReader reader(pStream);
	uint16_t usCount;
	if (!reader.ReadUInt16(&usCount))
		return;
	const size_t iLength = pStream->GetLength();
	for (uint16_t i = 0; i < usCount; ++i)
	{
		uint16_t usSize;
		uint32_t uiType, uiId;
		if (!reader.ReadUInt16(&usSize) || !reader.ReadUInt32(&uiType) || !reader.ReadUInt32(&uiId) || usSize < 8)
			return;
		// The record's data must lie inside the packet; a record that claims more ends it.
		const size_t iStart = pStream->Tell();
		const size_t iSize = size_t(usSize) - 8;
		if (iSize > iLength - iStart)
			return;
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
	if (m_Settings.m_iSyncMethod == SYNC_REPLAY)
		pElements->SendSync(pClient, m_Settings.m_eSyncPriority, m_Settings.GetSyncFlags());
}

void CBaseServer::HandleChat(CNetMachine* pClient, Stream* pStream)
{
	CBinaryReader reader(pStream);
	char szText[MAX_TEXT_LENGTH + 1];
	uint32_t uiLength;
	if (!ReadText(reader, szText, 1, uiLength) || szText[0] == '\0')
		return;
	UserChat(pClient, szText, uiLength);
}

void CBaseServer::SendGameMode(CNetMachine* pClient)
{
	Packet packet(PACKET_GAME_MODE);
	CBinaryWriter(&packet).WriteString(m_Settings.m_strGameMode.c_str());
	if (pClient == nullptr)
		SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
	else
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
}

void CBaseServer::HandleCommand(CNetMachine* pClient, Stream* pStream)
{
	CBinaryReader reader(pStream);
	char szCommand[MAX_TEXT_LENGTH + 1];
	char szParameters[MAX_TEXT_LENGTH + 1];
	uint32_t uiLength;
	if (!ReadText(reader, szCommand, 1, uiLength) || !ReadText(reader, szParameters, 0, uiLength))
		return;

	CArgumentArray arguments;
	arguments.AddObject(pClient);
	arguments.AddString(szCommand);
	arguments.AddString(szParameters);
	bool bPrevented = false;
	GetEvent(EVENT_PLAYER_COMMAND)->Trigger(arguments, bPrevented);
	if (!bPrevented)
		GetCommandHandlers()->Trigger(szCommand, szParameters, pClient, pClient->IsAdministrator());
}

void CBaseServer::HandleNetworkEvent(CNetMachine* pClient, Stream* pStream)
{
	m_pNetworkHandlers->ProcessNetworkEvent(pClient, pStream, GetElementManager());
}

void CBaseServer::HandleDeletedElements(CNetMachine* pClient, Stream* pStream)
{
	CNetObjectMgr* pElements = GetElementManager();
	if (pElements == nullptr)
		return;
	CBinaryReader reader(pStream);
	uint16_t usCount;
	if (!reader.ReadUInt16(&usCount))
		return;
	for (uint16_t i = 0; i < usCount; ++i)
	{
		uint32_t uiId;
		if (!reader.ReadUInt32(&uiId))
			return;
		CNetObject* pObject = pElements->FromId(int32_t(uiId));
		if (pObject == nullptr)
			continue;
		pObject->SetCreatedFor(pClient, false);
		pElements->PossiblyDeleteObject(pObject);
	}
}

void CBaseServer::HandleQuit(void* pPeer, Stream* pStream)
{
	uint32_t uiReason;
	if (!CBinaryReader(pStream).ReadUInt32(&uiReason))
		uiReason = DISCONNECT_QUIT;
	OnPlayerDisconnect(pPeer, uiReason);
	GetNetSystem()->Disconnect(pPeer, uiReason);
}

void CBaseServer::HandleKeyBind(CNetMachine* pClient, Stream* pStream)
{
	CBinaryReader reader(pStream);
	uint8_t ucDown;
	uint32_t uiScanCode, uiKeyCode, uiRepeat;
	uint16_t usModifiers;
	if (!reader.ReadUInt8(&ucDown) || !reader.ReadUInt32(&uiScanCode) || !reader.ReadUInt32(&uiKeyCode) ||
	    !reader.ReadUInt16(&usModifiers) || !reader.ReadUInt32(&uiRepeat))
		return;
	GetResourceMgr()->GetKeyBinds()->ProcessKeyReport(pClient, (ucDown & 1) != 0, uiScanCode, uiKeyCode, usModifiers,
	                                                  uiRepeat);
}

void CBaseServer::HandleRequestSyncer(CNetMachine* pClient, Stream* pStream)
{
	uint32_t uiId;
	if (!CBinaryReader(pStream).ReadUInt32(&uiId))
		return;
	CNetObject* pObject = GetElementManager() != nullptr ? GetElementManager()->FromId(int32_t(uiId)) : nullptr;
	if (pObject != nullptr && pObject->CanBeSyncer(pClient))
		pObject->SetSyncer(pClient);
}

void CBaseServer::HandleClientState(CNetMachine* pClient, Stream* pStream)
{
	uint8_t ucValue;
	pClient->SetStreaming(CBinaryReader(pStream).ReadUInt8(&ucValue) && ucValue != 0);
}

} // namespace Talvex3D
