/*
 * Owns the event types, keyed by name hash, and a queue of deferred firings. Types are created
 * once per hash and deleted with the registry. Each queued record holds a reference to its
 * arguments until ProcessQueuedEvents fires it, either to all handlers or only to a target
 * resource's handlers.
 */
#include <Scripting/EventHandlers.h>

#include <Engine/CRC32Hash.h>

#include <cstring>

namespace Talvex3D::EventHandlers
{

CEventHandlers::CEventHandlers(CResourceMgr* pManager) : m_pManager(pManager)
{
}

CEventHandlers::~CEventHandlers()
{
	for (auto& [uiHash, pEventType] : m_EventTypes)
		delete pEventType;
	m_EventTypes.clear();
	m_Queue.clear();
}

uint32_t CEventHandlers::GetNameHash(const char* szName)
{
	return CRC32Hash::GetHash(szName, strlen(szName), true);
}

CEventType* CEventHandlers::CreateEventType(const char* szName, const char* szDescription, int iRequiredArguments,
                                            bool bCanPreventDefault)
{
	uint32_t uiHash = GetNameHash(szName);
	// A second name with the same hash gets null and the first type is kept.
	if (m_EventTypes.contains(uiHash))
		return nullptr;
	CEventType* pEventType =
	    new CEventType(this, uiHash, szName, szDescription, iRequiredArguments, bCanPreventDefault);
	m_EventTypes.emplace(uiHash, pEventType);
	return pEventType;
}

CEventType* CEventHandlers::GetEventType(const char* szName) const
{
	auto it = m_EventTypes.find(GetNameHash(szName));
	return it != m_EventTypes.end() ? it->second : nullptr;
}

size_t CEventHandlers::RemoveHandlers(CResource* pResource)
{
	size_t iRemoved = 0;
	for (auto& [uiHash, pEventType] : m_EventTypes)
		iRemoved += pEventType->RemoveHandlers(pResource);
	return iRemoved;
}

size_t CEventHandlers::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
	size_t iRemoved = 0;
	for (auto& [uiHash, pEventType] : m_EventTypes)
		iRemoved += pEventType->RemoveHandlersWithSource(pSource, pResource);
	return iRemoved;
}

void CEventHandlers::QueueEvent(CEventType* pEventType, CArgumentArray* pArguments, CResource* pTarget, bool bKeep)
{
	// Null arguments become an empty array, so every record holds one; with no type, the reference
	// taken over is dropped instead of queued.
	if (pArguments == nullptr)
		pArguments = new CArgumentArray();
	if (pEventType == nullptr)
	{
		pArguments->Release();
		return;
	}
	m_Queue.push_back({pEventType, pTarget, bKeep, Strong<CArgumentArray>::Adopt(pArguments)});
}

void CEventHandlers::ProcessQueuedEvents()
{
	if (m_Queue.empty())
		return;
	std::vector<tQueuedEvent> Queue;
	// Swapping leaves m_Queue empty, so events queued by handlers during this drain wait for the
	// next call.
	Queue.swap(m_Queue);
	// Kept records wait one drain, ahead of whatever the handlers queue now. Their flag is
	// cleared: a record that kept it would be carried forever and never fire.
	for (tQueuedEvent& Record : Queue)
	{
		if (!Record.m_bKeep)
			continue;
		Record.m_bKeep = false;
		m_Queue.push_back(std::move(Record));
		// The moved-from record is nulled so the firing loop below skips it.
		Record.m_pEventType = nullptr;
	}
	for (tQueuedEvent& Record : Queue)
	{
		CEventType* pEventType = Record.m_pEventType;
		if (pEventType == nullptr)
			continue;
		if (Record.m_pTarget == nullptr)
			pEventType->Trigger(*Record.m_pArguments);
		else
		{
			CEvent* pEvent = new CEvent(pEventType);
			pEventType->TriggerForResource(pEvent, *Record.m_pArguments, Record.m_pTarget);
			pEvent->Release();
		}
		// Releases this record's reference to the arguments as soon as the event has fired.
		Record.m_pArguments = nullptr;
	}
}

} // namespace Talvex3D::EventHandlers
