/*
 * Records a formatted read failure: with no holder it logs a warning, otherwise the holder keeps
 * only the first reason.
 */
#include <Engine/ArgumentReadFailure.h>
#include <Engine/Context.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

void CArgumentReadFailure::Report(const char* szFormat, ...)
{
	char szReason[256];
	va_list arguments;
	va_start(arguments, szFormat);
	// Reasons longer than 255 characters are truncated.
	vsnprintf(szReason, sizeof(szReason), szFormat, arguments);
	va_end(arguments);
	if (s_pHolder == nullptr)
		Context::LogWarn("%s", szReason);
	else if (s_pHolder->m_strReason.empty())
		s_pHolder->m_strReason = szReason;
}

} // namespace Talvex3D
