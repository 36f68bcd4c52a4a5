#include <Scripting/EventHandlers.h>

#include <Engine/Context.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D::EventHandlers
{

namespace
{

CEventHandlers* Registry(void* pUser)
{
	return static_cast<CEventHandlers*>(pUser);
}

// addEvent(name, requiredArgs = -1): creates a cancellable, unbindable type unless the name exists.
bool AddEvent(CEventHandlers& Events, const char* szName, int iRequiredArguments)
{
	if (Events.GetEventType(szName) == nullptr)
		Events.CreateEventType(szName, nullptr, iRequiredArguments, true);
	return Events.GetEventType(szName) != nullptr;
}

// addEventHandler(name, function): an unbound handler owned by the calling resource.
bool AddEventHandler(CEventHandlers& Events, const char* szName, Lettered<'f', CFunction*> pFunction,
                     RunningCaller Resource)
{
	CEventType* pEventType = Events.GetEventType(szName);
	if (pEventType == nullptr)
	{
		Context::LogWarn("AddEventHandler: Event '%s' doesn't exist", szName);
		return false;
	}
	pEventType->AddHandler(new CScriptEventHandler(Resource, nullptr, pFunction));
	return true;
}

// removeEventHandler(name): the calling resource's handlers of the event.
bool RemoveEventHandler(CEventHandlers& Events, const char* szName, Caller Resource)
{
	CEventType* pEventType = Events.GetEventType(szName);
	return pEventType != nullptr && pEventType->RemoveHandlers(Resource) != 0;
}

// bindEventHandler(name, source, function): a handler that runs only for that source object.
// Hand-written: the event is checked before the source and the function.
bool FunctionBindEventHandler(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CEventType* pEventType = Registry(pUser)->GetEventType(szName);
	if (pEventType == nullptr)
		return pState->Error("Event '%s' doesn't exist", szName);
	if (pEventType->GetSourceIndex() == -1)
		return pState->Error("Event '%s' is not bindable", szName);
	// A handler bound to no object could never run.
	CBaseObject* pSource = pState->CheckReferenceable(1);
	if (pSource == nullptr)
		return false;
	CFunction* pFunction = pState->CheckFunction(2);
	if (pFunction == nullptr)
		return false;
	if (!pState->CheckCallerRunning())
		return false;
	pEventType->AddHandler(new CScriptEventHandler(pState->m_pResource, pSource, pFunction));
	pState->ReturnBoolean(true);
	return true;
}

// unbindEventHandler(name, source): the calling resource's handlers bound to that source.
// Hand-written: the source is any object, or null.
bool FunctionUnbindEventHandler(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CBaseObject* pSource = nullptr;
	CArgument* pSourceArgument = pState->GetArgument(1);
	if (pSourceArgument == nullptr || !pSourceArgument->IsNull())
	{
		pSource = pState->CheckReferenceable(1);
		if (pSource == nullptr)
			return false;
	}
	CEventType* pEventType = Registry(pUser)->GetEventType(szName);
	pState->ReturnBoolean(pEventType != nullptr &&
	                      pEventType->RemoveHandlersWithSource(pSource, pState->m_pResource) != 0);
	return true;
}

// triggerEvent(name, source, ...): fires the event as cancellable with the arguments after the
// source; returns whether a handler prevented the default. Hand-written: any number of arguments.
bool FunctionTriggerEvent(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CArgument* pSourceArgument = pState->GetArgument(1);
	if (pSourceArgument != nullptr && !pSourceArgument->IsNull() && pState->CheckReferenceable(1) == nullptr)
		return false;
	CEventType* pEventType = Registry(pUser)->GetEventType(szName);
	if (pEventType == nullptr)
		return pState->Error("Event '%s' doesn't exist", szName);

	CArgumentArray Arguments(iArgumentCount > 2 ? static_cast<size_t>(iArgumentCount - 2) : 0);
	for (int i = 2; i < iArgumentCount; i++)
	{
		CArgument* pArgument = pState->GetArgument(i);
		if (pArgument == nullptr)
			break;
		pArgument->AddRef();
		Arguments.Push(pArgument);
	}
	bool bPrevented = false;
	pEventType->Trigger(Arguments, bPrevented);
	pState->ReturnBoolean(bPrevented);
	return true;
}

} // namespace

void CEventHandlers::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	BindMethod<&AddEvent, Optional<-1>>(pNamespace, "addEvent", this);
	BindMethod<&AddEventHandler>(pNamespace, "addEventHandler", this);
	BindMethod<&RemoveEventHandler>(pNamespace, "removeEventHandler", this);
	pNamespace->RegisterFunction("bindEventHandler", "sxf", FunctionBindEventHandler, this);
	pNamespace->RegisterFunction("unbindEventHandler", "sx", FunctionUnbindEventHandler, this);
	pNamespace->RegisterFunction("triggerEvent", "s|x*", FunctionTriggerEvent, this);

	m_pEventClass = pNamespace->NewClass("Event");
	m_pCancellableEventClass = pNamespace->NewClass("CancellableEvent", m_pEventClass);
	BindMethod<&CCancellableEvent::PreventDefault>(m_pCancellableEventClass, "preventDefault");
	BindMethod<&CCancellableEvent::IsDefaultPrevented>(m_pCancellableEventClass, "isDefaultPrevented");
}

} // namespace Talvex3D::EventHandlers
