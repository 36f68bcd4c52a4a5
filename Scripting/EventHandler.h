#pragma once

#include <Engine/RemovalList.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

class CArgumentArray;
class CFunction;
class CResource;

namespace EventHandlers
{

class CEvent;
class CEventType;

// One function registered for an event type. It may be bound to a source object (then it runs
// only when the event fires for that object) and is owned by the resource that added it.
class CEventHandler
{
  public:
	// A null source makes an unbound handler.
	CEventHandler(CResource* pResource, CBaseObject* pSource);
	virtual ~CEventHandler() = default;
	CEventHandler(const CEventHandler&) = delete;
	CEventHandler& operator=(const CEventHandler&) = delete;

	virtual void Execute(CEvent* pEvent, const char* szName, const CArgumentArray& Arguments) = 0;

	CEventType* GetEventType() const
	{
		return m_pEventType;
	}
	CResource* GetResource() const
	{
		return m_pResource;
	}
	bool IsBound() const
	{
		return m_bBound;
	}
	// Null for an unbound handler, and for a bound one whose source has died.
	CBaseObject* GetSource() const
	{
		return m_pSource.Get();
	}
	// A bound handler runs only for its source; it never runs again once that source has died.
	bool Accepts(CBaseObject* pSource) const
	{
		return !m_bBound || (pSource != nullptr && pSource == GetSource());
	}

	// Removed while its type was being walked; deleted when the walk ends.
	bool IsRemoved() const
	{
		return m_bRemoved;
	}

  private:
	friend class CEventType;
	friend class Talvex3D::CRemovalList<CEventHandler>;

	CEventType* m_pEventType = nullptr;
	CResource* m_pResource;
	Weak<CBaseObject> m_pSource;
	bool m_bBound;
	bool m_bRemoved = false;
};

// Calls a script function with [event, arguments...].
class CScriptEventHandler : public CEventHandler
{
  public:
	CScriptEventHandler(CResource* pResource, CBaseObject* pSource, CFunction* pFunction);
	~CScriptEventHandler() override;

	void Execute(CEvent* pEvent, const char* szName, const CArgumentArray& Arguments) override;

	CFunction* GetFunction() const
	{
		return m_pFunction.Get();
	}

  private:
	Strong<CFunction> m_pFunction;
};

} // namespace EventHandlers
} // namespace Talvex3D
