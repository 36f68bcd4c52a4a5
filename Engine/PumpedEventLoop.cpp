/*
 * Threads queue opaque event pointers into an incoming list under the lock. Flush moves them onto
 * the pumped list, and ReleasePumped empties that list through the release callback without
 * locking. Clear releases both lists.
 */
#include <Engine/PumpedEventLoop.h>

namespace Talvex3D
{

CPumpedEventLoop::CPumpedEventLoop(ReleaseCallback pfnRelease) : m_pfnRelease(pfnRelease)
{
}

CPumpedEventLoop::~CPumpedEventLoop()
{
	Clear();
}

void CPumpedEventLoop::Push(void* pEvent)
{
	CLockable::CLock Lock(&m_Lock);
	m_Incoming.push_back(pEvent);
	m_Pending.Signal();
}

void CPumpedEventLoop::Flush()
{
	// Checking the signal first skips the lock when nothing arrived since the last flush.
	if (!m_Pending.IsSignalled())
		return;
	CLockable::CLock Lock(&m_Lock);
	m_Pumped.insert(m_Pumped.end(), m_Incoming.begin(), m_Incoming.end());
	m_Incoming.clear();
	m_Pending.Reset();
}

static void ReleaseAll(std::vector<void*>& Events, CPumpedEventLoop::ReleaseCallback pfnRelease)
{
	if (pfnRelease != nullptr)
	{
		for (void* pEvent : Events)
			pfnRelease(pEvent);
	}
	Events.clear();
}

void CPumpedEventLoop::ReleasePumped()
{
	ReleaseAll(m_Pumped, m_pfnRelease);
}

void CPumpedEventLoop::Clear()
{
	CLockable::CLock Lock(&m_Lock);
	ReleaseAll(m_Incoming, m_pfnRelease);
	ReleaseAll(m_Pumped, m_pfnRelease);
	m_Pending.Reset();
}

} // namespace Talvex3D
