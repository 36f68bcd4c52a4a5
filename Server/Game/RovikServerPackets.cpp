// The game server's gate in front of the engine's packet dispatch, and the check of a client's
// game files that the gate waits for.
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/EventType.h>

#include <Network/IPAddress.h>
#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

bool CRovikServer::AddFileToAnticheat(const char* szGamePath, const char* szSourcePath)
{
	return m_ClientFiles.Add(GetContext() != nullptr ? GetContext()->GetFileSystem() : nullptr, szGamePath,
	                         szSourcePath);
}

void CRovikServer::OnPlayerJoin(CNetMachine* pClient)
{
	Packet packet(PACKET_CLIENT_FILES);
	m_ClientFiles.WriteRequest(&packet);
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

void CRovikServer::ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream)
{
	Strong<Stream> pHold(pStream);
	CRovikClient* pClient = static_cast<CRovikClient*>(GetNetMachines().GetMachineFromPeer(peer.m_pPeer));

	EventHandlers::CEventType* pReceive = m_pGameManager->GetEvent(CRovikServerManager::EVENT_RECEIVE_PACKET);
	if (pReceive != nullptr && pReceive->GetHandlerCount() != 0)
	{
		CArgumentArray arguments;
		arguments.AddNumber(int64_t(uiId));
		arguments.AddObject(pClient);
		bool bPrevented = false;
		pReceive->Trigger(arguments, bPrevented);
		if (bPrevented)
			return;
		// A handler may have sent the client away.
		pClient = static_cast<CRovikClient*>(GetNetMachines().GetMachineFromPeer(peer.m_pPeer));
	}

	if (uiId == PACKET_CONNECT)
	{
		if (pClient == nullptr)
			CBaseServer::ProcessPacket(peer, uiId, pStream);
		return;
	}
	if (pClient == nullptr)
		return;
	if (uiId == PACKET_CLIENT_FILES)
	{
		if (pClient->m_ucFileCheckPassed != CRovikClient::FILECHECK_PENDING)
			return;
		CheckClientFiles(peer.m_pPeer, pClient, pStream);
	}
	else if (pClient->m_ucFileCheckPassed != CRovikClient::FILECHECK_PASSED)
		return;
	else
	{
		// Handlers may send the client away; it lives until its packet is done.
		Strong<CNetMachine> pHoldClient(pClient);
		if (ProcessGamePacket(pClient, uiId, pStream))
			return;
	}
	CBaseServer::ProcessPacket(peer, uiId, pStream);
}

void CRovikServer::CheckClientFiles(void* pPeer, CRovikClient* pClient, Stream* pStream)
{
	CIPAddress address;
	char szAddress[128];
	if (!GetPeerIP(pPeer, address) || !address.ToString(szAddress, sizeof(szAddress)))
	{
		pClient->m_ucFileCheckPassed = CRovikClient::FILECHECK_FAILED;
		GetNetSystem()->Disconnect(pPeer, DISCONNECT_NO_ADDRESS);
		return;
	}
	size_t iFailed = 0;
	const CClientFileList::eCheckResult eResult = m_ClientFiles.Check(pStream, iFailed);
	if (eResult == CClientFileList::CHECK_PASSED)
	{
		pClient->m_ucFileCheckPassed = CRovikClient::FILECHECK_PASSED;
		GetNetSystem()->AdmitPeer(pPeer);
		return;
	}
	if (MayLogFor(pPeer))
	{
		if (eResult == CClientFileList::CHECK_WRONG_COUNT)
			Context::LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED]", szAddress);
		else
			Context::LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", szAddress,
			                 m_ClientFiles.GetFiles()[iFailed].m_strGamePath.c_str());
	}
	pClient->m_ucFileCheckPassed = CRovikClient::FILECHECK_FAILED;
	GetNetSystem()->Disconnect(pPeer, DISCONNECT_UNSUPPORTED_CLIENT);
}

} // namespace Talvex3D
