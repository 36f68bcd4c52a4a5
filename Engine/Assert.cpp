/*
 * Sends failed assertions to a reporter installed at run time; with none installed they are
 * ignored.
 */
#include <Engine/Assert.h>

#include <atomic>

namespace Talvex3D
{

static std::atomic<AssertReporter> g_pfnAssertReporter{nullptr};

AssertReporter SetAssertReporter(AssertReporter pfnReporter)
{
	// The swap is atomic and returns the previous reporter, so a caller can restore it later.
	return g_pfnAssertReporter.exchange(pfnReporter);
}

void _GReportAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
	AssertReporter pfnReporter = g_pfnAssertReporter.load();
	if (pfnReporter != nullptr)
		pfnReporter(szExpression, szFile, szFunction, iLine);
}

} // namespace Talvex3D
