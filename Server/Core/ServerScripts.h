#pragma once

#include <Server/Core/ServerResourceMgr.h>

#include <memory>
#include <string>
#include <vector>

namespace Talvex3D
{

class CHTTPMgr;
class CNetCompatibilityShim;
class CNetObjectMgr;
class Context;

namespace EventHandlers
{
class CEventType;
} // namespace EventHandlers

// The scripts' side of the server: the resource manager (the script machines, resources, events,
// commands, key binds and network handlers, set up to pass the client that caused a call), the
// scripts' HTTP requests, and the server's own events.
class CServerScripts
{
  public:
	// The server's events, in the order they are created.
	enum eServerEvent
	{
		EVENT_PLAYER_CONNECT,
		EVENT_PLAYER_JOIN,
		EVENT_PLAYER_JOINED,
		EVENT_PLAYER_QUIT,
		EVENT_PLAYER_CHAT,
		EVENT_PLAYER_COMMAND,
		EVENT_PROCESS,
		EVENT_SERVER_START,
		EVENT_COUNT
	};

	// The resource manager tells the peers of the transport of resources that start and stop.
	// Clock: what the scripts' time limit reads.
	CServerScripts(Context* pContext, CNetCompatibilityShim& Transport, const CClock& Clock);
	~CServerScripts();

	CServerScripts(const CServerScripts&) = delete;
	CServerScripts& operator=(const CServerScripts&) = delete;

	CServerResourceMgr* GetResourceMgr() const
	{
		return m_pResourceMgr.get();
	}
	// The scripts' HTTP requests; null once the scripts are stopped.
	CHTTPMgr* GetHTTPMgr() const
	{
		return m_pHTTPMgr.get();
	}
	EventHandlers::CEventType* GetEvent(eServerEvent eEvent) const
	{
		return m_rgpEvents[eEvent];
	}

	// The game's elements, whose own a stopping resource takes with it (null before the game server
	// has made them and once they are gone).
	void SetElementManager(CNetObjectMgr* pElements)
	{
		m_pResourceMgr->SetElementManager(pElements);
	}

	// The script machines of the languages built in; after the server's natives and commands.
	void CreateMachines();
	// Starts the resources that the configuration lists, in order, and empties the list.
	void StartResources(std::vector<std::string>& Names);
	// Every resource stops, then the HTTP requests go (they hold script functions).
	void Stop();

  private:
	std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
	// Its requests hold script functions: it goes before the resource manager.
	std::unique_ptr<CHTTPMgr> m_pHTTPMgr;
	EventHandlers::CEventType* m_rgpEvents[EVENT_COUNT] = {};
};

} // namespace Talvex3D
