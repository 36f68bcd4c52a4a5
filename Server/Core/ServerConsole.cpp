#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerConsole.h>
#include <Server/Core/StopRequest.h>

#include <Scripting/CommandHandlers.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextReader.h>
#include <Engine/Thread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace Talvex3D
{

// What the input thread reaches the server through. The thread is detached at shutdown while it
// may still be blocked in its read, so the server cuts the link before it goes away.
struct CServerConsole::tInputLink
{
	tInputLink(CServerConsole* pConsole, CStopRequest* pStop) : m_pConsole(pConsole), m_pStop(pStop)
	{
	}
	std::mutex m_Mutex;
	// Null once the console is closed; the stop request is valid while the console is.
	CServerConsole* m_pConsole;
	CStopRequest* m_pStop;
};

namespace
{

// How long the thread rests after a failed read (end of input), so that it does not spin.
constexpr useconds_t INPUT_RETRY_WAIT_US = 200 * 1000;

// Reads one line of standard input into szLine without its line end. A line longer than
// CServerConsole::MAX_CONSOLE_LINE is read to its end and reported as too long, so no piece of it
// ever runs as a line of its own. False when nothing could be read.
bool ReadConsoleLine(char (&szLine)[CServerConsole::MAX_CONSOLE_LINE + 3], bool& bTooLong)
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
	if (iLength > CServerConsole::MAX_CONSOLE_LINE)
		bTooLong = true;
	return true;
}

} // namespace

static int InputThreadMain(Thread*, void* pUser)
{
	// The thread owns its share of the link from here on.
	std::shared_ptr<CServerConsole::tInputLink> pLink =
	    std::move(*static_cast<std::shared_ptr<CServerConsole::tInputLink>*>(pUser));
	delete static_cast<std::shared_ptr<CServerConsole::tInputLink>*>(pUser);

	char szLine[CServerConsole::MAX_CONSOLE_LINE + 3];
	for (;;)
	{
		{
			std::lock_guard<std::mutex> Lock(pLink->m_Mutex);
			if (pLink->m_pConsole == nullptr || pLink->m_pStop->IsSignalled())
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
			                 static_cast<int>(CServerConsole::MAX_CONSOLE_LINE));
			continue;
		}
		if (szLine[0] == '\0')
			continue;
		std::lock_guard<std::mutex> Lock(pLink->m_Mutex);
		if (pLink->m_pConsole == nullptr)
			return 0;
		pLink->m_pConsole->QueueLine(szLine);
	}
}

CServerConsole::CServerConsole(CCommandHandlers* pCommands, const CClientRegistry& Clients, CStopRequest& Stop)
    : m_pCommands(pCommands), m_Clients(Clients), m_Stop(Stop), m_Lines([](void* pLine) { free(pLine); })
{
}

CServerConsole::~CServerConsole()
{
	Close();
}

bool CServerConsole::StartInputThread()
{
	if (m_pInputThread != nullptr)
		return true;
	if (m_pInputLink == nullptr)
		m_pInputLink = std::make_shared<tInputLink>(this, &m_Stop);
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

void CServerConsole::DetachInputThread()
{
	if (m_pInputLink != nullptr)
	{
		std::lock_guard<std::mutex> Lock(m_pInputLink->m_Mutex);
		m_pInputLink->m_pConsole = nullptr;
	}
	m_pInputLink.reset();
	// Detached, not joined: a read in progress is not waited for.
	m_pInputThread.reset();
}

void CServerConsole::Close()
{
	DetachInputThread();
	m_Lines.Clear();
}

void CServerConsole::QueueLine(const char* szLine)
{
	char* szCopy = strdup(szLine);
	if (szCopy != nullptr)
		m_Lines.Push(szCopy);
}

void CServerConsole::RunQueuedLines()
{
	m_Lines.Flush();
	for (size_t i = 0; i < m_Lines.Count(); i++)
	{
		const char* szLine = static_cast<const char*>(m_Lines.GetEvent(i));
		size_t iLength = strlen(szLine);
		if (iLength == 0 || iLength > MAX_CONSOLE_LINE)
			continue;
		m_pCommands->ConsoleCommandOnly(szLine, GetClient(), true);
	}
	m_Lines.ReleasePumped();
}

CNetMachine* CServerConsole::GetClient() const
{
	return m_Clients.GetConsoleClient();
}

bool CServerConsole::RunCommand(const char* szLine)
{
	// Without a client a command needs its leading "/"; other lines are chat.
	return m_pCommands->ConsoleCommand(szLine, nullptr, true);
}

void CServerConsole::RunCommandLineFile(CFileSystem* pFileSystem)
{
	if (pFileSystem == nullptr)
		return;
	Strong<Stream> pStream = Strong<Stream>::Adopt(pFileSystem->Open("/commandline.txt", false));
	if (pStream == nullptr)
		return;

	CTextReader Reader(pStream);
	char szLine[MAX_CONSOLE_LINE + 1];
	size_t iLength = 0;
	int iLine = 1;
	bool bTooLong = false;
	// A line with bytes that are not UTF-8 is refused alone; the lines after it still run.
	bool bBadText = false;
	for (;;)
	{
		const size_t iBefore = Reader.Tell();
		char32_t cCharacter = 0;
		const bool bRead = Reader.ReadCharacter(cCharacter);
		// A bad sequence gives U+FFFD from one byte; the character itself takes three.
		if (cCharacter == 0xFFFD && Reader.Tell() == iBefore + 1)
		{
			bBadText = true;
			continue;
		}
		if (!bRead || cCharacter == 0)
			break;
		if (cCharacter == '\r')
			continue;
		if (cCharacter == '\n')
		{
			szLine[iLength] = '\0';
			if (bBadText)
				Context::LogWarn("commandline.txt: line %d is not UTF-8 text and was skipped", iLine);
			else if (bTooLong)
				Context::LogWarn("commandline.txt: a line longer than %d characters was skipped",
				                 static_cast<int>(MAX_CONSOLE_LINE));
			else
				RunCommand(szLine);
			iLength = 0;
			++iLine;
			bTooLong = false;
			bBadText = false;
			continue;
		}
		if (iLength == MAX_CONSOLE_LINE)
		{
			bTooLong = true;
			continue;
		}
		szLine[iLength++] = cCharacter > 255 ? '?' : static_cast<char>(cCharacter);
	}
}

} // namespace Talvex3D
