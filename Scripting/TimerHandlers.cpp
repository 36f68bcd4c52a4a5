#include <Scripting/TimerHandlers.h>

#include <Engine/Scripting.h>

namespace Talvex3D::TimerHandlers
{

CTimerHandlers::CTimerHandlers(CResourceMgr* pManager, size_t iCapacity) : m_pManager(pManager), m_Timers(iCapacity)
{
}

CTimerHandlers::~CTimerHandlers()
{
	RemoveTimers();
}

CScriptTimer* CTimerHandlers::GetTimer(size_t iSlot) const
{
	return m_Timers.IsUsed(iSlot) ? m_Timers[iSlot] : nullptr;
}

CScriptTimer* CTimerHandlers::AddTimer(CResource* pResource, CFunction* pFunction, double dInterval, int iRemaining)
{
	CScriptTimer* pTimer = new CScriptTimer(this, pResource, pFunction, dInterval, iRemaining);
	size_t iSlot = m_Timers.Add(pTimer);
	if (iSlot == Array<CScriptTimer*>::InvalidIndex)
	{
		pTimer->Release();
		return nullptr;
	}
	pTimer->m_iSlot = static_cast<int>(iSlot);
	pTimer->AddRef();
	return pTimer;
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer)
{
	// The slot may hold a later timer by now; only the timer itself is removed.
	if (pTimer == nullptr || pTimer->m_iSlot < 0)
		return false;
	size_t iSlot = static_cast<size_t>(pTimer->m_iSlot);
	if (!m_Timers.IsUsed(iSlot) || m_Timers[iSlot] != pTimer)
		return false;
	m_Timers.Remove(iSlot);
	pTimer->m_iSlot = -1;
	pTimer->Release();
	return true;
}

size_t CTimerHandlers::RemoveTimers(CResource* pResource)
{
	size_t iRemoved = 0;
	for (size_t i = m_Timers.NextUsed(0); i < m_Timers.GetCapacity(); i = m_Timers.NextUsed(i + 1))
	{
		CScriptTimer* pTimer = m_Timers[i];
		if ((pResource == nullptr || pTimer->m_pResource == pResource) && RemoveTimer(pTimer))
			iRemoved++;
	}
	return iRemoved;
}

size_t CTimerHandlers::RemoveTimers()
{
	return RemoveTimers(nullptr);
}

void CTimerHandlers::ProcessTimers(double dFrameTime)
{
	if (m_Timers.GetCount() == 0)
		return;
	// The next used slot is looked up after each step, so a timer placed meanwhile in a higher
	// slot is visited in this same walk.
	for (size_t i = m_Timers.NextUsed(0); i < m_Timers.GetCapacity(); i = m_Timers.NextUsed(i + 1))
	{
		// Held across the call: the function may clear its own timer or stop its resource.
		Strong<CScriptTimer> pTimer(m_Timers[i]);
		pTimer->m_dElapsed += dFrameTime;
		if (pTimer->m_dElapsed < pTimer->m_dInterval)
			continue;
		Strong<CFunction> pFunction = pTimer->m_pFunction;
		pFunction->Call(pTimer->m_Arguments, nullptr);
		// Any excess is dropped: a late interval does not catch up.
		pTimer->m_dElapsed = 0.0;
		if (pTimer->m_iRemaining > 0 && --pTimer->m_iRemaining == 0)
			RemoveTimer(pTimer);
	}
}

} // namespace Talvex3D::TimerHandlers
