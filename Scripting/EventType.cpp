/*
 * Fires an event type over its handler list. Each Trigger variant makes a CEvent or
 * CCancellableEvent, runs Walk and releases the event. Walk takes the source object from the
 * argument at the source index and runs each handler that accepts it, optionally only those of one
 * resource. Removals pass predicates to the removal list, which returns how many handlers matched.
 */
#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>
#include <Scripting/EventType.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/Context.h>

#include <algorithm>

namespace Talvex3D::EventHandlers
{

// A null description is stored as an empty string, so GetDescription never returns null.
CEventType::CEventType(CEventHandlers* pEventHandlers, uint32_t uiHash, const char* szName, const char* szDescription,
                       int iRequiredArguments, bool bCanPreventDefault)
    : m_pEventHandlers(pEventHandlers), m_uiHash(uiHash), m_strName(szName),
      m_strDescription(szDescription != nullptr ? szDescription : ""), m_iRequiredArguments(iRequiredArguments),
      m_bCanPreventDefault(bCanPreventDefault)
{
}

CEventType::~CEventType() = default;

bool CEventType::Trigger(const CArgumentArray& Arguments)
{
	CEvent* pEvent = new CEvent(this);
	bool bRan = TriggerWithEvent(pEvent, Arguments);
	pEvent->Release();
	return bRan;
}

bool CEventType::Trigger(const CArgumentArray& Arguments, bool& bPrevented)
{
	// Only a warning: the event still fires as cancellable.
	if (!m_bCanPreventDefault)
		Context::LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way",
		                 m_strName.c_str());
	CCancellableEvent* pEvent = new CCancellableEvent(this);
	bool bRan = TriggerWithEvent(pEvent, Arguments);
	// Read before Release, which may free the event.
	bPrevented = pEvent->IsDefaultPrevented();
	pEvent->Release();
	return bRan;
}

bool CEventType::TriggerWithEvent(CEvent* pEvent, const CArgumentArray& Arguments)
{
	return Walk(pEvent, Arguments, nullptr);
}

bool CEventType::TriggerForResource(CEvent* pEvent, const CArgumentArray& Arguments, CResource* pResource)
{
	return Walk(pEvent, Arguments, pResource);
}

CBaseObject* CEventType::GetSourceArgument(const CArgumentArray& Arguments) const
{
	// With no source index, or too few arguments to reach it, there is no source and bound
	// handlers do not run; for example, index 1 with one argument gives null.
	if (m_iSourceIndex < 0 || static_cast<size_t>(m_iSourceIndex) >= Arguments.GetCount())
		return nullptr;
	CArgument* pSourceArgument = Arguments[static_cast<size_t>(m_iSourceIndex)];
	if (pSourceArgument->IsNull())
		return nullptr;
	TALVEX_ASSERT(pSourceArgument->IsObject());
	if (!pSourceArgument->IsObject())
		return nullptr;
	return pSourceArgument->ToObject();
}

bool CEventType::Walk(CEvent* pEvent, const CArgumentArray& Arguments, CResource* pOnlyResource)
{
	// The count check only warns and the handlers still run. Example: required 2, triggered with
	// 1, logs a warning and walks on; -1 skips the check.
	if (m_iRequiredArguments != -1 && Arguments.GetCount() < static_cast<size_t>(m_iRequiredArguments))
		Context::LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
		                 m_strName.c_str(), static_cast<int>(Arguments.GetCount()), m_iRequiredArguments);

	CBaseObject* pSource = GetSourceArgument(Arguments);
	bool bRan = false;
	// Handlers appended by a handler wait for the next firing.
	m_Handlers.Walk([&](CEventHandler* pHandler) {
		if (!pHandler->Accepts(pSource) || (pOnlyResource != nullptr && pHandler->m_pResource != pOnlyResource))
			return;
		pHandler->Execute(pEvent, m_strName.c_str(), Arguments);
		bRan = true;
	});
	return bRan;
}

void CEventType::AddHandler(CEventHandler* pHandler)
{
	// The back-pointer is set before the handler joins the list, so GetEventType is valid by the
	// time it can run.
	pHandler->m_pEventType = this;
	m_Handlers.Add(pHandler);
}

size_t CEventType::RemoveHandlers(CResource* pResource)
{
	return m_Handlers.Remove(
	    [pResource](CEventHandler* pHandler) { return pResource == nullptr || pHandler->m_pResource == pResource; });
}

size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
	// A bound handler whose source has died also reports a null GetSource, so without this return
	// a null source would remove every such handler.
	if (pSource == nullptr)
		return 0;
	return m_Handlers.Remove([pSource, pResource](CEventHandler* pHandler) {
		return pHandler->m_bBound && pHandler->GetSource() == pSource &&
		       (pResource == nullptr || pHandler->m_pResource == pResource);
	});
}

size_t CEventType::RemoveHandlers()
{
	return m_Handlers.Remove([](CEventHandler*) { return true; });
}

size_t CEventType::GetHandlerCount() const
{
	return m_Handlers.GetCount();
}

} // namespace Talvex3D::EventHandlers
