#pragma once

#include <cstdint>
#include <string>

namespace Talvex3D
{
namespace OS
{

// Clock state. The raw monotonic clock counts nanoseconds (frequency 10^9); where it cannot be
// read the wall clock is used in microseconds (frequency 10^6).
extern bool g_bInitialised;
extern bool g_bUseCount;
extern uint64_t g_ullTicksFrequency;
extern uint64_t g_ullStartTicks;

// Chooses the clock and takes the start value. GetTicks calls it on first use.
void Initialise();
// The raw counter, in units of g_ullTicksFrequency per second.
uint64_t GetPerformanceCounter();
// Milliseconds since Initialise.
uint64_t GetTicks();

// The address of a symbol of a loaded library (a dlopen handle); when it is not found, tries the
// name with a leading "_". Null when neither exists.
void* LoadFunction(void* pLibrary, const char* szName);

// The full path of the running executable; false when it cannot be read.
bool GetExecutablePath(std::string& strPath);
// Its directory, up to and including the last "/".
bool GetExecutableDirectory(std::string& strDirectory);
// The real path of an existing path, links followed; empty when it cannot be resolved.
std::string RealPath(const std::string& strPath);

} // namespace OS
} // namespace Talvex3D
