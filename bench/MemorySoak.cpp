// Resident memory of the running server while a resource makes, reads and drops engine values and
// elements every frame (a 20 ms interval), in Lua, JavaScript and Squirrel: vehicle positions read
// into new vectors, short one-shot timers, vehicles made and destroyed. Scripts never ask for a
// collection. Each case samples the server's resident set every second; the counters are the
// first sample after the resource started, the largest, the last, and the growth over the second
// half of the run (MB a minute: near 0 when the footprint is level). The samples go to stderr.
//
//   bench_MemorySoak [--benchmark_filter=Lua] [SOAK_SECONDS=60 in the environment; default 30]
#include "../tests/Server/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

struct tLanguage
{
	const char* m_szName;
	const char* m_szFile;
};

const tLanguage Lua{"lua", "main.lua"};
const tLanguage JavaScript{"javascript", "main.js"};
const tLanguage Squirrel{"squirrel", "main.nut"};

const char* const LuaPositions = R"(
local car = game.createVehicle(90, Vec3(5, 0, 0))
setInterval(function()
	for i = 1, 2000 do local p = car.position local v = Vec3(p.x, p.y, p.z) end
end, 20)
print('soak running')
)";
const char* const LuaTimers = R"(
setInterval(function() for i = 1, 100 do setTimeout(function() end, 1) end end, 20)
print('soak running')
)";
const char* const LuaVehicles = R"(
setInterval(function()
	for i = 1, 200 do destroyElement(game.createVehicle(90, Vec3(5, 0, 0))) end
end, 20)
print('soak running')
)";

const char* const JSPositions = R"(
var car = game.createVehicle(90, new Vec3(5, 0, 0));
setInterval(function() {
	for (var i = 0; i < 2000; i++) { var p = car.position; var v = new Vec3(p.x, p.y, p.z); }
}, 20);
console.log('soak running');
)";
const char* const JSTimers = R"(
setInterval(function() { for (var i = 0; i < 100; i++) setTimeout(function() {}, 1); }, 20);
console.log('soak running');
)";
const char* const JSVehicles = R"(
setInterval(function() {
	for (var i = 0; i < 200; i++) destroyElement(game.createVehicle(90, new Vec3(5, 0, 0)));
}, 20);
console.log('soak running');
)";

const char* const SqPositions = R"(
local car = game.createVehicle(90, Vec3(5, 0, 0));
setInterval(function() {
	for (local i = 0; i < 2000; i++) { local p = car.position; local v = Vec3(p.x, p.y, p.z); }
}, 20);
print("soak running");
)";
const char* const SqTimers = R"(
setInterval(function() { for (local i = 0; i < 100; i++) setTimeout(function() {}, 1); }, 20);
print("soak running");
)";
const char* const SqVehicles = R"(
setInterval(function() {
	for (local i = 0; i < 200; i++) destroyElement(game.createVehicle(90, Vec3(5, 0, 0)));
}, 20);
print("soak running");
)";

// Resident set of the process in megabytes, 0 once it is gone.
double ResidentMB(pid_t Pid)
{
	std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
	std::string strLine;
	while (std::getline(Status, strLine))
	{
		if (strLine.rfind("VmRSS:", 0) == 0)
			return std::strtod(strLine.c_str() + 6, nullptr) / 1024.0;
	}
	return 0;
}

int SoakSeconds()
{
	const char* szSeconds = std::getenv("SOAK_SECONDS");
	int iSeconds = szSeconds != nullptr ? std::atoi(szSeconds) : 0;
	return iSeconds > 0 ? iSeconds : 30;
}

void Soak(benchmark::State& State, const char* szCase, const tLanguage& Language, const char* szScript)
{
	for (auto _ : State)
	{
		CServerProcess Server;
		Server.WriteFile("resources/soak/meta.xml", std::string("<meta><script src=\"") + Language.m_szFile +
		                                                "\" type=\"server\" language=\"" + Language.m_szName +
		                                                "\" /></meta>");
		Server.WriteFile("resources/soak/" + std::string(Language.m_szFile), szScript);
		Server.WriteFile("server.xml", "<server><port>0</port><bindip>127.0.0.1</bindip><httpserver>false</httpserver>"
		                               "<resources><resource src=\"soak\" /></resources></server>");
		if (!Server.Start({"-noinput"}) || !Server.WaitForOutput("soak running", 30s))
		{
			State.SkipWithError(("the soak resource did not start:\n" + Server.GetOutput()).c_str());
			return;
		}
		std::vector<double> Samples;
		for (int iSecond = 0; iSecond < SoakSeconds(); iSecond++)
		{
			std::this_thread::sleep_for(1s);
			Samples.push_back(ResidentMB(Server.GetPid()));
			std::fprintf(stderr, "%s t=%ds rss=%.1f MB\n", szCase, iSecond + 1, Samples.back());
		}
		size_t iErrors = 0;
		for (size_t i = Server.GetOutput().find("ERROR"); i != std::string::npos;
		     i = Server.GetOutput().find("ERROR", i + 1))
			iErrors++;
		Server.Signal(SIGINT);
		Server.WaitForExit();

		size_t iHalf = Samples.size() / 2;
		double dPeak = 0;
		for (double dSample : Samples)
			dPeak = std::max(dPeak, dSample);
		double dMinutes = static_cast<double>(Samples.size() - 1 - iHalf) / 60.0;
		State.counters["first_MB"] = Samples.front();
		State.counters["peak_MB"] = dPeak;
		State.counters["last_MB"] = Samples.back();
		State.counters["growth_MB_per_min"] = dMinutes > 0 ? (Samples.back() - Samples[iHalf]) / dMinutes : 0;
		State.counters["script_errors"] = static_cast<double>(iErrors);
	}
}

} // namespace

BENCHMARK_CAPTURE(Soak, LuaPositions, "LuaPositions", Lua, LuaPositions)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, LuaTimers, "LuaTimers", Lua, LuaTimers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, LuaVehicles, "LuaVehicles", Lua, LuaVehicles)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, JSPositions, "JSPositions", JavaScript, JSPositions)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, JSTimers, "JSTimers", JavaScript, JSTimers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, JSVehicles, "JSVehicles", JavaScript, JSVehicles)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, SquirrelPositions, "SquirrelPositions", Squirrel, SqPositions)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, SquirrelTimers, "SquirrelTimers", Squirrel, SqTimers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, SquirrelVehicles, "SquirrelVehicles", Squirrel, SqVehicles)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
