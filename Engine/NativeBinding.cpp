/*
 * Formats an error message, cut to LOG_MESSAGE_SIZE bytes, records it through SetError and returns
 * an empty Failure for a binding to return.
 */
#include <Engine/NativeBinding.h>

#include <Engine/Error.h>
#include <Engine/LogType.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

Failure Fail(const char* szFormat, ...)
{
	char szMessage[LOG_MESSAGE_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	std::vsnprintf(szMessage, sizeof(szMessage), szFormat, Arguments);
	va_end(Arguments);
	// Passing the text through "%s" keeps its percent signs from being read as directives again.
	SetError("%s", szMessage);
	return {};
}

} // namespace Talvex3D
