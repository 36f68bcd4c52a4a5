/*
 * Keeps the last error text in one global buffer for GetError to return, and sends failed
 * assertions to an installed reporter or else to the context's error log.
 */
#include <Engine/Context.h>
#include <Engine/Error.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Talvex3D
{

char g_szError[ERROR_TEXT_SIZE];
bool g_bAsserts = true;

// Formats into a LOG_MESSAGE_SIZE buffer, then keeps at most ERROR_TEXT_SIZE - 1 bytes of it;
// always returns false, so a failing function can end with return SetError(...).
bool SetError(const char* szFormat, ...)
{
	char szBuffer[LOG_MESSAGE_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	va_end(Arguments);

	size_t uiLength = strnlen(szBuffer, ERROR_TEXT_SIZE - 1);
	memcpy(g_szError, szBuffer, uiLength);
	g_szError[uiLength] = '\0';
	return false;
}

const char* GetError()
{
	return g_szError;
}

static std::atomic<AssertReporter> g_pfnAssertReporter{nullptr};

AssertReporter SetAssertReporter(AssertReporter pfnReporter)
{
	return g_pfnAssertReporter.exchange(pfnReporter);
}

void _GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
	// An installed reporter takes every assertion, even when g_bAsserts is false; without one,
	// g_bAsserts alone decides whether it is logged.
	if (AssertReporter pfnReporter = g_pfnAssertReporter.load())
	{
		pfnReporter(szExpression, szFile, szFunction, iLine);
		return;
	}
	if (!g_bAsserts)
		return;
	Context::LogError("Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s", szFile, szFunction,
	                  iLine, szExpression);
}

} // namespace Talvex3D
