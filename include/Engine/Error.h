#pragma once

#include <Engine/LogType.h>

namespace Talvex3D
{

// The process-wide last-error text (one for all threads: the last writer wins).
constexpr int ERROR_TEXT_SIZE = 1024;
extern char g_szError[ERROR_TEXT_SIZE];

// Formats into g_szError (at most 1023 characters kept) and returns false, so a failing function
// can end with "return SetError(...);".
bool SetError(const char* szFormat, ...) TALVEX_PRINTF(1, 2);
const char* GetError();

// Assertion reports are on in a fresh process; the server switches them off at start.
extern bool g_bAsserts;

// Logs an assertion failure at error level (when g_bAsserts is set); execution goes on.
void _GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

} // namespace Talvex3D

// Reports (never aborts) when the expression is false.
#define TALVEX_ASSERT(expression)                                                                                      \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!(expression))                                                                                             \
			::Talvex3D::_GShowAssert(#expression, __FILE__, __func__, __LINE__);                                       \
	} while (0)
