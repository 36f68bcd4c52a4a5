#pragma once

#include <cstddef>

namespace Talvex3D
{

// What the JavaScript engine allocates outside its collected heap while a script runs: array
// buffers, string characters, elements, hash tables, BigInt digits, compiled code's data. The
// engine counts these itself but lets no embedder read or bound the count, so the process's
// malloc, calloc, realloc and free pass through here: a block asked for on the script's thread
// while counting is on (a script runs, and no native of the server's) gets a small header and is
// counted until it is freed, on whatever thread; every other block goes to the C library untouched.
//
// A request that would take the count past LIMIT is refused when it is large and comes from the
// engine's own code (which reports "out of memory", and a script can catch that); smaller ones are
// let through, and the first that passes the limit calls the over handler, so that the running
// script is checked at its next interruption point. Refusing only large requests keeps refusals
// out of the engine's internal bookkeeping, which cannot survive a failed allocation.
//
// Not built into sanitizer builds, whose runtime owns malloc: there nothing is counted.
class CJSMemory
{
  public:
	static constexpr size_t LIMIT = 64 * 1024 * 1024;
	// Requests from this size on are refused past the limit.
	static constexpr size_t REFUSE_FROM = 4 * 1024 * 1024;

	using OverHandler = void (*)(void* pUser);

	// Finds the engine's code (the blocks it asks for are the ones counted) and takes the handler,
	// called on the counting thread when an allocation takes the count past the limit. False when
	// counting is not available (sanitizer builds, or the engine's code was not found).
	static bool Initialise(OverHandler pfnOver, void* pUser);
	// The handler's owner is going: nothing more is counted for it.
	static void Shutdown(void* pUser);

	// Counting is on while a script of the machine runs, on the thread that runs it. Returns
	// whether it was on.
	static bool SetCounting(bool bCounting);
	static size_t GetCounted();
	static bool IsOver()
	{
		return GetCounted() > LIMIT;
	}
	// After a check: the next allocation past the limit calls the handler again.
	static void Rearm();

	// What the server does for a script (a native, a constructor) is the server's memory.
	class CServerWork
	{
	  public:
		CServerWork() : m_bWasCounting(SetCounting(false))
		{
		}
		~CServerWork()
		{
			SetCounting(m_bWasCounting);
		}
		CServerWork(const CServerWork&) = delete;
		CServerWork& operator=(const CServerWork&) = delete;

	  private:
		bool m_bWasCounting;
	};
};

} // namespace Talvex3D
