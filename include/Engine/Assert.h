#pragma once

// Engine assertions are never fatal: a failed check is reported at error level and execution goes on.
#define TALVEX_ASSERT(expression)                                                                                      \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!(expression))                                                                                             \
			::Talvex3D::_GShowAssert(#expression, __FILE__, __func__, __LINE__);                                       \
	} while (0)

namespace Talvex3D
{

// Assertion reports are on in a fresh process; the server switches them off at start.
extern bool g_bAsserts;

// Logs "Assertion failed!..." at error level when g_bAsserts is set.
void _GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

// Lets a caller (the tests) observe assertions in place of the log. Returns the previous observer.
using AssertReporter = void (*)(const char* szExpression, const char* szFile, const char* szFunction, int iLine);
AssertReporter SetAssertReporter(AssertReporter pfnReporter);

} // namespace Talvex3D
