/*
 * Wraps a recursive POSIX mutex, so a thread already holding it can lock it again, each Lock
 * needing a matching Unlock; CLock holds the lock for one scope.
 */
#include <Engine/Lockable.h>

namespace Talvex3D
{

CLockable::CLockable()
{
	pthread_mutexattr_t Attributes;
	pthread_mutexattr_init(&Attributes);
	pthread_mutexattr_settype(&Attributes, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&m_Mutex, &Attributes);
	pthread_mutexattr_destroy(&Attributes);
}

CLockable::~CLockable()
{
	pthread_mutex_destroy(&m_Mutex);
}

bool CLockable::Lock(bool bWait)
{
	if (bWait)
		return pthread_mutex_lock(&m_Mutex) == 0;
	return pthread_mutex_trylock(&m_Mutex) == 0;
}

void CLockable::Unlock()
{
	pthread_mutex_unlock(&m_Mutex);
}

CLockable::CLock::CLock(CLockable* pLock, bool bWait)
    : m_pLock(pLock), m_bLocked(pLock != nullptr && pLock->Lock(bWait))
{
}

CLockable::CLock::~CLock()
{
	// A null pointer or a failed try-lock leaves m_bLocked false, so nothing is unlocked.
	if (m_bLocked)
		m_pLock->Unlock();
}

} // namespace Talvex3D
