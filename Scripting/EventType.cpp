#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>
#include <Scripting/EventType.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/Context.h>

#include <algorithm>

namespace Talvex3D::EventHandlers
{

CEventType::CEventType(CEventHandlers* pEventHandlers, uint32_t uiHash, const char* szName, const char* szDescription,
                       int iRequiredArguments, bool bCanPreventDefault)
    : m_pEventHandlers(pEventHandlers), m_uiHash(uiHash), m_strName(szName),
      m_strDescription(szDescription != nullptr ? szDescription : ""), m_iRequiredArguments(iRequiredArguments),
      m_bCanPreventDefault(bCanPreventDefault)
{
}

CEventType::~CEventType()
{
	for (CEventHandler* pHandler : m_Handlers)
		delete pHandler;
}

bool CEventType::Trigger(const CArgumentArray& Arguments)
{
	CEvent* pEvent = new CEvent(this);
	bool bRan = TriggerWithEvent(pEvent, Arguments);
	pEvent->Release();
	return bRan;
}

bool CEventType::Trigger(const CArgumentArray& Arguments, bool& bPrevented)
{
	if (!m_bCanPreventDefault)
		Context::LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way",
		                 m_strName.c_str());
	CCancellableEvent* pEvent = new CCancellableEvent(this);
	bool bRan = TriggerWithEvent(pEvent, Arguments);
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
	if (m_iRequiredArguments != -1 && Arguments.GetCount() < static_cast<size_t>(m_iRequiredArguments))
		Context::LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
		                 m_strName.c_str(), static_cast<int>(Arguments.GetCount()), m_iRequiredArguments);

	CBaseObject* pSource = GetSourceArgument(Arguments);
	bool bRan = false;
	m_iWalking++;
	// Handlers appended by a handler lie past the count taken here and wait for the next firing.
	const size_t iCount = m_Handlers.size();
	for (size_t i = 0; i < iCount; i++)
	{
		CEventHandler* pHandler = m_Handlers[i];
		if (pHandler->m_bRemoved || !pHandler->Accepts(pSource))
			continue;
		if (pOnlyResource != nullptr && pHandler->m_pResource != pOnlyResource)
			continue;
		pHandler->Execute(pEvent, m_strName.c_str(), Arguments);
		bRan = true;
	}
	if (--m_iWalking == 0 && m_bHasRemoved)
		DeleteRemoved();
	return bRan;
}

void CEventType::AddHandler(CEventHandler* pHandler)
{
	pHandler->m_pEventType = this;
	m_Handlers.push_back(pHandler);
}

template <typename Predicate> size_t CEventType::Remove(Predicate Matches)
{
	size_t iRemoved = 0;
	for (CEventHandler* pHandler : m_Handlers)
	{
		if (pHandler->m_bRemoved || !Matches(pHandler))
			continue;
		pHandler->m_bRemoved = true;
		iRemoved++;
	}
	if (iRemoved != 0)
	{
		m_bHasRemoved = true;
		if (m_iWalking == 0)
			DeleteRemoved();
	}
	return iRemoved;
}

void CEventType::DeleteRemoved()
{
	m_bHasRemoved = false;
	// Detach first: deleting a handler releases its function, which may run script code.
	std::vector<CEventHandler*> Removed;
	std::erase_if(m_Handlers, [&Removed](CEventHandler* pHandler) {
		if (!pHandler->m_bRemoved)
			return false;
		Removed.push_back(pHandler);
		return true;
	});
	for (CEventHandler* pHandler : Removed)
		delete pHandler;
}

size_t CEventType::RemoveHandlers(CResource* pResource)
{
	return Remove(
	    [pResource](CEventHandler* pHandler) { return pResource == nullptr || pHandler->m_pResource == pResource; });
}

size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
	if (pSource == nullptr)
		return 0;
	return Remove([pSource, pResource](CEventHandler* pHandler) {
		return pHandler->m_bBound && pHandler->GetSource() == pSource &&
		       (pResource == nullptr || pHandler->m_pResource == pResource);
	});
}

size_t CEventType::RemoveHandlers()
{
	return Remove([](CEventHandler*) { return true; });
}

size_t CEventType::GetHandlerCount() const
{
	return static_cast<size_t>(
	    std::count_if(m_Handlers.begin(), m_Handlers.end(), [](CEventHandler* p) { return !p->m_bRemoved; }));
}

} // namespace Talvex3D::EventHandlers
