#pragma once

#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>
#include <Scripting/EventType.h>

#include <Engine/ArgumentArray.h>
#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CResource;
class CResourceMgr;
class ReflectedClass;
class ReflectedNamespace;

namespace EventHandlers
{

// The registry of event types, one per resource manager. Names are case-insensitive.
class CEventHandlers
{
  public:
	explicit CEventHandlers(CResourceMgr* pManager);
	// Deletes every type with its handlers, then the queued events.
	~CEventHandlers();
	CEventHandlers(const CEventHandlers&) = delete;
	CEventHandlers& operator=(const CEventHandlers&) = delete;

	// Registers the natives and the classes "Event" and "CancellableEvent" in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);

	// A new type with source index -1; null when the name exists already.
	CEventType* CreateEventType(const char* szName, const char* szDescription, int iRequiredArguments,
	                            bool bCanPreventDefault);
	CEventType* GetEventType(const char* szName) const;

	// Over all types: the handlers owned by the resource (every handler when it is null).
	size_t RemoveHandlers(CResource* pResource);
	// Over all types: the handlers bound to the source (and owned by the resource, when one is given).
	size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource = nullptr);

	// Queues a firing for the next ProcessQueuedEvents; takes over the caller's reference to the
	// arguments. With a target resource only that resource's handlers run. A kept record waits
	// one more drain before it fires.
	void QueueEvent(CEventType* pEventType, CArgumentArray* pArguments, CResource* pTarget = nullptr,
	                bool bKeep = false);
	// Fires the queued events in order (the main loop calls this once per frame). Events queued
	// meanwhile wait for the next call.
	void ProcessQueuedEvents();
	size_t GetQueuedEventCount() const
	{
		return m_Queue.size();
	}

	CResourceMgr* GetManager() const
	{
		return m_pManager;
	}
	// The types by name key, in map order.
	const std::unordered_map<uint32_t, CEventType*>& GetEventTypes() const
	{
		return m_EventTypes;
	}
	ReflectedClass* GetEventClass() const
	{
		return m_pEventClass;
	}
	ReflectedClass* GetCancellableEventClass() const
	{
		return m_pCancellableEventClass;
	}

	// The name key of an event name.
	static uint32_t GetNameHash(const char* szName);

  private:
	struct tQueuedEvent
	{
		CEventType* m_pEventType;
		CResource* m_pTarget;
		bool m_bKeep;
		Strong<CArgumentArray> m_pArguments;
	};

	CResourceMgr* m_pManager;
	std::unordered_map<uint32_t, CEventType*> m_EventTypes;
	std::vector<tQueuedEvent> m_Queue;
	ReflectedClass* m_pEventClass = nullptr;
	ReflectedClass* m_pCancellableEventClass = nullptr;
};

} // namespace EventHandlers
} // namespace Talvex3D
