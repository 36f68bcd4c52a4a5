/*
 * Constructs a script timer that starts unplaced (slot -1) with no elapsed time;
 * CTimerHandlers::AddTimer gives it a slot.
 */
#include <Scripting/ScriptTimer.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/Scripting.h>

namespace Talvex3D::TimerHandlers
{

CScriptTimer::CScriptTimer(CTimerHandlers* pTimerHandlers, CResource* pResource, CFunction* pFunction, double dInterval,
                           int iRemaining)
    : m_pTimerHandlers(pTimerHandlers), m_pResource(pResource), m_dInterval(dInterval), m_iRemaining(iRemaining),
      m_pFunction(pFunction)
{
	// Null until the table's RegisterFunctions has made the "Timer" class.
	SetReflectedClass(pTimerHandlers->GetTimerClass());
}

CScriptTimer::~CScriptTimer() = default;

} // namespace Talvex3D::TimerHandlers
