#pragma once

#include <Engine/ArgumentArray.h>
#include <Engine/ScriptClassName.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

class CFunction;
class CResource;

namespace TimerHandlers
{

class CTimerHandlers;

// A scheduled script function: script class "Timer". The table holds one reference while the
// timer is placed; the script holds another through the object it was given.
class CScriptTimer : public CBaseObject
{
  public:
	// iRemaining: firings left, 0 for unlimited.
	CScriptTimer(CTimerHandlers* pTimerHandlers, CResource* pResource, CFunction* pFunction, double dInterval,
	             int iRemaining);
	~CScriptTimer() override;

	CTimerHandlers* GetTimerHandlers() const
	{
		return m_pTimerHandlers;
	}
	CResource* GetResource() const
	{
		return m_pResource;
	}
	CFunction* GetFunction() const
	{
		return m_pFunction.Get();
	}
	// -1 while the timer is not placed.
	int GetSlot() const
	{
		return m_iSlot;
	}
	double GetInterval() const
	{
		return m_dInterval;
	}
	double GetElapsed() const
	{
		return m_dElapsed;
	}
	int GetRemaining() const
	{
		return m_iRemaining;
	}
	// The values the function is called with, in order.
	CArgumentArray& GetArguments()
	{
		return m_Arguments;
	}

  private:
	friend class CTimerHandlers;

	CTimerHandlers* m_pTimerHandlers;
	CResource* m_pResource;
	int m_iSlot = -1;
	double m_dInterval;
	double m_dElapsed = 0.0;
	int m_iRemaining;
	CArgumentArray m_Arguments;
	Strong<CFunction> m_pFunction;
};

} // namespace TimerHandlers

template <> inline constexpr const char* ScriptClassName<TimerHandlers::CScriptTimer> = "Timer";

} // namespace Talvex3D
