/*
 * Holds the process-wide server context and routes every log line. Initialise publishes the
 * context in g_pContext, seeds rand, mounts the executable's directory as the default file system
 * and builds the user-agent text; the destructor unpublishes it under the same log lock. Each log
 * call formats into a fixed buffer and drops one trailing newline. It escapes control characters,
 * then, under the log lock, writes to the context's file log and to either the installed sink or
 * stdout, coloured by level. A listener set for the calling thread then gets the same text outside
 * the lock.
 */
#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/Lockable.h>
#include <Engine/LogSink.h>
#include <Engine/Logger.h>
#include <Engine/MountedPath.h>
#include <Engine/OS.h>
#include <Engine/StringManager.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <string>
#include <sys/utsname.h>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace Talvex3D
{

// Set and cleared here only under the log lock, which InternalLog also holds while reading it.
Context* g_pContext = nullptr;

// Keeps the file line and the console line of one message together when threads log at once.
static CLockable& LogLock()
{
	static CLockable s_Lock;
	return s_Lock;
}

Context::Context() : m_FileLog(this)
{
}

Context::~Context()
{
	// Unpublished under the log lock first, so no thread is still writing through us.
	{
		CLockable::CLock Lock(&LogLock());
		if (g_pContext == this)
			g_pContext = nullptr;
	}
	m_pFileSystem.reset();
	m_FileLog.Close();
}

void Context::Initialise(const char* szTimestampFormat)
{
	// Set before g_pContext is published, so no line reaches the file log without this format.
	m_FileLog.SetTimestampFormat(szTimestampFormat);
	OS::Initialise();
	{
		CLockable::CLock Lock(&LogLock());
		g_pContext = this;
	}
	srand(static_cast<unsigned int>(time(nullptr)));

	// Every relative path of the server is resolved against the executable's directory.
	if (m_pFileSystem == nullptr)
	{
		// Built only when none was installed through SetFileSystem, so a caller's file system
		// survives Initialise. If the executable's directory cannot be found, nothing is mounted.
		m_pFileSystem = std::make_unique<CFileSystem>();
		std::string strDirectory;
		if (OS::GetExecutableDirectory(strDirectory))
			m_pFileSystem->Mount(new CMountedPath(strDirectory.c_str()));
	}

	char szPart[256];
	// The version part comes first; if uname succeeds, the system name and machine follow in
	// parentheses.
	snprintf(szPart, sizeof(szPart), "Talvex3D/%d.%d.%d", 1, 2, 0);
	AddUserAgent(szPart);
	utsname Name;
	if (uname(&Name) == 0)
	{
		snprintf(szPart, sizeof(szPart), " (%s %s)", Name.sysname, Name.machine);
		AddUserAgent(szPart);
	}
	m_bInitialised = true;
}

bool Context::OpenLogFile(const char* szLogPath)
{
	// The file is always ServerLog.log inside the given directory. A null or empty directory fails
	// without opening anything.
	if (szLogPath == nullptr || szLogPath[0] == '\0')
		return false;
	std::string strFile = szLogPath;
	strFile += "/ServerLog.log";
	return m_FileLog.Open(strFile.c_str());
}

void Context::SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem)
{
	m_pFileSystem = std::move(pFileSystem);
}

void Context::AddUserAgent(const char* szPart)
{
	// A space separates each new part from the text already there.
	if (!m_strUserAgent.empty())
		m_strUserAgent += ' ';
	m_strUserAgent += szPart;
}

// Atomic because any thread may read it while logging.
static std::atomic<bool> s_bConsoleColours{true};
// Kept per thread, so a listener sees only the lines its own thread logs.
static thread_local Logger* t_pListener = nullptr;
// Guarded by the log lock.
static CLogSink* s_pSink = nullptr;

CLogSink* Context::SetSink(CLogSink* pSink)
{
	CLockable::CLock Lock(&LogLock());
	// Returns the previous sink so the caller can put it back.
	return std::exchange(s_pSink, pSink);
}

Logger* Context::SetThreadListener(Logger* pListener)
{
	Logger* pPrevious = t_pListener;
	t_pListener = pListener;
	return pPrevious;
}

void Context::SetConsoleColours(bool bColours)
{
	s_bConsoleColours.store(bColours);
}

void Context::InternalLog(eLogType eType, const char* szText)
{
	const char* szColour;
	switch (eType)
	{
	case LOGTYPE_WARN:
		szColour = "\033[33;1m";
		break;
	case LOGTYPE_ERROR:
		szColour = "\033[31;1m";
		break;
	case LOGTYPE_CRITICAL:
		szColour = "\033[37;41m";
		break;
	default:
		szColour = "\033[32;1m";
		break;
	}

	// Whatever the source (a script relaying a client's text), nothing in a message moves the
	// administrator's cursor or changes the terminal: line breaks and tabs stay, the rest is
	// written out.
	std::string strEscaped;
	// The escaped copy is built only when a control character is present, so ordinary lines are
	// logged without copying.
	if (StringManager::HasControlCharacters(szText, strlen(szText), true))
	{
		strEscaped = StringManager::EscapeControlCharacters(szText, strlen(szText), true);
		szText = strEscaped.c_str();
	}

	const bool bColours = s_bConsoleColours.load();
	// Colour codes go only into the console or sink line; the file log gets the bare text.
	std::string strLine = bColours ? szColour : "";
	strLine += szText;
	strLine += bColours ? "\033[0;0m\n" : "\n";
	{
		CLockable::CLock Lock(&LogLock());
		// Null before Initialise and after the context is destroyed; then only the sink or stdout
		// gets the line.
		if (g_pContext != nullptr)
			g_pContext->m_FileLog.WriteToLog(eType, szText);
		if (s_pSink != nullptr)
			s_pSink->Write(strLine.c_str());
		else
		{
			// Flushed after each line so output appears at once even when stdout is a pipe.
			fputs(strLine.c_str(), stdout);
			fflush(stdout);
		}
	}
	// What the listener logs itself goes only where every line goes.
	if (Logger* pListener = t_pListener)
	{
		// Restored after the call, so this thread's later lines still reach the listener.
		t_pListener = nullptr;
		pListener->Log(eType, szText);
		t_pListener = pListener;
	}
}

static void LogFormatted(eLogType eType, const char* szFormat, va_list Arguments)
{
	char szBuffer[LOG_MESSAGE_SIZE];
	// A longer message is cut to LOG_MESSAGE_SIZE - 1 bytes.
	vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	size_t uiLength = strlen(szBuffer);
	// Only one newline is removed, because every output path adds its own. "done\n\n" therefore
	// still ends in one blank line.
	if (uiLength > 0 && szBuffer[uiLength - 1] == '\n')
		szBuffer[uiLength - 1] = '\0';
	Context::InternalLog(eType, szBuffer);
}

void Context::Log(const char* szFormat, ...)
{
	va_list Arguments;
	va_start(Arguments, szFormat);
	LogFormatted(LOGTYPE_INFO, szFormat, Arguments);
	va_end(Arguments);
}

void Context::LogWarn(const char* szFormat, ...)
{
	va_list Arguments;
	va_start(Arguments, szFormat);
	LogFormatted(LOGTYPE_WARN, szFormat, Arguments);
	va_end(Arguments);
}

void Context::LogError(const char* szFormat, ...)
{
	va_list Arguments;
	va_start(Arguments, szFormat);
	LogFormatted(LOGTYPE_ERROR, szFormat, Arguments);
	va_end(Arguments);
}

void Context::LogMessage(eLogType eType, const char* szFormat, ...)
{
	va_list Arguments;
	va_start(Arguments, szFormat);
	LogFormatted(eType, szFormat, Arguments);
	va_end(Arguments);
}

void Context::ShowExceptionMessage(const char* szType, int iCode, const char* szInformation, const char* szFile,
                                   const char* szFunction, int iLine)
{
	// Critical level, which the console shows white on red.
	LogMessage(
	    LOGTYPE_CRITICAL,
	    "An unhandled exception of type '%s' occurred\n\nCode: %d\nAdditional information: %s\nFile: %s\nFunction: "
	    "%s\nLine: %d",
	    szType, iCode, szInformation, szFile, szFunction, iLine);
}

void Context::ShowExceptionMessage(const std::exception& Exception, const char* szFile, const char* szFunction,
                                   int iLine)
{
	const char* szMangled = typeid(Exception).name();
	int iStatus = 0;
	// __cxa_demangle returns a malloc'd buffer, hence the free below. On failure iStatus is
	// nonzero and the mangled name is shown instead.
	char* szDemangled = abi::__cxa_demangle(szMangled, nullptr, nullptr, &iStatus);
	int iCode = 0;
	// Only std::system_error carries a code; any other exception reports 0.
	if (const std::system_error* pSystemError = dynamic_cast<const std::system_error*>(&Exception))
		iCode = pSystemError->code().value();
	ShowExceptionMessage(iStatus == 0 && szDemangled != nullptr ? szDemangled : szMangled, iCode, Exception.what(),
	                     szFile, szFunction, iLine);
	free(szDemangled);
}

} // namespace Talvex3D
