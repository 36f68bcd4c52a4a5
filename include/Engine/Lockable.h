#pragma once

#include <pthread.h>

namespace Talvex3D
{

// A recursive mutex: the thread that holds it may lock it again.
class CLockable
{
  public:
	CLockable();
	~CLockable();

	CLockable(const CLockable&) = delete;
	CLockable& operator=(const CLockable&) = delete;

	// Blocks until the lock is held when bWait is true; otherwise only tries.
	// Returns whether the calling thread now holds the lock.
	bool Lock(bool bWait = true);
	void Unlock();

	// Scoped guard: locks in its constructor (blocking or trying, as Lock), unlocks in its
	// destructor if it got the lock. A null lock is allowed and does nothing.
	class CLock
	{
	  public:
		explicit CLock(CLockable* pLock, bool bWait = true);
		~CLock();

		CLock(const CLock&) = delete;
		CLock& operator=(const CLock&) = delete;

		bool IsLocked() const
		{
			return m_bLocked;
		}

	  private:
		CLockable* m_pLock;
		bool m_bLocked;
	};

  private:
	pthread_mutex_t m_Mutex;
};

} // namespace Talvex3D
