#pragma once

// Engine assertions are never fatal: a failed check is reported and execution goes on.
#define TALVEX_ASSERT(expression)                                                                                      \
	((expression) ? (void)0 : ::Talvex3D::_GReportAssert(#expression, __FILE__, __func__, __LINE__))

namespace Talvex3D
{

using AssertReporter = void (*)(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

// The context installs its reporter here; until then failed assertions are dropped.
// Returns the reporter that was installed before.
AssertReporter SetAssertReporter(AssertReporter pfnReporter);

void _GReportAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

} // namespace Talvex3D
