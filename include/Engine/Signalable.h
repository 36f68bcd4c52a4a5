#pragma once

#include <Engine/ConditionVariable.h>
#include <Engine/Lockable.h>

#include <atomic>

namespace Talvex3D
{

// A polled event flag. Worker threads Signal it, the main loop tests it with IsSignalled once a
// frame. With auto-reset, a successful IsSignalled (or WaitForSignal) also clears the flag.
class Signalable
{
  public:
	Signalable();
	explicit Signalable(bool bAutoReset);

	Signalable(const Signalable&) = delete;
	Signalable& operator=(const Signalable&) = delete;

	// Sets the flag and wakes every thread blocked in WaitForSignal.
	void Signal();
	void Reset();
	bool IsSignalled();
	// Blocks until the flag is set.
	void WaitForSignal();

  private:
	CLockable m_Lock;
	CConditionVariable m_Condition;
	// Written under m_Lock; read without it when testing for a flag that is nearly always clear.
	std::atomic<bool> m_bSignalled{false};
	bool m_bAutoReset = false;
};

} // namespace Talvex3D
