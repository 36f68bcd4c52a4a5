/*
 * Writes log lines to a file under one lock. StartLogging takes the file, moves to its end and
 * prints a start banner. Each WriteToLog line gets an optional local timestamp, a level tag and
 * CRLF, and is flushed. Close prints an end banner and closes the file; the destructor calls it.
 */
#include <Engine/FileLog.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/utsname.h>

namespace Talvex3D
{

static const char* const s_szRule = "------------------------------------------------------------";

// Each exactly ten characters.
static const char* const s_aszTags[] = {
    "", "[VERBOSE] ", "[DEBUG]   ", "[INFO]    ", "[WARN]    ", "[ERROR]   ", "[CRITICAL]",
};

CFileLog::CFileLog(Context* pContext) : m_pContext(pContext)
{
	m_szTimestampFormat[0] = '\0';
}

CFileLog::~CFileLog()
{
	Close();
}

void CFileLog::SetTimestampFormat(const char* szFormat)
{
	CLockable::CLock Lock(&m_Lock);
	// A null format is stored as empty, which turns timestamps off; a longer format is cut to the
	// buffer size.
	snprintf(m_szTimestampFormat, sizeof(m_szTimestampFormat), "%s", szFormat != nullptr ? szFormat : "");
}

bool CFileLog::Open(const char* szFilePath)
{
	// "ab" creates a missing file and keeps existing content; StartLogging owns the handle from
	// here on.
	FILE* pFile = fopen(szFilePath, "ab");
	if (pFile == nullptr)
		return false;
	StartLogging(pFile);
	return true;
}

void CFileLog::StartLogging(FILE* pFile)
{
	CLockable::CLock Lock(&m_Lock);
	// A file already open is closed, with its end banner, before the new one is taken.
	Close();
	if (pFile == nullptr)
		return;
	m_pFile = pFile;
	// Places the position at the end, so ftell in WriteToLog is 0 only while the file is empty.
	fseek(m_pFile, 0, SEEK_END);

	utsname Name;
	// If uname fails, its fields are made empty so the banner still prints.
	if (uname(&Name) != 0)
	{
		strcpy(Name.sysname, "");
		strcpy(Name.machine, "");
	}
	Print("%s", s_szRule);
	Print("--------------------- Logging Started ----------------------");
	Print("%s", s_szRule);
	Print("Talvex %d.%d.%d", 1, 2, 0);
	Print("Platform: %s", "Linux");
	Print("%s %s", Name.sysname, Name.machine);
	Print("%s", s_szRule);
}

void CFileLog::Close()
{
	CLockable::CLock Lock(&m_Lock);
	if (m_pFile == nullptr)
		return;
	Print("%s", s_szRule);
	Print("---------------------- Logging Ended -----------------------");
	Print("%s", s_szRule);
	fclose(m_pFile);
	m_pFile = nullptr;
}

void CFileLog::Print(const char* szFormat, ...)
{
	char szBuffer[LOG_MESSAGE_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	va_end(Arguments);
	WriteToLog(LOGTYPE_NONE, szBuffer);
}

void CFileLog::Write(const char* szText)
{
	// No lock or null check here; it is called only from WriteToLog, which holds the lock and has
	// checked the file.
	fwrite(szText, 1, strlen(szText), m_pFile);
}

void CFileLog::WriteToLog(eLogType eType, const char* szText)
{
	CLockable::CLock Lock(&m_Lock);
	if (m_pFile == nullptr)
		return;

	// A new or empty file starts with the UTF-8 byte-order mark; an appended one does not.
	if (ftell(m_pFile) == 0)
		Write("\xEF\xBB\xBF");

	if (m_szTimestampFormat[0] != '\0')
	{
		time_t Now = time(nullptr);
		tm Local;
		localtime_r(&Now, &Local);
		char szTime[512];
		if (strftime(szTime, sizeof(szTime), m_szTimestampFormat, &Local) == 0)
			szTime[0] = '\0';
		Write("<");
		Write(szTime);
		Write("> ");
	}
	// LOGTYPE_NONE and out-of-range types get no tag, which is how Print writes banner lines bare.
	if (eType > LOGTYPE_NONE && eType <= LOGTYPE_CRITICAL)
		Write(s_aszTags[eType]);
	Write(szText);
	Write("\r\n");
	// Flushed per line, so the file is complete up to the last message if the process dies.
	fflush(m_pFile);
}

} // namespace Talvex3D
