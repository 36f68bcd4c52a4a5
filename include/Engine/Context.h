#pragma once

#include <Engine/FileLog.h>
#include <Engine/LogType.h>

#include <exception>
#include <source_location>
#include <string>

namespace Talvex3D
{

class CFileSystem;

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Where the standard library has no std::source_location for this compiler (clang 14 with
// libstdc++ 12, as in the fuzz build), the call site comes from the builtins both compilers offer.
class SourceLocation
{
  public:
	static constexpr SourceLocation current(const char* szFile = __builtin_FILE(),
	                                        const char* szFunction = __builtin_FUNCTION(),
	                                        unsigned int iLine = __builtin_LINE()) noexcept
	{
		SourceLocation Where;
		Where.m_szFile = szFile;
		Where.m_szFunction = szFunction;
		Where.m_iLine = iLine;
		return Where;
	}
	constexpr const char* file_name() const noexcept { return m_szFile; }
	constexpr const char* function_name() const noexcept { return m_szFunction; }
	constexpr unsigned int line() const noexcept { return m_iLine; }

  private:
	const char* m_szFile = "";
	const char* m_szFunction = "";
	unsigned int m_iLine = 0;
};
#endif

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

	// Reports an exception that nobody caught, at critical level.
	static void ShowExceptionMessage(const char* szType, int iCode, const char* szInformation, const char* szFile,
	                                 const char* szFunction, int iLine);
	static void ShowExceptionMessage(const std::exception& Exception,
	                                 SourceLocation Where = SourceLocation::current());

	// Appends one space (unless the agent is empty) and the part.
	void AddUserAgent(const char* szPart);
	const char* GetUserAgent() const
	{
		return m_strUserAgent.c_str();
	}

	// The virtual file system, set by start-up. Not owned here.
	CFileSystem* GetFileSystem() const
	{
		return m_pFileSystem;
	}
	void SetFileSystem(CFileSystem* pFileSystem)
	{
		m_pFileSystem = pFileSystem;
	}

  private:
	bool m_bInitialised = false;
	CFileSystem* m_pFileSystem = nullptr;
	std::string m_strUserAgent;
	CFileLog m_FileLog;
};

// The global context, set by Context::Initialise; null when there is none.
extern Context* g_pContext;

} // namespace Talvex3D
