/*
 * Keeps a websocket to the server listing and speaks its byte protocol. Pulse, called each frame
 * while listing is on, walks a state machine from idle to connecting, connected, closed and back
 * to idle, with a retry tick between tries. The connection's callbacks, raised from Poll inside
 * Pulse, drive those changes: OnOpen sends the full announcement and marks the state connected,
 * and OnClose marks it closed so the next Pulse logs the end and schedules a retry. Every outgoing
 * message is a Packet written with CBinaryWriter that starts with a one-byte message id and goes
 * out whole through SendPayload. The only incoming message acted on is a log line, which is copied
 * into the local log.
 */
#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/ServerListing.h>

#include <Multiplayer/NetMachine.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/MemoryStream.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Talvex3D
{

namespace
{

// Outgoing messages write the id with WriteUInt8, while OnMessage reads it as a 7-bit encoded int;
// for values below 128 both forms are the same single byte.
enum eMessage : uint8_t
{
	MESSAGE_ANNOUNCE = 0,
	MESSAGE_PLAYER_ADD = 1,
	MESSAGE_PLAYER_REMOVE = 2,
	MESSAGE_GAME_MODE = 3,
	MESSAGE_NAME = 4,
	MESSAGE_LOG = 5, // from the listing
};

// Announcement flags: bits 0 and 3 always; 1 with a password; 2 with a console client.
constexpr uint8_t FLAGS_ALWAYS = 1 | 8;
// These are ORed onto FLAGS_ALWAYS, so a server with a password and a console client announces 9 |
// 2 | 4 = 15.
constexpr uint8_t FLAG_PASSWORD = 2;
constexpr uint8_t FLAG_CONSOLE = 4;

// The length comes from strlen, so szText must not be null, and the terminating NUL is not sent.
void WriteText(CBinaryWriter& Writer, const char* szText)
{
	Writer.WriteString(szText, strlen(szText));
}

} // namespace

void CMasterlistAnnouncer::ChangeState(eMasterlistState eState)
{
	// Setting the state it already has is ignored, so m_ePreviousState keeps the last different
	// state. Pulse's closed case reads it to tell a connect that failed (previous state
	// connecting) from a connection that dropped.
	if (m_eState == eState)
		return;
	m_ePreviousState = m_eState;
	m_eState = eState;
}

bool CMasterlistAnnouncer::StartMasterlist()
{
	Context::Log("Connecting to the server listing...");
	// Any earlier socket is dropped first, so each try starts from a fresh connection.
	m_Connection.Close();
	const std::string& strListing = m_Settings.m_strListingURL;
	const std::string strUrl = "ws://" + (strListing.empty() ? std::string(DEFAULT_LISTING) : strListing) + "/";
	const std::string strHeaders =
	    std::string("User-Agent: ") + (g_pContext != nullptr ? g_pContext->GetUserAgent() : "") + "\r\n";
	if (!m_Connection.Connect(strUrl.c_str(), SUBPROTOCOL, strHeaders.c_str()))
	{
		Context::LogError("Failed connecting to the server listing!");
		return false;
	}
	return true;
}

void CMasterlistAnnouncer::Pulse()
{
	if (!m_Settings.m_bListed)
		return;
	switch (m_eState)
	{
	case STATE_IDLE:
		// m_ullRetryAt is 0 at construction, so the first try starts at once; after a failure it
		// holds a tick in the future.
		if (m_Clock.GetTicks() < m_ullRetryAt)
			break;
		// A start that fails at once waits FAILED_START_RETRY_MS. A connection that started and
		// later ended waits only RETRY_MS, which is set in the closed case.
		if (StartMasterlist())
			ChangeState(STATE_CONNECTING);
		else
			m_ullRetryAt = m_Clock.GetTicks() + FAILED_START_RETRY_MS;
		// Polling in the same pulse lets a new connection make progress at once instead of one
		// frame later.
		m_Connection.Poll(this);
		break;
	case STATE_CONNECTING:
	case STATE_CONNECTED:
		m_Connection.Poll(this);
		break;
	case STATE_CLOSED:
		// The closed state is entered from OnClose while Poll runs, so the socket is closed here,
		// outside that callback. The message then depends on whether the connection had ever
		// opened.
		m_Connection.Close();
		if (m_ePreviousState == STATE_CONNECTING)
			Context::LogError("Failed to connect to the server listing");
		else
			Context::Log("Disconnected from server listing");
		ChangeState(STATE_IDLE);
		m_ullRetryAt = m_Clock.GetTicks() + RETRY_MS;
		break;
	// In this state Pulse neither polls nor retries.
	case STATE_STOPPED:
		break;
	}
}

void CMasterlistAnnouncer::Stop()
{
	m_Connection.Close();
}

void CMasterlistAnnouncer::OnOpen()
{
	// The announcement goes out before the state changes; sending depends on the socket being
	// open, not on m_eState.
	SendAnnouncement();
	ChangeState(STATE_CONNECTED);
	Context::Log("Connected to the server listing");
}

void CMasterlistAnnouncer::OnClose(bool)
{
	// An end reported while idle or already closed is ignored. This keeps m_ePreviousState from
	// being overwritten, so the closed case runs once per connection.
	if (m_eState == STATE_IDLE || m_eState == STATE_CLOSED)
		return;
	ChangeState(STATE_CLOSED);
}

void CMasterlistAnnouncer::OnMessage(const uint8_t* pData, size_t iLength)
{
	CMemoryStream Stream(const_cast<uint8_t*>(pData), iLength, true, false);
	int iId;
	// Anything other than a log message is dropped, as is a message too short to hold an id.
	if (!CBinaryReader::Read7BitEncodedInt(&Stream, &iId) || iId != MESSAGE_LOG)
		return;
	int iType;
	if (!CBinaryReader::Read7BitEncodedInt(&Stream, &iType))
		return;
	// The string must be released with free below; null means the message ended before the text.
	char* szText = CBinaryReader::ReadString(&Stream);
	if (szText == nullptr)
		return;
	// Only the log levels there are; the text is data, never a format.
	if (iType >= LOGTYPE_NONE && iType <= LOGTYPE_CRITICAL)
		Context::LogMessage(static_cast<eLogType>(iType), "%s", szText);
	free(szText);
}

void CMasterlistAnnouncer::SendPayload(Packet& Message)
{
	m_Connection.Send(Message.GetBuffer(), Message.GetLength());
}

void CMasterlistAnnouncer::SendAnnouncement()
{
	const CServerSettings& Settings = m_Settings;
	const CNetMachines& Clients = m_Clients.GetNetMachines();
	Packet Message;
	CBinaryWriter Writer(&Message);
	uint8_t ucFlags = FLAGS_ALWAYS;
	if (m_Identity.HasPassword())
		ucFlags |= FLAG_PASSWORD;
	if (m_Clients.GetConsoleClient() != nullptr)
		ucFlags |= FLAG_CONSOLE;
	// Layout: id, flags, a constant 1, game, protocol number, port, max players, player count, the
	// occupied slots, server name, game mode, then three version parts.
	Writer.WriteUInt8(MESSAGE_ANNOUNCE);
	Writer.WriteUInt8(ucFlags);
	Writer.WriteUInt8(1);
	WriteText(Writer, Settings.m_strGame.c_str());
	Writer.Write7BitEncodedInt(int(m_Identity.m_uiProtocolNumber));
	Writer.Write7BitEncodedInt(Settings.m_usPort);
	Writer.Write7BitEncodedInt(int(Settings.m_uiMaxPlayers));
	Writer.Write7BitEncodedInt(int(m_Clients.GetPlayerCount()));
	// Empty slots are skipped. Each written entry starts with its slot number i, followed by the
	// name and game name.
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		CNetMachine* pClient = Clients.GetMachine(i);
		if (pClient == nullptr)
			continue;
		Writer.Write7BitEncodedInt(int(i));
		WriteText(Writer, pClient->GetName());
		WriteText(Writer, pClient->GetGameName());
	}
	WriteText(Writer, Settings.m_strServerName.c_str());
	WriteText(Writer, Settings.m_strGameMode.c_str());
	// GetMinClientVersion fills four parts, but only the first three are sent.
	int32_t rgiVersion[4];
	Settings.GetMinClientVersion(rgiVersion);
	for (int i = 0; i < 3; i++)
		Writer.Write7BitEncodedInt(rgiVersion[i]);
	SendPayload(Message);
}

void CMasterlistAnnouncer::PlayerAdd(CNetMachine* pClient)
{
	// Nothing is sent unless the socket is open. A player who joined earlier is still carried by
	// the full announcement, which lists every occupied slot when the socket opens.
	if (m_Connection.GetState() != CWebSocketClient::STATE_OPEN)
		return;
	Packet Message;
	CBinaryWriter Writer(&Message);
	Writer.WriteUInt8(MESSAGE_PLAYER_ADD);
	Writer.Write7BitEncodedInt(pClient->GetIndex());
	WriteText(Writer, pClient->GetName());
	WriteText(Writer, pClient->GetGameName());
	SendPayload(Message);
}

void CMasterlistAnnouncer::PlayerRemove(CNetMachine* pClient)
{
	if (m_Connection.GetState() != CWebSocketClient::STATE_OPEN)
		return;
	Packet Message;
	CBinaryWriter Writer(&Message);
	Writer.WriteUInt8(MESSAGE_PLAYER_REMOVE);
	Writer.Write7BitEncodedInt(pClient->GetIndex());
	SendPayload(Message);
}

void CMasterlistAnnouncer::OnNameChanged(const std::string& strName)
{
	if (m_Connection.GetState() != CWebSocketClient::STATE_OPEN)
		return;
	Packet Message;
	CBinaryWriter Writer(&Message);
	Writer.WriteUInt8(MESSAGE_NAME);
	// Unlike WriteText, this takes the length from the std::string, so embedded NULs are sent as
	// well.
	Writer.WriteString(strName.data(), strName.size());
	SendPayload(Message);
}

void CMasterlistAnnouncer::OnGameModeChanged(const std::string& strGameMode)
{
	if (m_Connection.GetState() != CWebSocketClient::STATE_OPEN)
		return;
	Packet Message;
	CBinaryWriter Writer(&Message);
	Writer.WriteUInt8(MESSAGE_GAME_MODE);
	Writer.WriteString(strGameMode.data(), strGameMode.size());
	SendPayload(Message);
}

} // namespace Talvex3D
