#pragma once

#include <Engine/BaseObject.h>
#include <Engine/ScriptClassName.h>

#include <cstdint>

namespace Talvex3D::EventHandlers
{

class CEventType;

// The object every script event handler receives first: script class "Event".
class CEvent : public CBaseObject
{
  public:
	explicit CEvent(CEventType* pEventType);

	CEventType* GetEventType() const
	{
		return m_pEventType;
	}

  protected:
	CEvent(CEventType* pEventType, bool bCancellable);

  private:
	CEventType* m_pEventType;
};

// An event whose handlers may veto the default action: script class "CancellableEvent".
class CCancellableEvent : public CEvent
{
  public:
	explicit CCancellableEvent(CEventType* pEventType);

	void PreventDefault()
	{
		m_bDefaultPrevented = 1;
	}
	bool IsDefaultPrevented() const
	{
		return m_bDefaultPrevented != 0;
	}

  private:
	uint8_t m_bDefaultPrevented = 0;
};

} // namespace Talvex3D::EventHandlers

namespace Talvex3D
{

template <> inline constexpr const char* ScriptClassName<EventHandlers::CCancellableEvent> = "CancellableEvent";

} // namespace Talvex3D
