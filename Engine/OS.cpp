/*
 * Supplies platform services for POSIX systems: a millisecond tick counter measured from first
 * use, symbol lookup in loaded libraries, and the executable's own path and directory. The timer
 * state lives in the g_ globals. GetTicks calls Initialise on first use, which chooses the raw
 * monotonic clock in nanoseconds when it is available and otherwise wall-clock microseconds.
 */
#include <Engine/OS.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace Talvex3D
{
namespace OS
{

bool g_bInitialised = false;
bool g_bUseCount = false;
uint64_t g_ullTicksFrequency = 1000000;
uint64_t g_ullStartTicks = 0;

void Initialise()
{
	g_bInitialised = true;
	timespec Now;
	// If CLOCK_MONOTONIC_RAW is unavailable, the counter falls back to gettimeofday, which can
	// jump when the system clock is set.
	g_bUseCount = clock_gettime(CLOCK_MONOTONIC_RAW, &Now) == 0;
	g_ullTicksFrequency = g_bUseCount ? 1000000000ULL : 1000000ULL;
	// Ticks are reported from this moment, so GetTicks starts near zero.
	g_ullStartTicks = GetPerformanceCounter();
}

uint64_t GetPerformanceCounter()
{
	if (g_bUseCount)
	{
		timespec Now;
		clock_gettime(CLOCK_MONOTONIC_RAW, &Now);
		return static_cast<uint64_t>(Now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(Now.tv_nsec);
	}
	timeval Now;
	gettimeofday(&Now, nullptr);
	return static_cast<uint64_t>(Now.tv_sec) * 1000000ULL + static_cast<uint64_t>(Now.tv_usec);
}

uint64_t GetTicks()
{
	if (!g_bInitialised)
		Initialise();
	// Both frequencies are whole multiples of 1000; dividing first keeps the nanosecond count
	// from overflowing after some 200 days of uptime.
	return (GetPerformanceCounter() - g_ullStartTicks) / (g_ullTicksFrequency / 1000);
}

void* LoadFunction(void* pLibrary, const char* szName)
{
	void* pSymbol = dlsym(pLibrary, szName);
	if (pSymbol != nullptr)
		return pSymbol;
	// The lookup is tried again with a leading underscore, for libraries whose exported names
	// carry one.
	std::string strDecorated = "_";
	strDecorated += szName;
	return dlsym(pLibrary, strDecorated.c_str());
}

bool GetExecutablePath(std::string& strPath)
{
	char szLink[64];
	if (access("/proc", F_OK) == 0)
		snprintf(szLink, sizeof(szLink), "/proc/self/exe");
	else
		snprintf(szLink, sizeof(szLink), "/proc/%llu/exe", static_cast<unsigned long long>(getpid()));

	std::vector<char> Buffer(64);
	for (;;)
	{
		ssize_t iLength = readlink(szLink, Buffer.data(), Buffer.size());
		if (iLength < 0)
			return false;
		// readlink neither terminates nor reports truncation, so a result that fills the buffer
		// may be cut short; the buffer doubles (64, 128, 256 and so on) until the link fits with
		// room to spare.
		if (static_cast<size_t>(iLength) < Buffer.size())
		{
			strPath.assign(Buffer.data(), static_cast<size_t>(iLength));
			return true;
		}
		Buffer.resize(Buffer.size() * 2);
	}
}

bool GetExecutableDirectory(std::string& strDirectory)
{
	std::string strPath;
	if (!GetExecutablePath(strPath))
		return false;
	size_t uiSlash = strPath.rfind('/');
	// The trailing slash is kept: "/opt/app/server" gives "/opt/app/".
	strDirectory = uiSlash == std::string::npos ? std::string() : strPath.substr(0, uiSlash + 1);
	return true;
}

std::string RealPath(const std::string& strPath)
{
	char* szReal = realpath(strPath.c_str(), nullptr);
	// A path that cannot be resolved yields an empty string, with no error reported.
	if (szReal == nullptr)
		return {};
	std::string strReal = szReal;
	free(szReal);
	return strReal;
}

} // namespace OS
} // namespace Talvex3D
