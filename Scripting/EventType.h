#pragma once

#include <Engine/RemovalList.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{

class CArgumentArray;
class CBaseObject;
class CResource;

namespace EventHandlers
{

class CEvent;
class CEventHandler;
class CEventHandlers;

// A named event: its handlers in registration order and how it is fired.
//
// Handlers removed while the type is being fired (by a handler, or by a resource stopping inside
// one) are only marked; the outermost firing deletes them when it ends, so a walk never skips a
// remaining handler nor touches a deleted one. Handlers added during a firing wait for the next.
class CEventType
{
  public:
	CEventType(CEventHandlers* pEventHandlers, uint32_t uiHash, const char* szName, const char* szDescription,
	           int iRequiredArguments, bool bCanPreventDefault);
	// Deletes every handler.
	~CEventType();
	CEventType(const CEventType&) = delete;
	CEventType& operator=(const CEventType&) = delete;

	// Fires a plain event; true when a handler ran.
	bool Trigger(const CArgumentArray& Arguments);
	// Fires a cancellable event and reports whether a handler prevented the default.
	bool Trigger(const CArgumentArray& Arguments, bool& bPrevented);
	bool TriggerWithEvent(CEvent* pEvent, const CArgumentArray& Arguments);
	// The same walk, but only the handlers owned by pResource run.
	bool TriggerForResource(CEvent* pEvent, const CArgumentArray& Arguments, CResource* pResource);

	// Takes ownership of the handler and appends it.
	void AddHandler(CEventHandler* pHandler);
	// The handlers owned by the resource (every handler when it is null); returns how many.
	size_t RemoveHandlers(CResource* pResource);
	// The handlers bound to the source (and owned by the resource, when one is given). A null
	// source removes nothing.
	size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);
	size_t RemoveHandlers();
	// Handlers not removed.
	size_t GetHandlerCount() const;

	CEventHandlers* GetEventHandlers() const
	{
		return m_pEventHandlers;
	}
	uint32_t GetHash() const
	{
		return m_uiHash;
	}
	const char* GetName() const
	{
		return m_strName.c_str();
	}
	const char* GetDescription() const
	{
		return m_strDescription.c_str();
	}
	// -1: no check.
	int GetRequiredArguments() const
	{
		return m_iRequiredArguments;
	}
	bool CanPreventDefault() const
	{
		return m_bCanPreventDefault;
	}
	void SetCanPreventDefault(bool bCanPreventDefault)
	{
		m_bCanPreventDefault = bCanPreventDefault;
	}
	// The argument that binds handlers to a source; -1: handlers cannot be bound.
	int GetSourceIndex() const
	{
		return m_iSourceIndex;
	}
	void SetSourceIndex(int iSourceIndex)
	{
		m_iSourceIndex = iSourceIndex;
	}

  private:
	bool Walk(CEvent* pEvent, const CArgumentArray& Arguments, CResource* pOnlyResource);
	CBaseObject* GetSourceArgument(const CArgumentArray& Arguments) const;

	CEventHandlers* m_pEventHandlers;
	CRemovalList<CEventHandler> m_Handlers;
	uint32_t m_uiHash;
	std::string m_strName;
	std::string m_strDescription;
	int m_iRequiredArguments;
	bool m_bCanPreventDefault;
	int m_iSourceIndex = -1;
};

} // namespace EventHandlers
} // namespace Talvex3D
