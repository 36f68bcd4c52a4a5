#pragma once

#include <Server/Core/FrameClock.h>
#include <Server/Core/Service.h>
#include <Server/Core/StopRequest.h>

#include <Engine/Lockable.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Talvex3D
{

// The main loop's frame: the server's services and its own steps in frame order, started once
// the game host listens, pulsed once a frame and stopped in reverse order (Service.h); the
// frame clock; and the stop request that ends the loop.
class CServerFrame
{
  public:
	// Appends a service to the frame.
	void Add(std::unique_ptr<CService> pService);
	// Appends a step of the server's own: a service whose Pulse calls fnStep.
	template <class F> void AddStep(const char* szName, F fnStep)
	{
		Add(std::make_unique<CStep<F>>(szName, std::move(fnStep)));
	}
	// The service of that name, or null.
	CService* Get(const char* szName) const;

	// Starts the services not started yet, in order; false at the first that fails.
	bool Start();
	// Stops the started services in reverse order.
	void Stop();

	// One frame under the frame mutex: each service's Pulse in order. False when a step ended
	// the frame (End): the services after it do not run.
	bool Run();
	// Called by a step: ends the frame after it.
	void End()
	{
		m_bEnded = true;
	}
	// Held for the whole of each frame's work, so that a thread outside the loop (a test driving
	// a live server) can act between frames.
	CLockable& GetMutex()
	{
		return m_Mutex;
	}
	CFrameClock& GetClock()
	{
		return m_Clock;
	}
	const FrameTimeInfo& GetTimeInfo() const
	{
		return m_Clock.GetInfo();
	}
	CStopRequest& GetStop()
	{
		return m_Stop;
	}

  private:
	template <class F> class CStep : public CService
	{
	  public:
		CStep(const char* szName, F fnStep) : m_szName(szName), m_fnStep(std::move(fnStep))
		{
		}
		const char* GetName() const override
		{
			return m_szName;
		}
		void Pulse() override
		{
			m_fnStep();
		}

	  private:
		const char* m_szName;
		F m_fnStep;
	};

	CLockable m_Mutex;
	CFrameClock m_Clock;
	CStopRequest m_Stop;
	std::vector<std::unique_ptr<CService>> m_Services;
	size_t m_iStarted = 0;
	bool m_bEnded = false;
};

} // namespace Talvex3D
