/*
 * A lock-guarded flag with a condition variable: Signal sets it and wakes every waiter. In
 * auto-reset mode a successful IsSignalled or WaitForSignal consumes the signal, so only one
 * caller sees it.
 */
#include <Engine/Signalable.h>

namespace Talvex3D
{

Signalable::Signalable() = default;

Signalable::Signalable(bool bAutoReset) : m_bAutoReset(bAutoReset)
{
}

void Signalable::Signal()
{
	CLockable::CLock Lock(&m_Lock);
	m_bSignalled.store(true, std::memory_order_release);
	m_Condition.Broadcast();
}

void Signalable::Reset()
{
	CLockable::CLock Lock(&m_Lock);
	m_bSignalled = false;
}

bool Signalable::IsSignalled()
{
	// Polled every frame: a clear flag needs no lock.
	if (!m_bSignalled.load(std::memory_order_acquire))
		return false;
	CLockable::CLock Lock(&m_Lock);
	// The flag is read again under the lock, since another auto-reset caller may have consumed it
	// after the unlocked check.
	bool bSignalled = m_bSignalled;
	if (m_bAutoReset)
		m_bSignalled = false;
	return bSignalled;
}

void Signalable::WaitForSignal()
{
	CLockable::CLock Lock(&m_Lock);
	while (!m_bSignalled)
		m_Condition.Wait(m_Lock);
	if (m_bAutoReset)
		m_bSignalled = false;
}

} // namespace Talvex3D
