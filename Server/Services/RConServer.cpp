#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerConsole.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/HttpFileService.h>
#include <Server/Services/RConServer.h>

#include <Scripting/CommandHandlers.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Logger.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Talvex3D
{

namespace
{

// Sends what the command handlers print to the connection that ran the command.
class CRConLogger : public Logger
{
  public:
	CRConLogger(CRConServer* pServer, CWebPeer* pPeer) : m_pServer(pServer), m_pPeer(pPeer)
	{
	}
	void Log(eLogType eType, const char* szText) override
	{
		m_pServer->Log(m_pPeer, eType, szText);
	}

  private:
	CRConServer* m_pServer;
	CWebPeer* m_pPeer;
};

struct tFreeText
{
	void operator()(char* szText) const
	{
		free(szText);
	}
};
using UniqueText = std::unique_ptr<char, tFreeText>;

} // namespace

CRConServer::CRConServer(const CServerSettings& Settings, const CServerIdentity& Identity, CServerConsole& Console,
                         const CClock& Clock)
    : WebConnection(Clock), m_Settings(Settings), m_Identity(Identity), m_Console(Console), m_Clock(Clock)
{
	SetMaxPeersPerAddress(MAX_CONNECTIONS_PER_ADDRESS);
}

bool CRConServer::Start()
{
	return !m_Settings.m_bRConEnabled || Listen();
}

bool CRConServer::Listen()
{
	const unsigned short usPort = m_Settings.m_usRConPort;
	// The document tree only when the HTTP server is on.
	const std::string strRoot = CHttpFileService::GetDocumentRoot();
	m_bFailed = false;
	if (!StartServer("", usPort, m_Settings.m_bHTTPServerEnabled ? strRoot.c_str() : nullptr))
	{
		StopServer();
		Context::LogError("Failed to start the RCon server!");
		m_bFailed = true;
		m_usFailedPort = usPort;
		return false;
	}
	m_usListening = usPort;
	return true;
}

void CRConServer::Pulse()
{
	const CServerSettings& Settings = m_Settings;
	if (!Settings.m_bRConEnabled)
	{
		m_bFailed = false;
		if (IsRunning())
		{
			StopServer();
			m_Sessions.clear();
			Context::Log("The RCon server has stopped");
		}
		return;
	}
	// Switched on, or moved to another port: (re)opened, once per change when that fails.
	if ((!IsRunning() || m_usListening != Settings.m_usRConPort) &&
	    !(m_bFailed && m_usFailedPort == Settings.m_usRConPort))
	{
		StopServer();
		m_Sessions.clear();
		if (Listen())
			Context::Log("The RCon server is listening on port %hu", m_usListening);
	}
	UpdateNetwork();
	CloseLateLogins();
	CloseExcessStrangers();
}

void CRConServer::Stop()
{
	StopServer();
}

void CRConServer::Auth(CWebPeer* pPeer, bool bAccepted)
{
	Packet Reply(PACKET_AUTH);
	CBinaryWriter(&Reply).WriteUInt8(bAccepted ? 1 : 0);
	Send(pPeer, &Reply);
}

void CRConServer::Log(CWebPeer* pPeer, eLogType eType, const char* szText)
{
	Packet Reply(PACKET_COMMAND);
	CBinaryWriter Writer(&Reply);
	Writer.WriteUInt8(static_cast<uint8_t>(eType));
	Writer.WriteString(szText, strlen(szText));
	Send(pPeer, &Reply);
}

void CRConServer::ProcessPacket(CWebPeer* pPeer, unsigned int uiId, Stream* pStream)
{
	if (uiId == PACKET_AUTH)
		Authenticate(pPeer, pStream);
	else if (uiId == PACKET_COMMAND)
		RunCommand(pPeer, pStream);
}

void CRConServer::OnPlayerConnect(CWebPeer* pPeer)
{
	m_Sessions[pPeer] = {m_Clock.GetTicks(), m_ullArrivals++};
}

void CRConServer::OnPlayerDisconnect(CWebPeer* pPeer)
{
	m_Sessions.erase(pPeer);
}

bool CRConServer::IsStranger(CWebPeer* pPeer)
{
	return pPeer->m_uiUserMark != AUTHENTICATED && pPeer->IsOpen();
}

void CRConServer::CloseExcessStrangers()
{
	size_t iStrangers = 0;
	for (const auto& [pPeer, Session] : m_Sessions)
		iStrangers += IsStranger(pPeer);
	if (iStrangers <= MAX_STRANGERS)
		return;
	// Only under a flood: the strangers that may go, oldest first.
	const uint64_t ullNow = m_Clock.GetTicks();
	std::vector<std::pair<uint64_t, CWebPeer*>> Closable;
	for (const auto& [pPeer, Session] : m_Sessions)
	{
		if (!IsStranger(pPeer))
			continue;
		// A new connection has a moment to log in, unless it has failed already or its address
		// holds another stranger.
		bool bClosable = pPeer->m_uiUserCount > 0 || ullNow - Session.m_ullSince >= STRANGER_GRACE_MS;
		for (auto Other = m_Sessions.begin(); !bClosable && Other != m_Sessions.end(); ++Other)
			bClosable = Other->first != pPeer && IsStranger(Other->first) &&
			            strcmp(Other->first->GetAddress(), pPeer->GetAddress()) == 0;
		if (bClosable)
			Closable.emplace_back(Session.m_ullArrival, pPeer);
	}
	std::sort(Closable.begin(), Closable.end());
	for (size_t i = 0; i < Closable.size() && i < iStrangers - MAX_STRANGERS; i++)
		Close(Closable[i].second);
}

CRConServer::tFailures& CRConServer::FailuresOf(const std::string& strAddress, uint64_t ullNow)
{
	auto Found = m_Failures.find(strAddress);
	if (Found == m_Failures.end())
	{
		if (m_Failures.size() >= MAX_TRACKED_ADDRESSES)
		{
			m_Failures.erase(m_FailureOrder.front());
			m_FailureOrder.pop_front();
		}
		m_FailureOrder.push_back(strAddress);
		Found = m_Failures.emplace(strAddress, tFailures{0, ullNow, std::prev(m_FailureOrder.end())}).first;
	}
	tFailures& Failures = Found->second;
	m_FailureOrder.splice(m_FailureOrder.end(), m_FailureOrder, Failures.m_Order);
	if (ullNow - Failures.m_ullWindowStart >= FAILURE_WINDOW_MS)
	{
		Failures.m_uiCount = 0;
		Failures.m_ullWindowStart = ullNow;
	}
	return Failures;
}

bool CRConServer::TakeCheckToken(uint64_t ullNow)
{
	m_dCheckTokens =
	    std::min(CHECK_BURST, m_dCheckTokens + double(ullNow - m_ullTokensAt) * CHECKS_PER_SECOND / 1000.0);
	m_ullTokensAt = ullNow;
	if (m_dCheckTokens < 1)
		return false;
	m_dCheckTokens -= 1;
	return true;
}

void CRConServer::Authenticate(CWebPeer* pPeer, Stream* pStream)
{
	if (!m_Sessions.contains(pPeer))
		return;
	UniqueText pPassword(CBinaryReader::ReadString(pStream));
	const uint64_t ullNow = m_Clock.GetTicks();
	tFailures& Failures = FailuresOf(pPeer->GetAddress(), ullNow);
	// Refused unchecked: an address over its limit, one that has failed while the guesses of all
	// such addresses are beyond the rate of checks, and any login while no password is set.
	if (Failures.m_uiCount >= MAX_FAILED_PER_ADDRESS || pPassword == nullptr || !m_Identity.HasRConPassword() ||
	    (Failures.m_uiCount > 0 && !TakeCheckToken(ullNow)) || !m_Identity.CheckRConPassword(pPassword.get()))
	{
		Failures.m_uiCount++;
		return RefuseLogin(pPeer);
	}
	pPeer->m_uiUserMark = AUTHENTICATED;
	Context::Log("RCon login from %s", pPeer->GetAddress());
	Auth(pPeer, true);
}

void CRConServer::RefuseLogin(CWebPeer* pPeer)
{
	Context::LogWarn("RCon login refused for %s", pPeer->GetAddress());
	Auth(pPeer, false);
	if (++pPeer->m_uiUserCount >= MAX_FAILED_PER_CONNECTION)
		Close(pPeer);
}

void CRConServer::CloseLateLogins()
{
	const uint64_t ullNow = m_Clock.GetTicks();
	for (const auto& [pPeer, Session] : m_Sessions)
	{
		if (pPeer->m_uiUserMark != AUTHENTICATED && ullNow - Session.m_ullSince >= LOGIN_DEADLINE_MS)
			Close(pPeer);
	}
}

void CRConServer::RunCommand(CWebPeer* pPeer, Stream* pStream)
{
	if (pPeer->m_uiUserMark != AUTHENTICATED)
	{
		Log(pPeer, LOGTYPE_ERROR, "Not authenticated");
		// Counted with the failed logins: a stranger gets a few answers, not a flood that could
		// fill its socket and hold up the frame.
		if (++pPeer->m_uiUserCount >= MAX_FAILED_PER_CONNECTION)
			Close(pPeer);
		return;
	}
	UniqueText pLine(CBinaryReader::ReadString(pStream));
	if (pLine == nullptr)
		return;
	// As typed at the console: the leading "/" is optional.
	const char* szText = pLine.get()[0] == '/' ? pLine.get() + 1 : pLine.get();
	if (szText[0] == '\0' || strlen(szText) > CServerConsole::MAX_CONSOLE_LINE)
		return;
	Context::Log("RCon command from %s: %s", pPeer->GetAddress(), szText);

	CCommandHandlers* pCommands = m_Console.GetCommands();
	CRConLogger RemoteLogger(this, pPeer);
	Logger* pPrevious = pCommands->SetLogger(&RemoteLogger);
	// What scripts and the server log while the command runs (print, console.log, say...).
	Logger* pPreviousListener = Context::SetThreadListener(&RemoteLogger);
	const std::string strWord(szText, strcspn(szText, " "));
	// A command nobody knows gets one warning here rather than the console's report.
	const bool bKnown = pCommands->GetCommandHandler(strWord.c_str()) != nullptr;
	if (bKnown)
		pCommands->ConsoleCommandOnly(szText, m_Console.GetClient(), true);
	else
		RemoteLogger.LogFormatted(LOGTYPE_WARN,
		                          "'%s' is not recognized as an internal or external command, operable program or "
		                          "batch file.",
		                          strWord.c_str());
	Context::SetThreadListener(pPreviousListener);
	pCommands->SetLogger(pPrevious);
}

} // namespace Talvex3D
