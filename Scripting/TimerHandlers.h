#pragma once

#include <Scripting/ScriptTimer.h>

#include <Engine/TalvexArray.h>

#include <cstddef>

namespace Talvex3D
{

class CResource;
class CResourceMgr;
class ReflectedClass;
class ReflectedNamespace;

namespace TimerHandlers
{

// The timers of every resource, in one fixed table; the main loop advances them once per frame.
class CTimerHandlers
{
  public:
	static constexpr size_t DefaultCapacity = 4096;

	explicit CTimerHandlers(CResourceMgr* pManager, size_t iCapacity = DefaultCapacity);
	// Removes every timer.
	~CTimerHandlers();
	CTimerHandlers(const CTimerHandlers&) = delete;
	CTimerHandlers& operator=(const CTimerHandlers&) = delete;

	// Registers the class "Timer" and the natives in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);

	// A new timer in the lowest free slot, or null when every slot is used. The table keeps one
	// reference; the caller receives another and must release it.
	CScriptTimer* AddTimer(CResource* pResource, CFunction* pFunction, double dInterval, int iRemaining);
	// True exactly when the timer was placed and is now removed.
	bool RemoveTimer(CScriptTimer* pTimer);
	// In slot order, the timers of the resource (every timer when it is null); returns how many.
	size_t RemoveTimers(CResource* pResource);
	size_t RemoveTimers();

	// Advances every timer by the frame's time in seconds and fires those that are due.
	void ProcessTimers(double dFrameTime);

	size_t GetCapacity() const
	{
		return m_Timers.GetCapacity();
	}
	size_t GetCount() const
	{
		return m_Timers.GetCount();
	}
	CScriptTimer* GetTimer(size_t iSlot) const;
	CResourceMgr* GetManager() const
	{
		return m_pManager;
	}
	ReflectedClass* GetTimerClass() const
	{
		return m_pTimerClass;
	}

  private:
	CResourceMgr* m_pManager;
	Array<CScriptTimer*> m_Timers;
	ReflectedClass* m_pTimerClass = nullptr;
};

} // namespace TimerHandlers
} // namespace Talvex3D
