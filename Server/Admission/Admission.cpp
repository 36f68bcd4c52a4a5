/*
 * Admits and removes network clients. OnConnect lets an "OnPlayerConnect" handler turn a raw
 * connection away. HandleConnect runs the handshake through ordered checks, and any failure goes
 * through Refuse, which logs a budgeted line and disconnects with a reason code. A handshake that
 * passes becomes a CNetMachine that is registered, announced, shown to the join handlers and sent
 * the cvars and the accepted packet. DropLateJoiners refuses registered clients that stay unjoined
 * or fetch nothing, and OnDisconnect undoes an admission. Every log line a peer causes passes
 * through MayLogFor, whose per-address budgets live in one bounded map.
 */
#include <Server/Admission/Admission.h>
#include <Server/Admission/BanList.h>
#include <Server/Admission/ConnectRequest.h>
#include <Server/Core/ClientRegistry.h>
#include <Server/Core/GameIds.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerScripts.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/ServerListing.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Scripting/EventType.h>

#include <Network/DownloadProgress.h>
#include <Network/IPAddress.h>
#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/TalvexReference.h>
#include <Engine/VarSystem.h>

#include <algorithm>
#include <cstring>

namespace Talvex3D
{

// Budgets are keyed by the four IPv4 bytes read as one uint32. A peer whose address cannot be read
// is not budgeted and may always be logged.
bool CAdmission::MayLogFor(void* pPeer)
{
	CIPAddress address;
	if (!m_Transport.GetPeerIP(pPeer, address))
		return true;
	uint32_t uiAddress;
	memcpy(&uiAddress, address.m_IPv4, sizeof(uiAddress));
	const double fNow = m_Clock.GetSeconds();
	// Addresses whose budget is whole again are forgotten, so the table holds only the noisy.
	if (m_AddressLogBudgets.size() >= MAX_ADDRESS_LOG_BUDGETS)
		std::erase_if(m_AddressLogBudgets, [&](const auto& entry) { return entry.second.IsFull(fNow); });
	// If pruning left the table full, an address not yet in it gets no budget and its lines are
	// dropped, while known addresses keep theirs. With 4096 noisy addresses tracked, a 4097th is
	// silent until some budget refills.
	if (m_AddressLogBudgets.size() >= MAX_ADDRESS_LOG_BUDGETS && m_AddressLogBudgets.count(uiAddress) == 0)
		return false;
	uint32_t uiHeldBack = 0;
	// operator[] starts a fresh budget for a first-seen address. When Take allows the line and
	// reports lines held back before it, that count is logged first as one warning.
	if (!m_AddressLogBudgets[uiAddress].Take(fNow, uiHeldBack))
		return false;
	if (uiHeldBack != 0)
	{
		char szAddress[128] = {};
		address.ToString(szAddress, sizeof(szAddress));
		Context::LogWarn("%u lines caused by %s were not logged", uiHeldBack, szAddress);
	}
	return true;
}

// Returns false when an "OnPlayerConnect" handler prevents the event, which has the address text
// as its only argument.
bool CAdmission::OnConnect(void* pPeer)
{
	char szAddress[256] = {};
	CIPAddress address;
	if (m_Transport.GetPeerIP(pPeer, address))
		address.ToString(szAddress, sizeof(szAddress));
	if (MayLogFor(pPeer))
		Context::Log("CONNECT: %s is attempting to connect", szAddress);

	CArgumentArray arguments;
	arguments.AddString(szAddress);
	bool bPrevented = false;
	m_Scripts.GetEvent(CServerScripts::EVENT_PLAYER_CONNECT)->Trigger(arguments, bPrevented);
	return !bPrevented;
}

// The disconnect happens whether or not the budget lets the line through, so a silenced peer is
// still refused.
void CAdmission::Refuse(void* pPeer, unsigned int uiReason, const char* szFormat, const char* szSubject)
{
	if (MayLogFor(pPeer))
		Context::LogWarn(szFormat, szSubject);
	m_Transport.GetNetSystem()->Disconnect(pPeer, uiReason);
}

void CAdmission::HandleConnect(const tPeerInfo& peer, const tConnectRequest& request)
{
	void* pPeer = peer.m_pPeer;
	// A peer that already has a client object is ignored here rather than admitted twice.
	if (m_Clients.GetNetMachines().GetMachineFromPeer(pPeer) != nullptr)
		return;

	CIPAddress address;
	char szAddress[128];
	// Without address text, neither the ban check nor the per-address joining limit can work, so
	// the peer is dropped at once with no log line.
	if (!m_Transport.GetPeerIP(pPeer, address) || !address.ToString(szAddress, sizeof(szAddress)))
	{
		m_Transport.GetNetSystem()->Disconnect(pPeer, DISCONNECT_NO_ADDRESS);
		return;
	}
	if (m_Bans.IsBanned(szAddress))
		return Refuse(pPeer, DISCONNECT_BANNED, "CONNECT: %s revoked connection [BANNED]", szAddress);

	// Logged here rather than through Refuse because the line also carries the client's protocol
	// number, and Refuse takes one string.
	if (request.m_uiProtocol != m_Identity.m_uiProtocolNumber)
	{
		if (MayLogFor(pPeer))
			Context::LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress,
			                 int32_t(request.m_uiProtocol));
		m_Transport.GetNetSystem()->Disconnect(pPeer, DISCONNECT_UNSUPPORTED_CLIENT);
		return;
	}
	int32_t rgiMinVersion[4];
	m_Settings.GetMinClientVersion(rgiMinVersion);
	if (!tConnectRequest::IsVersionAccepted(request.m_Version, rgiMinVersion))
		return Refuse(pPeer, DISCONNECT_UNSUPPORTED_CLIENT, "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]",
		              szAddress);
	// A password that could not be read is refused even when the server has none; otherwise it is
	// compared only when one is set.
	if (!request.m_bPasswordRead ||
	    (m_Identity.HasPassword() && !m_Identity.CheckPassword(request.m_strPassword.c_str())))
		return Refuse(pPeer, DISCONNECT_WRONG_PASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
	// A cut nickname is as invalid as a missing one; control and bidirectional characters would
	// let a name forge or reorder log lines wherever it is printed, a blank one shows as nobody.
	if (!request.m_bNicknameRead || !tConnectRequest::IsValidNickname(request.m_szNickname))
		return Refuse(pPeer, DISCONNECT_INVALID_NICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]",
		              szAddress);

	// From here on, refusals log the nickname, which has passed the validity check; the earlier
	// refusals log the address because the nickname was not yet checked.
	const char* szNickname = request.m_szNickname;
	bool bGameAccepted = false;
	// With an empty accepted list, no game is accepted.
	for (int32_t iGame : m_AcceptedGameIds)
		bGameAccepted |= iGame == int32_t(request.m_ucGame);
	if (!bGameAccepted)
		return Refuse(pPeer, DISCONNECT_WRONG_GAME, "CONNECT: %s revoked connection [WRONG GAME]", szNickname);
	if (!m_Settings.m_bDuplicateNames && m_Clients.IsNicknameInUse(szNickname))
		return Refuse(pPeer, DISCONNECT_NICKNAME_IN_USE, "CONNECT: %s revoked connection [NICKNAME IN USE]",
		              szNickname);

	const int32_t iSlot = m_Clients.FindFreeSlot(m_Settings.m_uiMaxPlayers);
	if (iSlot < 0)
		return Refuse(pPeer, DISCONNECT_SERVER_FULL, "CONNECT: %s revoked connection [SERVER FULL]", szNickname);
	// The client is told there is no room for it (now); the owner sees the address that holds them.
	if (m_Clients.CountJoining(address) >= MAX_JOINING_PER_ADDRESS)
		return Refuse(pPeer, DISCONNECT_SERVER_FULL, "CONNECT: %s revoked connection [TOO MANY JOINING]", szAddress);

	// Adopt takes over the object that NewMachine returns, so the game decides the client's type.
	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(m_Hooks.NewMachine(m_pElements));
	pClient->SetPeer(pPeer);
	pClient->SetConnection(peer.m_pConnection);
	pClient->SetGameName(GetGameName(request.m_ucGame));
	pClient->SetGame(request.m_ucGame);
	pClient->SetGameVersion(request.m_ucGameVersion);
	pClient->GetAddress() = address;
	pClient->SetName(szNickname);
	m_Clients.Add(size_t(iSlot), pClient, m_Clock.GetTicks());
	m_pAnnouncer->PlayerAdd(pClient);

	CArgumentArray arguments;
	arguments.AddObject(pClient);
	m_Scripts.GetEvent(CServerScripts::EVENT_PLAYER_JOIN)->Trigger(arguments);
	m_Hooks.OnPlayerJoin(pClient);

	// A handler may have sent the client away meanwhile.
	if (pClient->GetIndex() < 0)
		return;
	SendConsoleVariables(pClient);
	SendAccepted(pClient);
}

void CAdmission::DropLateJoiners()
{
	const uint64_t ullNow = m_Clock.GetTicks();
	// m_iJoinTimeout is in seconds. With 40, the join limit is 40000 ms and its quarter, 10000, is
	// below MAX_IDLE_JOINING_MS, so a watched client that fetches nothing is refused after 10 s.
	// With 120, the idle limit stays 15000 ms.
	const uint64_t ullJoinLimit = uint64_t(m_Settings.m_iJoinTimeout) * 1000;
	// Files fetched elsewhere (`httpurl`) leave no trace here: only the join deadline counts then.
	const bool bWatched = m_pDownloads != nullptr && m_Settings.m_bHTTPServerEnabled && m_Settings.m_strHTTPURL.empty();
	const uint64_t ullIdleLimit = std::min(MAX_IDLE_JOINING_MS, ullJoinLimit / 4);
	auto isLate = [&](CNetMachine* pClient, uint64_t ullAdmitted) {
		// The join deadline applies to every joining client; the idle test applies only to watched
		// clients admitted at least the idle limit ago.
		if (ullNow - ullAdmitted >= ullJoinLimit)
			return true;
		if (!bWatched || ullNow - ullAdmitted < ullIdleLimit)
			return false;
		char szAddress[128];
		if (!pClient->GetAddress().ToString(szAddress, sizeof(szAddress)))
			return false;
		// A last progress no later than the admission means this client fetched nothing; one older
		// than the idle limit means fetching stalled. A client whose address cannot be written as
		// text is not judged idle.
		const uint64_t ullProgress = m_pDownloads->GetLastProgress(szAddress, ullNow);
		return ullProgress <= ullAdmitted || ullNow - ullProgress >= ullIdleLimit;
	};
	// Each slot is freed by the disconnect that follows, as for any refusal.
	for (const Strong<CNetMachine>& pClient : m_Clients.TakeLateJoiners(isLate))
		Refuse(pClient->GetPeer(), DISCONNECT_JOIN_TIMEOUT, "CONNECT: %s revoked connection [JOIN TIMEOUT]",
		       pClient->GetName());
}

void CAdmission::SendConsoleVariables(CNetMachine* pClient)
{
	// Each variable is a record with its byte count in front: a string name, a string value.
	Packet packet(PACKET_CONSOLE_VARIABLES);
	CBinaryWriter writer(&packet);
	writer.WriteUInt16(uint16_t(m_CVars.GetCount()));
	m_CVars.ForEach([&](const std::string& strName, const std::string& strValue) {
		const size_t iSize =
		    CBinaryWriter::GetStringSize(strName.size()) + CBinaryWriter::GetStringSize(strValue.size());
		// The size prefix covers both encoded strings, so a reader can step over a record it does
		// not use.
		writer.Write7BitEncodedInt(int(iSize));
		writer.WriteString(strName.data(), strName.size());
		writer.WriteString(strValue.data(), strValue.size());
	});
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_SERVER_INFO);
}

void CAdmission::SendAccepted(CNetMachine* pClient)
{
	Packet packet(PACKET_CONNECTED);
	CBinaryWriter writer(&packet);
	// The client learns its slot index first, then the file server's port and URL and the sync
	// settings.
	writer.WriteUInt32(uint32_t(pClient->GetIndex()));
	writer.WriteUInt16(m_Settings.m_usHTTPPort);
	writer.WriteString(m_Settings.m_strHTTPURL.data(), m_Settings.m_strHTTPURL.size());
	writer.WriteUInt16(m_Settings.m_usSyncInterval);
	writer.WriteUInt8(0);
	writer.WriteUInt8(uint8_t(m_Settings.m_iSyncMethod));
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

void CAdmission::OnDisconnect(void* pPeer, unsigned int uiReason)
{
	// Every admitted client is cleaned up whatever the reason: the reason is the peer's to choose,
	// and a reason that skipped this would keep its slot taken for good.
	Strong<CNetMachine> pClient(m_Clients.GetNetMachines().GetMachineFromPeer(pPeer));
	// A peer that never got a client object has no admission to undo.
	if (pClient == nullptr)
		return;

	CArgumentArray arguments;
	arguments.AddObject(pClient);
	arguments.AddNumber(int64_t(uiReason));
	m_Scripts.GetEvent(CServerScripts::EVENT_PLAYER_QUIT)->Trigger(arguments);

	// A quit handler may have ended the client already (it kicked the peer, whose quit ran inside).
	const int32_t iIndex = pClient->GetIndex();
	if (iIndex < 0)
		return;
	// m_pElements stays null until the game server sets it, so there may be no elements to forget.
	if (m_pElements != nullptr)
		m_pElements->ForgetMachine(pClient);
	pClient->DespawnPlayer();
	m_pAnnouncer->PlayerRemove(pClient);
	// The strong reference keeps pClient usable after Remove; the index for the packet below was
	// read before removal.
	m_Clients.Remove(pClient);

	Packet packet(PACKET_CLIENT_LEFT);
	CBinaryWriter writer(&packet);
	// Same layout as the joined packet in SendClientList: a count of 1, then the departed client's
	// index.
	writer.WriteUInt16(1);
	writer.WriteUInt32(uint32_t(iIndex));
	m_Transport.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS);
}

} // namespace Talvex3D
