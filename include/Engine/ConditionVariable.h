#pragma once

#include <Engine/Lockable.h>

#include <semaphore.h>

namespace Talvex3D
{

// Condition variable built on two semaphores. A signaller returns only after every thread it
// woke has taken its wake-up, so a waker never races ahead of the threads it released.
class CConditionVariable
{
  public:
	CConditionVariable();
	~CConditionVariable();

	CConditionVariable(const CConditionVariable&) = delete;
	CConditionVariable& operator=(const CConditionVariable&) = delete;

	// Releases the caller's lock (which it must hold once), sleeps until woken, locks it again.
	void Wait(CLockable& lock);
	// As Wait, but gives up after the given time; returns false on time-out.
	bool WaitTimeout(CLockable& lock, unsigned int uiMilliseconds);

	// Wakes one / every waiting thread; returns at once when nobody waits.
	void Signal();
	void Broadcast();

  private:
	void Release(int iMax);
	void Acknowledge();

	CLockable m_Lock;
	int m_iWaiters = 0;
	int m_iReleased = 0;
	sem_t m_WaitSemaphore;
	sem_t m_DoneSemaphore;
};

} // namespace Talvex3D
