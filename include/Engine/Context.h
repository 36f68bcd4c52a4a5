#pragma once

#include <Engine/FileLog.h>
#include <Engine/LogType.h>

#include <exception>
#include <memory>
#include <string>

namespace Talvex3D
{

class CFileSystem;
class CLogSink;
class Logger;

// The process-wide engine context: the log, the user agent and the file system.
//
// Logging, usable from any thread and with or without a Context (without one, or before a log
// file is opened, messages go to the console only):
//
//   Context::Log("Loaded %d resources", iCount);            // [INFO]
//   Context::LogWarn("Resource %s is missing", szName);      // [WARN]
//   Context::LogError("Failed to start the server!");         // [ERROR]
//   Context::LogMessage(LOGTYPE_DEBUG, "x = %d", x);          // any level
//
// The arguments are printf-style; the text is cut to 4095 bytes and one trailing "\n" is removed.
// Each message is written to the log file (when one is open), then to standard output in the
// colour of its level.
class Context
{
  public:
	Context();
	// Closes the log file with its end banner; clears the global context if it is this one.
	~Context();

	Context(const Context&) = delete;
	Context& operator=(const Context&) = delete;

	// Sets the log's timestamp format, starts the clock, makes this the global context, seeds
	// rand() from the time and starts the user agent with the engine and system names.
	void Initialise(const char* szTimestampFormat = "%d/%m/%Y - %X");
	bool IsInitialised() const
	{
		return m_bInitialised;
	}

	// Starts the log file "<szLogPath>/ServerLog.log". An empty or null path keeps no log file.
	bool OpenLogFile(const char* szLogPath);
	CFileLog& GetFileLog()
	{
		return m_FileLog;
	}

	static void Log(const char* szFormat, ...) TALVEX_PRINTF(1, 2);
	static void LogWarn(const char* szFormat, ...) TALVEX_PRINTF(1, 2);
	static void LogError(const char* szFormat, ...) TALVEX_PRINTF(1, 2);
	static void LogMessage(eLogType eType, const char* szFormat, ...) TALVEX_PRINTF(2, 3);
	// Writes the text as it is (no formatting, no newline removal).
	static void InternalLog(eLogType eType, const char* szText);
	// Whether console lines carry the level's colour codes (on until switched off). The server
	// switches them off when its standard output is no terminal, so that piped output and service
	// logs stay plain text.
	static void SetConsoleColours(bool bColours);
	// Every message logged on the calling thread from now on is also handed to the listener (null:
	// none), until it is replaced; returns the one it replaces. The remote console hears what its
	// command prints this way.
	static Logger* SetThreadListener(Logger* pListener);
	// Console lines from every thread go to the sink (null: standard output again) from now on;
	// returns the one it replaces.
	static CLogSink* SetSink(CLogSink* pSink);

	// Reports an exception that nobody caught, at critical level.
	static void ShowExceptionMessage(const char* szType, int iCode, const char* szInformation, const char* szFile,
	                                 const char* szFunction, int iLine);
	// The caller's place is filled in by the compiler (clang 14 has no std::source_location).
	static void ShowExceptionMessage(const std::exception& Exception, const char* szFile = __builtin_FILE(),
	                                 const char* szFunction = __builtin_FUNCTION(), int iLine = __builtin_LINE());

	// Appends one space (unless the agent is empty) and the part.
	void AddUserAgent(const char* szPart);
	const char* GetUserAgent() const
	{
		return m_strUserAgent.c_str();
	}

	// The virtual file system, owned here. Initialise builds it with the executable's directory
	// as its root mount; null before that.
	CFileSystem* GetFileSystem() const
	{
		return m_pFileSystem.get();
	}
	// Replaces it (deleting the previous one), e.g. to root a test somewhere else.
	void SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem);

  private:
	bool m_bInitialised = false;
	std::unique_ptr<CFileSystem> m_pFileSystem;
	std::string m_strUserAgent;
	CFileLog m_FileLog;
};

// The global context, set by Context::Initialise; null when there is none.
extern Context* g_pContext;

} // namespace Talvex3D
