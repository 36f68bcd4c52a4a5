/*
 * Event objects record their type and take their script class from the type's registry:
 * CancellableEvent when made cancellable, Event otherwise.
 */
#include <Scripting/Event.h>
#include <Scripting/EventHandlers.h>

namespace Talvex3D::EventHandlers
{

CEvent::CEvent(CEventType* pEventType) : CEvent(pEventType, false)
{
}

CEvent::CEvent(CEventType* pEventType, bool bCancellable) : m_pEventType(pEventType)
{
	CEventHandlers* pRegistry = pEventType->GetEventHandlers();
	SetReflectedClass(bCancellable ? pRegistry->GetCancellableEventClass() : pRegistry->GetEventClass());
}

CCancellableEvent::CCancellableEvent(CEventType* pEventType) : CEvent(pEventType, true)
{
}

} // namespace Talvex3D::EventHandlers
