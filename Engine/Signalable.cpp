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
	m_bSignalled = true;
	m_Condition.Broadcast();
}

void Signalable::Reset()
{
	CLockable::CLock Lock(&m_Lock);
	m_bSignalled = false;
}

bool Signalable::IsSignalled()
{
	CLockable::CLock Lock(&m_Lock);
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
