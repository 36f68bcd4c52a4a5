/*
 * Builds a condition variable from two POSIX semaphores and a waiter count guarded by m_Lock. A
 * waiter counts itself in, drops the caller's lock and blocks on the wait semaphore. A signaller
 * marks up to iMax of the waiters not yet released as released, posts once for each, and then
 * blocks on the done semaphore until each one has acknowledged. So Signal and Broadcast return
 * only after the threads they woke have left the wait.
 */
#include <Engine/ConditionVariable.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace Talvex3D
{

static void WaitRetrying(sem_t* pSemaphore)
{
	// Only EINTR restarts the wait; any other failure returns as though woken.
	while (sem_wait(pSemaphore) != 0 && errno == EINTR)
	{
	}
}

CConditionVariable::CConditionVariable()
{
	sem_init(&m_WaitSemaphore, 0, 0);
	sem_init(&m_DoneSemaphore, 0, 0);
}

CConditionVariable::~CConditionVariable()
{
	sem_destroy(&m_DoneSemaphore);
	sem_destroy(&m_WaitSemaphore);
}

void CConditionVariable::Wait(CLockable& lock)
{
	m_Lock.Lock();
	++m_iWaiters;
	m_Lock.Unlock();

	lock.Unlock();
	WaitRetrying(&m_WaitSemaphore);
	Acknowledge();
	lock.Lock();
}

bool CConditionVariable::WaitTimeout(CLockable& lock, unsigned int uiMilliseconds)
{
	timespec Deadline;
	clock_gettime(CLOCK_REALTIME, &Deadline);
	// The deadline is absolute. For 2500 ms this adds 2 s and 500000000 ns; if the clock stood at
	// 700000000 ns, the sum of 1200000000 carries to one more second and 200000000 ns.
	Deadline.tv_sec += uiMilliseconds / 1000;
	Deadline.tv_nsec += static_cast<long>(uiMilliseconds % 1000) * 1000000L;
	if (Deadline.tv_nsec >= 1000000000L)
	{
		Deadline.tv_sec++;
		Deadline.tv_nsec -= 1000000000L;
	}

	m_Lock.Lock();
	++m_iWaiters;
	m_Lock.Unlock();

	lock.Unlock();
	bool bWoken = true;
	int iResult;
	while ((iResult = sem_timedwait(&m_WaitSemaphore, &Deadline)) != 0 && errno == EINTR)
	{
	}
	if (iResult != 0)
	{
		// Timed out. If a signaller already counted us as released, its post is on the way (or
		// there) and it waits for our acknowledgement: take the post as our wake-up.
		m_Lock.Lock();
		if (m_iWaiters > m_iReleased)
		{
			// Leaving the count stops later Release calls from posting for a waiter that has
			// already gone.
			--m_iWaiters;
			bWoken = false;
		}
		m_Lock.Unlock();
		if (bWoken)
			WaitRetrying(&m_WaitSemaphore);
	}
	if (bWoken)
		Acknowledge();
	lock.Lock();
	return bWoken;
}

void CConditionVariable::Acknowledge()
{
	sem_post(&m_DoneSemaphore);
}

void CConditionVariable::Release(int iMax)
{
	m_Lock.Lock();
	int iCount = m_iWaiters - m_iReleased;
	if (iCount <= 0)
	{
		m_Lock.Unlock();
		return;
	}
	if (iCount > iMax)
		iCount = iMax;
	// Counting a waiter as released before posting lets a timed-out waiter tell whether a post is
	// meant for it.
	m_iReleased += iCount;
	for (int i = 0; i < iCount; i++)
		sem_post(&m_WaitSemaphore);
	m_Lock.Unlock();

	// This runs outside m_Lock, which a timing-out waiter must take before it can acknowledge.
	for (int i = 0; i < iCount; i++)
		WaitRetrying(&m_DoneSemaphore);
}

void CConditionVariable::Signal()
{
	Release(1);
}

void CConditionVariable::Broadcast()
{
	Release(INT_MAX);
}

} // namespace Talvex3D
