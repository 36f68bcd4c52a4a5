#include <Engine/OS.h>
#include <Engine/SignalHandlers.h>

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Talvex3D;

TEST(OS, GetTicksInitialisesOnFirstUseAndCountsMilliseconds)
{
	OS::g_bInitialised = false;
	uint64_t ullFirst = OS::GetTicks();
	EXPECT_TRUE(OS::g_bInitialised);
	// Far below any uptime, and above what a loaded machine may take between two instructions.
	EXPECT_LT(ullFirst, 1000u) << "counted from the first use";
	EXPECT_TRUE(OS::g_bUseCount) << "Linux has the raw monotonic clock";
	EXPECT_EQ(OS::g_ullTicksFrequency, 1000000000u);

	std::this_thread::sleep_for(std::chrono::milliseconds(60));
	uint64_t ullLater = OS::GetTicks();
	EXPECT_GE(ullLater - ullFirst, 55u);
	EXPECT_LT(ullLater - ullFirst, 2000u);
}

TEST(OS, GetTicksStaysExactAfterLongUptime)
{
	// 300 days in nanoseconds; multiplying by 1000 first would overflow 64 bits.
	OS::Initialise();
	uint64_t ullStart = OS::g_ullStartTicks;
	const uint64_t ullDays300 = 300ULL * 24 * 3600 * 1000;
	OS::g_ullStartTicks = OS::GetPerformanceCounter() - ullDays300 * 1000000ULL;
	uint64_t ullTicks = OS::GetTicks();
	EXPECT_GE(ullTicks, ullDays300);
	EXPECT_LT(ullTicks, ullDays300 + 1000);
	OS::g_ullStartTicks = ullStart;
}

TEST(OS, LoadFunctionTriesTheUnderscoredName)
{
	void* pLibrary = dlopen("libc.so.6", RTLD_NOW);
	ASSERT_NE(pLibrary, nullptr);
	EXPECT_EQ(OS::LoadFunction(pLibrary, "strlen"), dlsym(pLibrary, "strlen"));
	// libc exports "_flushlbf" but no "flushlbf".
	ASSERT_EQ(dlsym(pLibrary, "flushlbf"), nullptr);
	EXPECT_EQ(OS::LoadFunction(pLibrary, "flushlbf"), dlsym(pLibrary, "_flushlbf"));
	EXPECT_EQ(OS::LoadFunction(pLibrary, "no_such_symbol_anywhere"), nullptr);
	dlclose(pLibrary);
}

TEST(OS, ExecutablePathAndDirectory)
{
	std::string strPath, strDirectory;
	ASSERT_TRUE(OS::GetExecutablePath(strPath));
	EXPECT_NE(strPath.find("EngineTests"), std::string::npos) << strPath;
	ASSERT_TRUE(OS::GetExecutableDirectory(strDirectory));
	EXPECT_EQ(strDirectory + "EngineTests", strPath);
}

namespace
{
int g_iQuits = 0;
void CountQuit()
{
	g_iQuits++;
}
} // namespace

// The first stop signal asks for the quit once; a second one ends the process at once with exit
// code 1, whether or not a script runs (here none does). Run in a child, which it ends.
TEST(SignalHandlers, TheFirstSignalAsksToQuitTheSecondEndsTheProcess)
{
	for (int iSecond : {SIGINT, SIGTERM})
	{
		SCOPED_TRACE(iSecond);
		pid_t Child = fork();
		ASSERT_GE(Child, 0);
		if (Child == 0)
		{
			g_iQuits = 0;
			if (!CSignalHandlers::Install(CountQuit))
				_exit(10);
			raise(SIGINT);
			if (g_iQuits != 1 || GetQuitProc() != nullptr)
				_exit(11);
			raise(iSecond);
			_exit(12);
		}
		int iStatus = 0;
		ASSERT_EQ(waitpid(Child, &iStatus, 0), Child);
		ASSERT_TRUE(WIFEXITED(iStatus));
		EXPECT_EQ(WEXITSTATUS(iStatus), 1);
	}
}
