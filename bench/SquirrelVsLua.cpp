// The same small programs in Squirrel on our engine and in Lua 5.3, measured in the same run; each
// ratio is Squirrel's time over Lua's. `bench_SquirrelVsLua FILE.nut FILE.lua` compares any pair.

#include "RatioReporter.h"
#include "squirrel.h"

#include <lua.hpp>

#include <benchmark/benchmark.h>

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
	std::string m_strSquirrel; // source texts
	std::string m_strLua;
};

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

void RunSquirrel(benchmark::State& state, const std::string& strSource)
{
	HSQUIRRELVM v = sq_open(1024);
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
		double dStart = ThreadSeconds();
		sq_pushobject(v, Closure);
		sq_pushroottable(v);
		if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
			state.SkipWithError("the Squirrel program failed");
		sq_pop(v, 1);
		state.SetIterationTime(ThreadSeconds() - dStart);
	}
	sq_release(v, &Closure);
	sq_close(v);
}

void RunLua(benchmark::State& state, const std::string& strSource)
{
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	if (luaL_loadbuffer(L, strSource.data(), strSource.size(), "bench") != LUA_OK)
	{
		state.SkipWithError("the Lua program does not compile");
		lua_close(L);
		return;
	}
	int iChunk = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state)
	{
		double dStart = ThreadSeconds();
		lua_rawgeti(L, LUA_REGISTRYINDEX, iChunk);
		if (lua_pcall(L, 0, 0, 0) != LUA_OK)
		{
			state.SkipWithError("the Lua program failed");
			lua_pop(L, 1);
		}
		state.SetIterationTime(ThreadSeconds() - dStart);
	}
	lua_close(L);
}

std::vector<SProgram> g_Programs;

void Register(const SProgram& Program)
{
	g_Programs.push_back(Program);
	const SProgram& P = g_Programs.back();
	benchmark::RegisterBenchmark(("Squirrel/" + P.m_strName).c_str(), RunSquirrel, P.m_strSquirrel)
	    ->Unit(benchmark::kMillisecond)
	    ->Iterations(1)
	    ->Repetitions(5)
	    ->UseManualTime();
	benchmark::RegisterBenchmark(("Lua/" + P.m_strName).c_str(), RunLua, P.m_strLua)
	    ->Unit(benchmark::kMillisecond)
	    ->Iterations(1)
	    ->Repetitions(5)
	    ->UseManualTime();
}

bool EndsWith(const char* sz, const char* szSuffix)
{
	size_t n = std::strlen(sz), m = std::strlen(szSuffix);
	return n >= m && std::strcmp(sz + n - m, szSuffix) == 0;
}
} // namespace

int main(int argc, char** argv)
{
	g_Programs.reserve(8);
	std::vector<char*> Args;
	const char* szNut = nullptr;
	const char* szLua = nullptr;
	for (int i = 0; i < argc; i++)
	{
		if (i > 0 && EndsWith(argv[i], ".nut"))
			szNut = argv[i];
		else if (i > 0 && EndsWith(argv[i], ".lua"))
			szLua = argv[i];
		else
			Args.push_back(argv[i]);
	}
	if (szNut && szLua)
		Register({"custom", ReadFile(szNut), ReadFile(szLua)});
	else
	{
		std::string strDir = BENCH_SQUIRREL_DIR;
		for (const char* szName : {"fib", "array", "table", "class"})
			Register({szName, ReadFile(strDir + "/" + szName + ".nut"), ReadFile(strDir + "/" + szName + ".lua")});
	}
	int iArgs = static_cast<int>(Args.size());
	return RunBenchmarksWithRatios(iArgs, Args.data(), [](const CRatioReporter& Reporter) {
		for (const SProgram& P : g_Programs)
			Reporter.PrintRatio((P.m_strName + " (Squirrel / Lua 5.3)").c_str(),
			                    "Squirrel/" + P.m_strName + "/iterations:1/repeats:5/manual_time",
			                    "Lua/" + P.m_strName + "/iterations:1/repeats:5/manual_time");
	});
}
