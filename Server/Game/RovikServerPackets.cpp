// Where a game client stands for the packet rows (its game files checked or not), the scripts'
// look at every packet, and the check of a client's game files.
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

// Without a context, the list is given no file system.
bool CRovikServer::AddFileToAnticheat(const char* szGamePath, const char* szSourcePath)
{
	return m_ClientFiles.Add(GetContext() != nullptr ? GetContext()->GetFileSystem() : nullptr, szGamePath,
	                         szSourcePath);
}

// The client answers with PACKET_CLIENT_FILES, which HandleClientFiles takes while the client is
// in STAGE_CHECKING.
void CRovikServer::OnPlayerJoin(CNetMachine* pClient)
{
	Packet packet(PACKET_CLIENT_FILES);
	m_ClientFiles.WriteRequest(&packet);
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

bool CRovikServer::AllowPacket(void* pPeer, unsigned int uiId)
{
	EventHandlers::CEventType* pReceive = m_pGameManager->GetEvent(CRovikServerManager::EVENT_RECEIVE_PACKET);
	// With no handlers, every packet is allowed without building arguments.
	if (pReceive == nullptr || pReceive->GetHandlerCount() == 0)
		return true;
	CArgumentArray arguments;
	arguments.AddNumber(int64_t(uiId));
	arguments.AddObject(GetClients().GetNetMachines().GetMachineFromPeer(pPeer));
	bool bPrevented = false;
	pReceive->Trigger(arguments, bPrevented);
	// A handler that prevents the event drops the packet.
	return !bPrevented;
}

eClientStage CRovikServer::GetClientStage(CNetMachine* pClient) const
{
	// A null client is still connecting. Pending, passed and any other file-check value map to
	// checking, admitted and refused.
	if (pClient == nullptr)
		return STAGE_CONNECTING;
	switch (static_cast<CRovikClient*>(pClient)->m_ucFileCheckPassed)
	{
	case CRovikClient::FILECHECK_PENDING:
		return STAGE_CHECKING;
	case CRovikClient::FILECHECK_PASSED:
		return STAGE_ADMITTED;
	default:
		return STAGE_REFUSED;
	}
}

void CRovikServer::CheckClientFiles(void* pPeer, CRovikClient* pClient, Stream* pStream)
{
	CIPAddress address;
	char szAddress[128];
	// A peer whose address cannot be read or written out fails the check and is disconnected
	// before the files are read.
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
	// Logging is limited per peer. A wrong file count names no file; any other failure names the
	// path of the file at iFailed.
	if (GetAdmission().MayLogFor(pPeer))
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
