#include <Server/BaseServer.h>
#include <Server/HttpFileService.h>
#include <Server/RConServer.h>

#include <Scripting/CommandHandlers.h>

#include <Network/Packet.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Logger.h>
#include <Engine/OS.h>

#include <cstdlib>
#include <cstring>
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

bool CRConServer::Start()
{
	if (!m_pServer->GetSettings().m_bRConEnabled)
		return true;
	// The document tree only when the HTTP server is on.
	const std::string strRoot = CHttpFileService::GetDocumentRoot();
	if (!StartServer("", m_pServer->GetSettings().m_usRConPort,
	                 m_pServer->GetSettings().m_bHTTPServerEnabled ? strRoot.c_str() : nullptr))
	{
		StopServer();
		Context::LogError("Failed to start the RCon server!");
		return false;
	}
	return true;
}

void CRConServer::Pulse()
{
	if (m_pServer->GetSettings().m_bRConEnabled)
		UpdateNetwork();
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

void CRConServer::Authenticate(CWebPeer* pPeer, Stream* pStream)
{
	const uint64_t ullNow = OS::GetTicks();
	if (m_Failures.size() >= MAX_TRACKED_ADDRESSES)
		std::erase_if(m_Failures,
		              [&](const auto& Entry) { return ullNow - Entry.second.m_ullWindowStart >= FAILURE_WINDOW_MS; });
	tFailures& Failures = m_Failures[pPeer->GetAddress()];
	if (ullNow - Failures.m_ullWindowStart >= FAILURE_WINDOW_MS)
		Failures = {0, ullNow};
	UniqueText pPassword(CBinaryReader::ReadString(pStream));
	// An address over its limit is refused without looking at the password.
	if (Failures.m_uiCount < MAX_FAILED_PER_ADDRESS && pPassword != nullptr &&
	    m_pServer->CheckRConPassword(pPassword.get()))
	{
		pPeer->m_uiUserMark = AUTHENTICATED;
		Context::Log("RCon login from %s", pPeer->GetAddress());
		Auth(pPeer, true);
		return;
	}
	Failures.m_uiCount++;
	Context::LogWarn("RCon login refused for %s", pPeer->GetAddress());
	Auth(pPeer, false);
	if (++pPeer->m_uiUserCount >= MAX_FAILED_PER_CONNECTION)
		Close(pPeer);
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
	if (szText[0] == '\0' || strlen(szText) > CBaseServer::MAX_CONSOLE_LINE)
		return;
	Context::Log("RCon command from %s: %s", pPeer->GetAddress(), szText);

	CCommandHandlers* pCommands = m_pServer->GetCommandHandlers();
	CRConLogger RemoteLogger(this, pPeer);
	Logger* pPrevious = pCommands->SetLogger(&RemoteLogger);
	const std::string strWord(szText, strcspn(szText, " "));
	// A command nobody knows gets one warning here rather than the console's report.
	const bool bKnown = pCommands->GetCommandHandler(strWord.c_str()) != nullptr;
	if (bKnown)
		pCommands->ConsoleCommandOnly(szText, m_pServer->GetConsoleClient(), true);
	else
		RemoteLogger.LogFormatted(LOGTYPE_WARN,
		                          "'%s' is not recognized as an internal or external command, operable program or "
		                          "batch file.",
		                          strWord.c_str());
	pCommands->SetLogger(pPrevious);
}

} // namespace Talvex3D
