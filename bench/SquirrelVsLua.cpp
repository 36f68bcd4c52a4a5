// The same small programs in Squirrel on our engine and in Lua 5.3, measured in the same run; each
// ratio is Squirrel's CPU time over Lua's (median of 5). `bench_SquirrelVsLua FILE.nut FILE.lua`
// compares any pair. With `--reference PATH` the programs also run in a stock Squirrel interpreter
// and in our engine, each in a child process per run (CPU time from the kernel), for a second
// ratio, and the printed output of each engine is checked against the reference's. The runs of
// the engines interleave at random, so that a change in the machine's load strikes all alike.

#include "ChildProcess.h"
#include "RatioReporter.h"
#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#include "squirrel.h"

#include <lua.hpp>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct SProgram
{
	std::string m_strName;
	std::string m_strNutPath;
	std::string m_strSquirrel; // source texts
	std::string m_strLua;
	// What each engine printed on its last run.
	std::string m_strSquirrelOut, m_strLuaOut, m_strReferenceOut;
};

std::string g_strReference; // path of the stock interpreter, or empty
std::string* g_pCapture = nullptr;

// CPU time of this thread: the machine is shared, so wall time says little.
double ThreadSeconds()
{
	timespec Now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
	return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

std::string ReadFile(const std::string& strPath)
{
	std::ifstream File(strPath, std::ios::binary);
	std::stringstream Text;
	Text << File.rdbuf();
	return Text.str();
}

void SquirrelPrint(HSQUIRRELVM, const SQChar* szFormat, ...)
{
	char szBuffer[1024];
	va_list Args;
	va_start(Args, szFormat);
	vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Args);
	va_end(Args);
	if (g_pCapture)
		*g_pCapture += szBuffer;
}

// The libraries the stock interpreter registers, so that the programs see the same globals.
void OpenSquirrelLibraries(HSQUIRRELVM v)
{
	sq_setprintfunc(v, SquirrelPrint, SquirrelPrint);
	sq_pushroottable(v);
	sqstd_register_bloblib(v);
	sqstd_register_iolib(v);
	sqstd_register_mathlib(v);
	sqstd_register_systemlib(v);
	sqstd_register_stringlib(v);
	sq_pop(v, 1);
}

void RunSquirrel(benchmark::State& state, SProgram* pProgram)
{
	HSQUIRRELVM v = sq_open(1024);
	OpenSquirrelLibraries(v);
	const std::string& strSource = pProgram->m_strSquirrel;
	if (SQ_FAILED(sq_compilebuffer(v, strSource.data(), (SQInteger)strSource.size(), "bench", SQFalse)))
	{
		state.SkipWithError("the Squirrel program does not compile");
		sq_close(v);
		return;
	}
	HSQOBJECT Closure;
	sq_getstackobj(v, -1, &Closure);
	sq_addref(v, &Closure);
	sq_pop(v, 1);
	for (auto _ : state)
	{
		pProgram->m_strSquirrelOut.clear();
		g_pCapture = &pProgram->m_strSquirrelOut;
		double dStart = ThreadSeconds();
		sq_pushobject(v, Closure);
		sq_pushroottable(v);
		if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
			state.SkipWithError("the Squirrel program failed");
		sq_pop(v, 1);
		state.SetIterationTime(ThreadSeconds() - dStart);
		g_pCapture = nullptr;
	}
	sq_release(v, &Closure);
	sq_close(v);
}

// Lua's print, into the capture, so that both engines' output can be compared.
int LuaPrint(lua_State* L)
{
	int n = lua_gettop(L);
	for (int i = 1; i <= n; i++)
	{
		size_t uLen;
		const char* sz = luaL_tolstring(L, i, &uLen);
		if (g_pCapture)
			g_pCapture->append(i > 1 ? "\t" : "").append(sz, uLen);
		lua_pop(L, 1);
	}
	if (g_pCapture)
		*g_pCapture += "\n";
	return 0;
}

void RunLua(benchmark::State& state, SProgram* pProgram)
{
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	lua_register(L, "print", LuaPrint);
	const std::string& strSource = pProgram->m_strLua;
	if (luaL_loadbuffer(L, strSource.data(), strSource.size(), "bench") != LUA_OK)
	{
		state.SkipWithError("the Lua program does not compile");
		lua_close(L);
		return;
	}
	int iChunk = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state)
	{
		pProgram->m_strLuaOut.clear();
		g_pCapture = &pProgram->m_strLuaOut;
		double dStart = ThreadSeconds();
		lua_rawgeti(L, LUA_REGISTRYINDEX, iChunk);
		if (lua_pcall(L, 0, 0, 0) != LUA_OK)
		{
			state.SkipWithError("the Lua program failed");
			lua_pop(L, 1);
		}
		state.SetIterationTime(ThreadSeconds() - dStart);
		g_pCapture = nullptr;
	}
	lua_close(L);
}

// Runs a program in a process of its own: the stock interpreter, or this benchmark as a runner of
// our engine (`--run FILE`), so that both pay the same start, compilation, cold heap and teardown.
// The CPU time (user and system) comes from the kernel when the process exits.
double RunProcess(const std::vector<std::string>& Command, std::string& strOut)
{
	int Pipe[2];
	if (pipe(Pipe) != 0)
		return -1;
	pid_t pid = ForkTiedChild();
	if (pid == 0)
	{
		dup2(Pipe[1], STDOUT_FILENO);
		close(Pipe[0]);
		close(Pipe[1]);
		std::vector<char*> Args;
		for (const std::string& strArg : Command)
			Args.push_back(const_cast<char*>(strArg.c_str()));
		Args.push_back(nullptr);
		execv(Args[0], Args.data());
		_exit(127);
	}
	close(Pipe[1]);
	strOut.clear();
	char szBuffer[4096];
	for (;;)
	{
		ssize_t n = read(Pipe[0], szBuffer, sizeof(szBuffer));
		if (n > 0)
			strOut.append(szBuffer, (size_t)n);
		else if (n == 0 || errno != EINTR)
			break;
	}
	close(Pipe[0]);
	int iStatus = 0;
	rusage Usage{};
	while (pid > 0 && wait4(pid, &iStatus, 0, &Usage) < 0 && errno == EINTR)
	{
	}
	if (pid < 0 || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
		return -1;
	auto Seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
	return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

void RunReference(benchmark::State& state, SProgram* pProgram)
{
	for (auto _ : state)
	{
		double dSeconds = RunProcess({g_strReference, pProgram->m_strNutPath}, pProgram->m_strReferenceOut);
		if (dSeconds < 0)
		{
			state.SkipWithError("the reference interpreter failed");
			return;
		}
		state.SetIterationTime(dSeconds);
	}
}

void RunSquirrelProcess(benchmark::State& state, SProgram* pProgram)
{
	for (auto _ : state)
	{
		double dSeconds = RunProcess({"/proc/self/exe", "--run", pProgram->m_strNutPath}, pProgram->m_strSquirrelOut);
		if (dSeconds < 0)
		{
			state.SkipWithError("the Squirrel program failed in its own process");
			return;
		}
		state.SetIterationTime(dSeconds);
	}
}

// `--run FILE`: what a process of the stock interpreter does with the file.
int RunFile(const char* szPath)
{
	std::string strSource = ReadFile(szPath);
	HSQUIRRELVM v = sq_open(1024);
	OpenSquirrelLibraries(v);
	std::string strOut;
	g_pCapture = &strOut;
	bool bOk = SQ_SUCCEEDED(sq_compilebuffer(v, strSource.data(), (SQInteger)strSource.size(), szPath, SQFalse));
	if (bOk)
	{
		sq_pushroottable(v);
		bOk = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
	}
	sq_close(v);
	fwrite(strOut.data(), 1, strOut.size(), stdout);
	return bOk ? 0 : 1;
}

std::vector<SProgram> g_Programs;

void Register(const std::string& strName, const std::string& strNutPath, const std::string& strLuaPath)
{
	SProgram* P = &g_Programs.emplace_back();
	P->m_strName = strName;
	P->m_strNutPath = strNutPath;
	P->m_strSquirrel = ReadFile(strNutPath);
	P->m_strLua = ReadFile(strLuaPath);
	auto Add = [](const std::string& strName, void (*pRun)(benchmark::State&, SProgram*), SProgram* P) {
		benchmark::RegisterBenchmark(strName.c_str(), pRun, P)
		    ->Unit(benchmark::kMillisecond)
		    ->Iterations(1)
		    ->Repetitions(5)
		    ->UseManualTime();
	};
	Add("Squirrel/" + P->m_strName, RunSquirrel, P);
	Add("Lua/" + P->m_strName, RunLua, P);
	if (!g_strReference.empty())
	{
		Add("SquirrelProcess/" + P->m_strName, RunSquirrelProcess, P);
		Add("Reference/" + P->m_strName, RunReference, P);
	}
}

bool EndsWith(const char* sz, const char* szSuffix)
{
	size_t n = std::strlen(sz), m = std::strlen(szSuffix);
	return n >= m && std::strcmp(sz + n - m, szSuffix) == 0;
}

// Prints a warning when two engines printed different things for the same program.
void CheckOutput(const SProgram& P, const char* szOther, const std::string& strOther)
{
	if (P.m_strSquirrelOut != strOther)
		std::printf("%s: OUTPUT DIFFERS: Squirrel printed \"%s\", %s printed \"%s\"\n", P.m_strName.c_str(),
		            P.m_strSquirrelOut.c_str(), szOther, strOther.c_str());
}
} // namespace

int main(int argc, char** argv)
{
	if (argc == 3 && std::strcmp(argv[1], "--run") == 0)
		return RunFile(argv[2]);
	g_Programs.reserve(16);
	std::vector<char*> Args;
	const char* szNut = nullptr;
	const char* szLua = nullptr;
	for (int i = 0; i < argc; i++)
	{
		if (i > 0 && std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc)
			g_strReference = argv[++i];
		else if (i > 0 && std::strncmp(argv[i], "--reference=", 12) == 0)
			g_strReference = argv[i] + 12;
		else if (i > 0 && EndsWith(argv[i], ".nut"))
			szNut = argv[i];
		else if (i > 0 && EndsWith(argv[i], ".lua"))
			szLua = argv[i];
		else
			Args.push_back(argv[i]);
	}
	if (szNut && szLua)
		Register("custom", szNut, szLua);
	else
	{
		std::string strDir = BENCH_SQUIRREL_DIR;
		for (const char* szName : {"fib", "array", "table", "class", "ents", "strfmt", "callbacks"})
		{
			std::string strPath = strDir + "/" + szName;
			Register(szName, strPath + ".nut", strPath + ".lua");
		}
	}
	static char szInterleave[] = "--benchmark_enable_random_interleaving=true";
	Args.insert(Args.begin() + 1, szInterleave);
	int iArgs = static_cast<int>(Args.size());
	return RunBenchmarksWithRatios(iArgs, Args.data(), [](const CRatioReporter& Reporter) {
		for (const SProgram& P : g_Programs)
		{
			std::string strSuffix = P.m_strName + "/iterations:1/repeats:5/manual_time";
			Reporter.PrintRatio((P.m_strName + " (Squirrel / Lua 5.3)").c_str(), "Squirrel/" + strSuffix,
			                    "Lua/" + strSuffix, true);
			if (!g_strReference.empty())
				Reporter.PrintRatio((P.m_strName + " (Squirrel / reference, each a process)").c_str(),
				                    "SquirrelProcess/" + strSuffix, "Reference/" + strSuffix, true);
		}
		for (const SProgram& P : g_Programs)
		{
			std::string strSuffix = P.m_strName + "/iterations:1/repeats:5/manual_time";
			if (Reporter.Time("Squirrel/" + strSuffix) <= 0)
				continue;
			if (Reporter.Time("Lua/" + strSuffix) > 0)
				CheckOutput(P, "Lua", P.m_strLuaOut);
			if (Reporter.Time("Reference/" + strSuffix) > 0)
				CheckOutput(P, "the reference", P.m_strReferenceOut);
		}
	});
}
