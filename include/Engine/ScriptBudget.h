#pragma once

#include <Engine/Clock.h>
#include <Engine/Thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace Talvex3D
{

// The time one call into scripts may take. Every entry into a script (a file, an event handler,
// a command, a timer, an exported function, promise jobs) runs between Enter and Leave; entries
// made inside another share its deadline. A watchdog thread marks the running call as over
// budget once its deadline has passed or the process was interrupted (Ctrl-C) while it ran, and
// tells the languages, which abort the call with a script error. The server then goes on.
//
//   Budget.Enter();                   // outermost: the clock starts
//   ... run the script; the language polls IsOver() or is told by its watcher ...
//   Budget.Leave();                   // outermost: the next call starts afresh
class CScriptBudget
{
  public:
	// Far more than any sane script needs at once, short enough that clients are not lost.
	static constexpr std::chrono::milliseconds DefaultLimit{5000};
	// The most memory the values of one Lua or Squirrel machine may take: far above what the
	// scripts of a server use, far below what takes the process down.
	static constexpr size_t MemoryLimit = size_t(256) << 20;

	typedef void (*Watcher)(void* pUser);

	// The deadline is on the clock (the server's).
	explicit CScriptBudget(const CClock& Clock = CClock::System()) : m_Clock(Clock)
	{
	}
	// Stops the watchdog.
	~CScriptBudget();
	CScriptBudget(const CScriptBudget&) = delete;
	CScriptBudget& operator=(const CScriptBudget&) = delete;

	// Main thread only.
	void Enter();
	void Leave();
	bool IsRunning() const
	{
		return m_iDepth != 0;
	}
	// True from the moment the running call went over budget until its outermost Leave.
	bool IsOver() const
	{
		return m_bOver.load(std::memory_order_acquire);
	}
	// "Script of resource x ran for more than 5 seconds and was stopped", or "...was interrupted".
	void FormatError(char* szBuffer, size_t iSize, const char* szResource) const;
	// "Script of resource x was stopped: not enough memory", for a call that its machine's memory
	// limit ended.
	static void FormatMemoryError(char* szBuffer, size_t iSize, const char* szResource);

	// Applies from the next outermost call.
	void SetLimit(std::chrono::milliseconds Limit)
	{
		m_Limit = Limit;
	}
	// Called on the watchdog thread when a call goes over budget (a language that cannot poll).
	void AddWatcher(Watcher pfnWatcher, void* pUser);
	void RemoveWatcher(Watcher pfnWatcher, void* pUser);

	// Interrupts the script call running now, in whatever budget; safe in a signal handler.
	static void Interrupt();
	// True while any budget has a call running; safe in a signal handler.
	static bool IsAnyRunning()
	{
		return s_iRunning.load() != 0;
	}

  private:
	static int WatchThread(Thread* pThread, void* pUser);
	void Watch();

	const CClock& m_Clock;
	std::chrono::milliseconds m_Limit = DefaultLimit;
	size_t m_iDepth = 0;
	std::atomic<bool> m_bOver{false};
	bool m_bInterrupted = false;

	// Shared with the watchdog, under m_Mutex.
	std::mutex m_Mutex;
	std::condition_variable m_Wake;
	bool m_bStopping = false;
	bool m_bCalling = false;
	// A call began since the watchdog last looked; the watchdog waits without a time-out.
	bool m_bCalledSinceLook = false;
	bool m_bWatchdogResting = false;
	// Ticks of m_Clock.
	uint64_t m_ullDeadline = 0;
	std::chrono::milliseconds m_RunningLimit{0};
	std::vector<std::pair<Watcher, void*>> m_Watchers;
	std::unique_ptr<CThreadCB> m_pWatchdog;

	static std::atomic<bool> s_bInterrupt;
	static std::atomic<int> s_iRunning;
};

} // namespace Talvex3D
