#include <Server/Admission/ClientRegistry.h>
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
#include <Engine/OS.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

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

CRConServer::CRConServer(const CServerSettings& Settings, const CServerIdentity& Identity, CServerConsole& Console)
    : m_Settings(Settings), m_Identity(Identity), m_Console(Console)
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
			m_Checks.clear();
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
		m_Checks.clear();
		if (Listen())
			Context::Log("The RCon server is listening on port %hu", m_usListening);
	}
	UpdateNetwork();
	DeliverChecks();
	CloseLateLogins();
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
	m_Sessions[pPeer] = {OS::GetTicks(), 0};
}

void CRConServer::OnPlayerDisconnect(CWebPeer* pPeer)
{
	m_Sessions.erase(pPeer);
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
	auto Session = m_Sessions.find(pPeer);
	if (Session == m_Sessions.end())
		return;
	UniqueText pPassword(CBinaryReader::ReadString(pStream));
	const uint64_t ullNow = OS::GetTicks();
	tFailures& Failures = FailuresOf(pPeer->GetAddress(), ullNow);
	// Refused unchecked: an address over its limit, a second login while one is checked, a
	// login beyond the rate of checks, and any login while no password is set.
	if (Failures.m_uiCount >= MAX_FAILED_PER_ADDRESS || Session->second.m_ullTicket != 0 || pPassword == nullptr ||
	    !m_Identity.HasRConPassword() || !TakeCheckToken(ullNow))
	{
		Failures.m_uiCount++;
		return RefuseLogin(pPeer);
	}
	// Counted as a failure until the check says otherwise, so that checks under way count too.
	Failures.m_uiCount++;
	const uint64_t ullTicket = m_ullNextTicket++;
	Session->second.m_ullTicket = ullTicket;
	m_Checks[ullTicket] = {pPeer, pPeer->GetAddress()};
	m_Checker.Submit(ullTicket, pPassword.get(), m_Identity.GetRConPasswordHash());
}

void CRConServer::DeliverChecks()
{
	m_Results.clear();
	m_Checker.TakeResults(m_Results);
	for (const CPasswordChecker::tResult& Result : m_Results)
	{
		auto Check = m_Checks.find(Result.m_ullTicket);
		if (Check == m_Checks.end())
			continue;
		const tCheck Done = Check->second;
		m_Checks.erase(Check);
		if (Result.m_bMatch)
		{
			tFailures& Failures = FailuresOf(Done.m_strAddress, OS::GetTicks());
			if (Failures.m_uiCount > 0)
				Failures.m_uiCount--;
		}
		// The connection may have gone meanwhile (its session with it).
		auto Session = m_Sessions.find(Done.m_pPeer);
		if (Session == m_Sessions.end() || Session->second.m_ullTicket != Result.m_ullTicket)
			continue;
		Session->second.m_ullTicket = 0;
		if (!Result.m_bMatch)
		{
			RefuseLogin(Done.m_pPeer);
			continue;
		}
		Done.m_pPeer->m_uiUserMark = AUTHENTICATED;
		Context::Log("RCon login from %s", Done.m_pPeer->GetAddress());
		Auth(Done.m_pPeer, true);
	}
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
	const uint64_t ullNow = OS::GetTicks();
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
