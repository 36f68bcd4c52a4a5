#pragma once

#include <Engine/Lockable.h>
#include <Engine/LogType.h>

#include <cstdio>

namespace Talvex3D
{

class Context;

// The log file. Each line is "<timestamp> " (when a format is set), a ten-character level tag
// (none for LOGTYPE_NONE), the text and CR LF. A new file begins with the UTF-8 byte-order mark.
// Every operation may be called from any thread.
class CFileLog
{
  public:
	explicit CFileLog(Context* pContext);
	// Writes the end banner and closes the file, if one is open.
	~CFileLog();

	CFileLog(const CFileLog&) = delete;
	CFileLog& operator=(const CFileLog&) = delete;

	// strftime format of the timestamp (at most 63 characters kept); empty means no timestamp.
	void SetTimestampFormat(const char* szFormat);
	const char* GetTimestampFormat() const
	{
		return m_szTimestampFormat;
	}

	// Opens the file for appending, creating it when missing, and writes the start banner.
	// False (and no file log) when it can be neither opened nor created.
	bool Open(const char* szFilePath);
	// Takes over an open file: appends at its end and writes the start banner.
	void StartLogging(FILE* pFile);
	// Writes the end banner and closes the file.
	void Close();
	bool IsOpen() const
	{
		return m_pFile != nullptr;
	}

	// One untagged line.
	void Print(const char* szFormat, ...) TALVEX_PRINTF(2, 3);
	void WriteToLog(eLogType eType, const char* szText);

  private:
	void Write(const char* szText);

	Context* m_pContext;
	CLockable m_Lock;
	char m_szTimestampFormat[64];
	FILE* m_pFile = nullptr;
};

} // namespace Talvex3D
