/*
 * Limits how long a script call may run. Enter and Leave bracket the outermost call and set a
 * deadline, and a watchdog thread started on first use checks every interval. When the deadline
 * passes or Interrupt was called, it marks the run as over and calls each registered watcher. The
 * mutex guards the flags, deadline and watcher list, while the interrupt flag and running count
 * are static atomics.
 */
#include <Engine/ScriptBudget.h>

#include <algorithm>
#include <cstdio>

namespace Talvex3D
{

std::atomic<bool> CScriptBudget::s_bInterrupt{false};
std::atomic<int> CScriptBudget::s_iRunning{0};

// How often the watchdog looks: the granularity of both the deadline and an interrupt.
static constexpr std::chrono::milliseconds WatchInterval{50};

CScriptBudget::~CScriptBudget()
{
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_bStopping = true;
	}
	m_Wake.notify_all();
	if (m_pWatchdog != nullptr)
		m_pWatchdog->Join();
}

void CScriptBudget::Enter()
{
	// Only the outermost Enter arms the budget, so nested calls share its deadline.
	if (m_iDepth++ != 0)
		return;
	s_iRunning++;
	std::lock_guard<std::mutex> Lock(m_Mutex);
	// An interrupt that came while no script ran was for the server, which is stopping already.
	s_bInterrupt = false;
	m_bInterrupted = false;
	// The limit is kept per run so FormatError reports the limit that was actually applied.
	m_RunningLimit = m_Limit;
	m_ullDeadline = m_Clock.GetTicks() + uint64_t(m_Limit.count());
	m_bCalling = true;
	m_bCalledSinceLook = true;
	// A resting watchdog waits for m_bCalling, so it has to be woken now.
	if (m_bWatchdogResting)
		m_Wake.notify_all();
	if (m_pWatchdog == nullptr)
	{
		m_pWatchdog = std::make_unique<CThreadCB>("ScriptWatchdog", WatchThread, this);
		// If the thread cannot start, the pointer is dropped and the next outermost Enter tries
		// again; until then no deadline is enforced.
		if (!m_pWatchdog->Start())
			m_pWatchdog.reset();
	}
}

void CScriptBudget::Leave()
{
	// A Leave at depth zero is ignored rather than underflowing.
	if (m_iDepth == 0 || --m_iDepth != 0)
		return;
	std::lock_guard<std::mutex> Lock(m_Mutex);
	m_bCalling = false;
	// Clearing m_bOver lets the watchdog fire again on the next call.
	m_bOver = false;
	s_iRunning--;
}

void CScriptBudget::FormatError(char* szBuffer, size_t iSize, const char* szResource) const
{
	if (m_bInterrupted)
		std::snprintf(szBuffer, iSize, "Script of resource %s was interrupted", szResource);
	else
		std::snprintf(szBuffer, iSize, "Script of resource %s ran for more than %.3g seconds and was stopped",
		              szResource, static_cast<double>(m_RunningLimit.count()) / 1000.0);
}

void CScriptBudget::FormatMemoryError(char* szBuffer, size_t iSize, const char* szResource)
{
	std::snprintf(szBuffer, iSize, "Script of resource %s was stopped: not enough memory", szResource);
}

void CScriptBudget::AddWatcher(Watcher pfnWatcher, void* pUser)
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	m_Watchers.emplace_back(pfnWatcher, pUser);
}

void CScriptBudget::RemoveWatcher(Watcher pfnWatcher, void* pUser)
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	std::erase(m_Watchers, std::make_pair(pfnWatcher, pUser));
}

void CScriptBudget::Interrupt()
{
	s_bInterrupt = true;
}

int CScriptBudget::WatchThread(Thread*, void* pUser)
{
	static_cast<CScriptBudget*>(pUser)->Watch();
	return 0;
}

void CScriptBudget::Watch()
{
	std::unique_lock<std::mutex> Lock(m_Mutex);
	while (!m_bStopping)
	{
		// A server whose scripts are idle costs no wake-ups: after a whole interval without a
		// call the watchdog rests until the next one begins.
		if (!m_bCalling && !m_bCalledSinceLook)
		{
			m_bWatchdogResting = true;
			m_Wake.wait(Lock, [this] { return m_bStopping || m_bCalling; });
			m_bWatchdogResting = false;
			continue;
		}
		m_bCalledSinceLook = false;
		m_Wake.wait_for(Lock, WatchInterval);
		// After firing once, the watchdog stays quiet until Leave clears m_bOver.
		if (!m_bCalling || m_bOver)
			continue;
		// The interrupt is consumed here, so one Interrupt stops one running call.
		bool bInterrupted = s_bInterrupt.exchange(false);
		if (!bInterrupted && m_Clock.GetTicks() < m_ullDeadline)
			continue;
		m_bInterrupted = bInterrupted;
		m_bOver = true;
		// Watchers run with the mutex held, so they must not call AddWatcher, RemoveWatcher, Enter
		// or Leave on this budget.
		for (const auto& [pfnWatcher, pUser] : m_Watchers)
			pfnWatcher(pUser);
	}
}

} // namespace Talvex3D
