#include <Server/Core/StopRequest.h>

#include <atomic>

namespace Talvex3D
{

// Set by SIGINT. A signal handler may not take locks, so the main loop turns this flag into the
// stop event at its next stop check.
static std::atomic<bool> s_bInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void CStopRequest::Request()
{
	m_bRequested = true;
	m_Event.Signal();
}

void CStopRequest::RequestFromSignal()
{
	s_bInterrupted.store(true);
}

bool CStopRequest::IsSignalled()
{
	return s_bInterrupted.load() || m_Event.IsSignalled();
}

bool CStopRequest::IsRequested()
{
	if (s_bInterrupted.exchange(false))
		m_Event.Signal();
	return m_bRequested || m_Event.IsSignalled();
}

} // namespace Talvex3D
