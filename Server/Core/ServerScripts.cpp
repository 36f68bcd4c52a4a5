/*
 * Builds the scripting side of the server. The constructor makes the resource manager and the HTTP
 * manager, marks the resource manager as server side, and makes network handlers, key binds and
 * commands pass the client. It also creates the server's eight events. CreateMachines registers
 * the machines of the languages built in, StartResources starts the listed resources and logs a
 * count, and Stop clears every resource before dropping the HTTP manager.
 */
#include <Server/Core/ServerScripts.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/Resource.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetworkHandlers.h>

#ifdef TALVEX_HAS_LUA
#include <LuaScripting/LuaScripting.h>
#endif
#ifdef TALVEX_HAS_JAVASCRIPT
#include <JSScripting/JSScripting.h>
#endif
#ifdef TALVEX_HAS_SQUIRREL
#include <SquirrelScripting/SqScripting.h>
#endif

#include <Engine/Context.h>

namespace Talvex3D
{

using EventHandlers::CEventHandlers;
using EventHandlers::CEventType;

namespace
{

// Rows must follow the eServerEvent order, since rgpEvents[i] is read by enum value. For example,
// row 4, OnPlayerChat, lands at EVENT_PLAYER_CHAT. The array is sized EVENT_COUNT, so one row too
// many does not compile.
void CreateEvents(CEventHandlers* pEvents, CEventType* (&rgpEvents)[CServerScripts::EVENT_COUNT])
{
	struct tEventDefinition
	{
		const char* m_szName;
		const char* m_szDescription;
		int m_iArguments;
		bool m_bCancellable;
	};
	static const tEventDefinition s_rgEvents[CServerScripts::EVENT_COUNT] = {
	    {"OnPlayerConnect", "Called when a player is attempting to connect", 1, true},
	    {"OnPlayerJoin", "Called when a player has connected and is joining", 1, false},
	    {"OnPlayerJoined", "Called when the player has joined the game", 1, false},
	    {"OnPlayerQuit", "Called when a player disconnects", 2, false},
	    {"OnPlayerChat", "Called when a player chats", 2, true},
	    {"OnPlayerCommand", "Called when a player types a command", 3, true},
	    {"OnProcess", "Called every process", 1, false},
	    {"OnServerStart", "Called when the server finished the start sequence", 0, false},
	};
	for (size_t i = 0; i < CServerScripts::EVENT_COUNT; i++)
	{
		const tEventDefinition& Event = s_rgEvents[i];
		rgpEvents[i] =
		    pEvents->CreateEventType(Event.m_szName, Event.m_szDescription, Event.m_iArguments, Event.m_bCancellable);
	}
}

} // namespace

// The resource manager is initialised first, as it is declared first, and is given *this before
// the HTTP manager exists. The reference is only stored here; GetHTTPMgr is read later, when a
// resource is removed.
CServerScripts::CServerScripts(Context* pContext, CNetCompatibilityShim& Transport, const CClock& Clock)
    : m_pResourceMgr(std::make_unique<CServerResourceMgr>(pContext, Transport, *this, Clock)),
      m_pHTTPMgr(std::make_unique<CHTTPMgr>(pContext))
{
	// Server side: server scripts run, and client files are measured and copied for download.
	m_pResourceMgr->SetServerSide(true);
	// Scripts' network handlers, key binds and commands receive the client that sent the event.
	CNetworkHandlers* pNetworkHandlers = m_pResourceMgr->GetNetworkHandlers();
	pNetworkHandlers->SetPassSender(true);
	// The network-handler functions join the scripting's global namespace, where the server
	// natives are registered too.
	pNetworkHandlers->RegisterFunctions(&m_pResourceMgr->GetScripting()->m_Global);
	m_pResourceMgr->GetKeyBinds()->SetPassClient(true);
	m_pResourceMgr->GetCommandHandlers()->SetPassClient(true);
	CreateEvents(m_pResourceMgr->GetEventHandlers(), m_rgpEvents);
}

CServerScripts::~CServerScripts() = default;

void CServerScripts::CreateMachines()
{
	// With no language built in, pScripting is never read.
	[[maybe_unused]] CScripting* pScripting = m_pResourceMgr->GetScripting();
#ifdef TALVEX_HAS_LUA
	RegisterLuaVM(pScripting);
#endif
#ifdef TALVEX_HAS_JAVASCRIPT
	// Only the JavaScript registration reports failure; the Lua and Squirrel registrations return
	// nothing that is checked.
	if (!RegisterJSVM(pScripting))
		Context::LogError("The JavaScript machine could not be created: JavaScript resources will not start!");
#endif
#ifdef TALVEX_HAS_SQUIRREL
	RegisterSqVM(pScripting);
#endif
}

void CServerScripts::StartResources(std::vector<std::string>& Names)
{
	Context::Log("Starting resources...");
	int iLoaded = 0;
	int iFailed = 0;
	for (const std::string& strName : Names)
	{
		CResource* pResource = m_pResourceMgr->FindResourceByName(strName.c_str());
		// The load failure is looked up only for a name that is not found, and its text takes the
		// place of the plain "not found" error.
		const char* szFailure = pResource == nullptr ? m_pResourceMgr->GetLoadFailure(strName.c_str()) : nullptr;
		if (szFailure != nullptr)
		{
			Context::LogError("Error loading resource %s: it failed to load: %s", strName.c_str(), szFailure);
			iFailed++;
		}
		else if (pResource == nullptr)
		{
			Context::LogError("Error loading resource %s: resource not found!", strName.c_str());
			iFailed++;
		}
		else if (!pResource->Start())
		{
			Context::LogError("Error loading resource %s!", strName.c_str());
			iFailed++;
		}
		else
			iLoaded++;
	}
	// For 3 names with one missing, this logs "2/3 Resources loaded, 1 failed" at warning level;
	// it logs at info level only when nothing failed.
	Context::LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Resources loaded, %i failed", iLoaded,
	                    static_cast<int>(Names.size()), iFailed);
	// The list is emptied, so calling this again with the same list starts nothing.
	Names.clear();
}

void CServerScripts::Stop()
{
	m_pResourceMgr->ClearAllResources();
	// From here on GetHTTPMgr returns null, so a later resource removal skips cancelling requests.
	m_pHTTPMgr.reset();
}

} // namespace Talvex3D
