/*
 * Passes log text to Context::LogMessage through "%s", so percent signs print literally;
 * LogFormatted first formats into a LOG_MESSAGE_SIZE buffer, truncating longer output.
 */
#include <Engine/Context.h>
#include <Engine/Logger.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

void Logger::Log(eLogType eType, const char* szText)
{
	Context::LogMessage(eType, "%s", szText);
}

void Logger::LogFormatted(eLogType eType, const char* szFormat, ...)
{
	char szBuffer[LOG_MESSAGE_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	va_end(Arguments);
	Log(eType, szBuffer);
}

} // namespace Talvex3D
