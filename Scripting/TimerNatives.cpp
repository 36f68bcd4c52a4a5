#include <Scripting/TimerHandlers.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D::TimerHandlers
{

namespace
{

CTimerHandlers* Registry(void* pUser)
{
	return static_cast<CTimerHandlers*>(pUser);
}

// Schedules the function at argument 0, after the milliseconds at argument 1 when there are any;
// the remaining arguments are kept for the calls. Returns the timer object, or null when the
// table is full. Hand-written: any number of arguments.
bool CreateTimer(CNativeState* pState, int iArgumentCount, void* pUser, bool bHasInterval, int iRemaining)
{
	CFunction* pFunction = pState->CheckFunction(0);
	if (pFunction == nullptr)
		return false;
	double dInterval = 0.0;
	if (bHasInterval)
	{
		unsigned int uiMilliseconds;
		if (!pState->CheckNumber(1, uiMilliseconds))
			return false;
		dInterval = static_cast<double>(uiMilliseconds) / 1000.0;
	}
	if (!pState->CheckCallerRunning())
		return false;
	CScriptTimer* pTimer = Registry(pUser)->AddTimer(pState->m_pResource, pFunction, dInterval, iRemaining);
	if (pTimer == nullptr)
	{
		pState->ReturnNull();
		return true;
	}
	CArgumentArray& Arguments = pTimer->GetArguments();
	for (int i = bHasInterval ? 2 : 1; i < iArgumentCount; i++)
	{
		CArgument* pArgument = pState->GetArgument(i);
		if (pArgument == nullptr)
			break;
		// Kept as they are (shared, not cloned), so values of every language survive until the call.
		pArgument->AddRef();
		Arguments.Push(pArgument);
	}
	pState->ReturnObject(pTimer);
	pTimer->Release();
	return true;
}

// setTimeout(function, milliseconds, ...): fires once.
bool FunctionSetTimeout(CNativeState* pState, int iArgumentCount, void* pUser)
{
	return CreateTimer(pState, iArgumentCount, pUser, true, 1);
}

// setInterval(function, milliseconds, ...): fires until cleared.
bool FunctionSetInterval(CNativeState* pState, int iArgumentCount, void* pUser)
{
	return CreateTimer(pState, iArgumentCount, pUser, true, 0);
}

// setImmediate(function, ...): fires once, on the next frame.
bool FunctionSetImmediate(CNativeState* pState, int iArgumentCount, void* pUser)
{
	return CreateTimer(pState, iArgumentCount, pUser, false, 1);
}

// clearTimeout / clearInterval / clearImmediate(timer): true when the timer was still placed.
bool ClearTimer(CTimerHandlers& Timers, CScriptTimer* pTimer)
{
	return Timers.RemoveTimer(pTimer);
}

} // namespace

void CTimerHandlers::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	m_pTimerClass = pNamespace->NewClass("Timer");
	pNamespace->RegisterFunction("setTimeout", "ci*", FunctionSetTimeout, this);
	pNamespace->RegisterFunction("setInterval", "ci*", FunctionSetInterval, this);
	pNamespace->RegisterFunction("setImmediate", "c*", FunctionSetImmediate, this);
	BindMethod<&ClearTimer>(pNamespace, "clearTimeout", this);
	BindMethod<&ClearTimer>(pNamespace, "clearInterval", this);
	BindMethod<&ClearTimer>(pNamespace, "clearImmediate", this);
}

} // namespace Talvex3D::TimerHandlers
