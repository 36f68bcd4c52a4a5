#pragma once

#include <Engine/Signalable.h>

namespace Talvex3D
{

// Whether the server should stop: asked by "quit", "exit", the "shutdown" native, SIGINT and
// any thread; the main loop looks once a frame, at its stop check.
class CStopRequest
{
  public:
	void Request();
	// Async-signal-safe: may be called from a signal handler (SIGINT).
	static void RequestFromSignal();
	// Main thread: also turns a signal's request into the stop event.
	bool IsRequested();
	// The same test without touching main-thread state: any thread.
	bool IsSignalled();

  private:
	bool m_bRequested = false;
	Signalable m_Event;
};

} // namespace Talvex3D
