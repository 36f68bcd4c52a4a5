#pragma once

namespace Talvex3D
{

// A part of the running server driven by the main loop: the HTTP file server, the remote
// console, the listing announcer, the query protocol, the script HTTP client, and the loop's own
// frame steps. The server owns its services in one list (CBaseServer::AddServices, in frame
// order) and, all on the main thread:
// - Start: once the game host listens, in list order; false fails the start of the server (the
//   service logs why). A service that its configuration disables returns true and does nothing.
// - Pulse: once a frame, in list order, under the server mutex.
// - Stop: at shutdown, in reverse order, only for services whose Start has run.
// Settings are read in Start, not in the constructor: the configuration is parsed after the
// server (and so every service) is built.
class CService
{
  public:
	virtual ~CService() = default;

	// A short name for the log and for CBaseServer::GetService.
	virtual const char* GetName() const = 0;
	virtual bool Start()
	{
		return true;
	}
	virtual void Pulse()
	{
	}
	virtual void Stop()
	{
	}
};

} // namespace Talvex3D
