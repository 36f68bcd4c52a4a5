#include <Server/Core/BaseServer.h>

#include <Engine/Context.h>
#include <Engine/Thread.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace Talvex3D
{

// What the input thread reaches the server through. The thread is detached at shutdown while it
// may still be blocked in its read, so the server cuts the link before it goes away.
struct CBaseServer::tInputLink
{
	explicit tInputLink(CBaseServer* pServer) : m_pServer(pServer)
	{
	}
	std::mutex m_Mutex;
	CBaseServer* m_pServer;
};

namespace
{

// How long the thread rests after a failed read (end of input), so that it does not spin.
constexpr useconds_t INPUT_RETRY_WAIT_US = 200 * 1000;

// Reads one line of standard input into szLine without its line end. A line longer than
// CBaseServer::MAX_CONSOLE_LINE is read to its end and reported as too long, so no piece of it
// ever runs as a line of its own. False when nothing could be read.
bool ReadConsoleLine(char (&szLine)[CBaseServer::MAX_CONSOLE_LINE + 3], bool& bTooLong)
{
	bTooLong = false;
	if (fgets(szLine, sizeof(szLine), stdin) == nullptr)
		return false;
	size_t iLength = strlen(szLine);
	bool bEnded = iLength > 0 && szLine[iLength - 1] == '\n';
	if (!bEnded && !feof(stdin))
	{
		bTooLong = true;
		int c;
		while ((c = fgetc(stdin)) != EOF && c != '\n')
		{
		}
	}
	while (iLength > 0 && (szLine[iLength - 1] == '\n' || szLine[iLength - 1] == '\r'))
		szLine[--iLength] = '\0';
	if (iLength > CBaseServer::MAX_CONSOLE_LINE)
		bTooLong = true;
	return true;
}

} // namespace

static int InputThreadMain(Thread*, void* pUser)
{
	// The thread owns its share of the link from here on.
	std::shared_ptr<CBaseServer::tInputLink> pLink =
	    std::move(*static_cast<std::shared_ptr<CBaseServer::tInputLink>*>(pUser));
	delete static_cast<std::shared_ptr<CBaseServer::tInputLink>*>(pUser);

	char szLine[CBaseServer::MAX_CONSOLE_LINE + 3];
	for (;;)
	{
		{
			std::lock_guard<std::mutex> Lock(pLink->m_Mutex);
			if (pLink->m_pServer == nullptr || pLink->m_pServer->IsStopSignalled())
				return 0;
		}
		bool bTooLong;
		if (!ReadConsoleLine(szLine, bTooLong))
		{
			clearerr(stdin);
			usleep(INPUT_RETRY_WAIT_US);
			continue;
		}
		if (bTooLong)
		{
			Context::LogWarn("A console line longer than %d characters was ignored",
			                 static_cast<int>(CBaseServer::MAX_CONSOLE_LINE));
			continue;
		}
		if (szLine[0] == '\0')
			continue;
		std::lock_guard<std::mutex> Lock(pLink->m_Mutex);
		if (pLink->m_pServer == nullptr)
			return 0;
		pLink->m_pServer->QueueConsoleLine(szLine);
	}
}

bool CBaseServer::StartInputThread()
{
	if (m_pInputThread != nullptr)
		return true;
	if (m_pInputLink == nullptr)
		m_pInputLink = std::make_shared<tInputLink>(this);
	auto* pUser = new std::shared_ptr<tInputLink>(m_pInputLink);
	auto pThread = std::make_unique<CThreadCB>("InputThread", InputThreadMain, pUser);
	if (!pThread->Start())
	{
		delete pUser;
		return false;
	}
	m_pInputThread = std::move(pThread);
	return true;
}

void CBaseServer::DetachInputThread()
{
	if (m_pInputLink != nullptr)
	{
		std::lock_guard<std::mutex> Lock(m_pInputLink->m_Mutex);
		m_pInputLink->m_pServer = nullptr;
	}
	m_pInputLink.reset();
	// Detached, not joined: a read in progress is not waited for.
	m_pInputThread.reset();
}

void CBaseServer::ShutDown()
{
	DetachInputThread();
	Context::Log("Server shutting down...");
	m_ConsoleLines.Clear();
}

} // namespace Talvex3D
