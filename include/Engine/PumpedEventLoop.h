#pragma once

#include <Engine/Lockable.h>
#include <Engine/Signalable.h>

#include <cstddef>
#include <vector>

namespace Talvex3D
{

// Hands opaque events from producer threads to one consumer thread. Producers Push from any
// thread; the consumer calls Flush once a frame and then walks Count/GetEvent. Events pushed after
// a Flush appear only after the next one, behind the earlier events.
class CPumpedEventLoop
{
  public:
	typedef void (*ReleaseCallback)(void* pEvent);

	// pfnRelease frees one event in Clear; it runs under the loop's lock and must not use the loop.
	explicit CPumpedEventLoop(ReleaseCallback pfnRelease);
	~CPumpedEventLoop();

	CPumpedEventLoop(const CPumpedEventLoop&) = delete;
	CPumpedEventLoop& operator=(const CPumpedEventLoop&) = delete;

	// Producer side, any thread.
	void Push(void* pEvent);

	// Consumer side only. Flush appends the waiting events to the pumped queue, in order; a frame
	// then walks Count/GetEvent and ends with ReleasePumped, which releases only the pumped events
	// (events pushed meanwhile stay waiting). Clear releases every waiting and pumped event.
	void Flush();
	size_t Count() const
	{
		return m_Pumped.size();
	}
	void* GetEvent(size_t uiIndex) const
	{
		return uiIndex < m_Pumped.size() ? m_Pumped[uiIndex] : nullptr;
	}
	void ReleasePumped();
	void Clear();

  private:
	CLockable m_Lock;
	Signalable m_Pending;
	std::vector<void*> m_Incoming;
	std::vector<void*> m_Pumped;
	ReleaseCallback m_pfnRelease;
};

} // namespace Talvex3D
