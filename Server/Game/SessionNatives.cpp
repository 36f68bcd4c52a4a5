#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServerManager.h>
#include <Server/Game/SessionNatives.h>

#include <Multiplayer/ScriptObjectChecks.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

// Sessions are the IV games' own; everywhere else the functions only say so.
bool CheckSessionGame(CNativeState* pState, void* pUser)
{
	if (static_cast<CRovikServerManager*>(pUser)->IsIVGame())
		return true;
	return pState->Error("Rovik IV specific function.");
}

// The argument as a game client that is still connected: the console has no game and no
// connection, and a client that has left keeps neither its slot nor its peer, which may serve
// someone else by now.
CRovikClient* CheckSessionClient(CNativeState* pState, int iIndex)
{
	CNetMachine* pMachine = nullptr;
	if (!ScriptObjects::CheckConnectedClient(pState, iIndex, false, &pMachine, "The console takes no part in sessions"))
		return nullptr;
	CRovikClient* pClient = dynamic_cast<CRovikClient*>(pMachine);
	if (pClient == nullptr)
		pState->Error("%s", ScriptObjects::CLIENT_HAS_LEFT);
	return pClient;
}

// Hand-written, these and joinSession: the game is checked before the arguments, and a client is
// refused before the next argument is checked.

// quickMatch and hostSession: (client, game mode, episode).
template <void (CRovikClient::*ORDER)(int32_t, int32_t)>
bool FunctionSessionOrder(CNativeState* pState, int, void* pUser)
{
	if (!CheckSessionGame(pState, pUser))
		return false;
	CRovikClient* pClient = CheckSessionClient(pState, 0);
	int iGameMode, iEpisode;
	if (pClient == nullptr || !pState->CheckNumber(1, iGameMode) || !pState->CheckNumber(2, iEpisode))
		return false;
	(pClient->*ORDER)(iGameMode, iEpisode);
	return true;
}

bool FunctionJoinSession(CNativeState* pState, int, void* pUser)
{
	if (!CheckSessionGame(pState, pUser))
		return false;
	CRovikClient* pClient = CheckSessionClient(pState, 0);
	if (pClient == nullptr)
		return false;
	CRovikClient* pHost = CheckSessionClient(pState, 1);
	if (pHost == nullptr)
		return false;
	// A client told to join its own session would be pointed at itself.
	if (pHost == pClient)
		return pState->Error("A client cannot join its own session");
	pClient->JoinSession(pHost);
	return true;
}

} // namespace

void RegisterSessionFunctions(ReflectedNamespace* pRovik, CRovikServerManager* pManager)
{
	pRovik->RegisterFunction("quickMatch", "xii", FunctionSessionOrder<&CRovikClient::QuickMatch>, pManager);
	pRovik->RegisterFunction("hostSession", "xii", FunctionSessionOrder<&CRovikClient::HostSession>, pManager);
	pRovik->RegisterFunction("joinSession", "xx", FunctionJoinSession, pManager);
}

} // namespace Talvex3D
