#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Network/NetSystem.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D::ScriptObjects
{

namespace
{

// Why the transport kicked a client: a script told it to go.
constexpr unsigned int DISCONNECT_BY_SCRIPT = 13;

CNetObjectMgr* Manager(void* pUser)
{
	return static_cast<CNetObjectMgr*>(pUser);
}

// ip, ping and disconnect need the server's transport, and the two orders refuse the console and
// a client that has left.
bool FunctionClientGetIP(CNativeState* pState, int, void* pUser)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	if (!Manager(pUser)->IsServer())
		return pState->Error("Must be used serverside");
	char szAddress[64];
	// An address without a text form reads as the empty text.
	if (!pClient->GetAddress().ToString(szAddress, sizeof(szAddress)))
		szAddress[0] = '\0';
	pState->ReturnString(szAddress);
	return true;
}

bool FunctionClientGetPing(CNativeState* pState, int, void* pUser)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	// The console has no connection; a client that has left no longer has its own (its peer
	// handle may serve a newcomer by now).
	if (!pClient->IsConnected())
	{
		pState->ReturnNumber(0);
		return true;
	}
	if (!Manager(pUser)->IsServer())
		return pState->Error("Must be used serverside");
	CNetSystem* pNetSystem = Manager(pUser)->GetNetSystem();
	pState->ReturnNumber(pNetSystem != nullptr ? static_cast<int>(pNetSystem->GetLastPing(pClient->GetPeer())) : 0);
	return true;
}

bool FunctionClientDisconnect(CNativeState* pState, int, void* pUser)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	if (!Manager(pUser)->IsServer())
		return pState->Error("Must be used serverside");
	if (!RefuseUnconnected(pState, pClient, "Cannot disconnect the console"))
		return false;
	if (CNetSystem* pNetSystem = Manager(pUser)->GetNetSystem(); pNetSystem != nullptr)
		pNetSystem->Disconnect(pClient->GetPeer(), DISCONNECT_BY_SCRIPT);
	return true;
}

bool FunctionClientSetPlayer(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	CNetObject* pPlayer = nullptr;
	if (pClient == nullptr || !CheckElement(pState, 0, true, &pPlayer) ||
	    !RefuseUnconnected(pState, pClient, CONSOLE_HAS_NO_PLAYER))
		return false;
	pClient->SetPlayer(pPlayer);
	return true;
}

bool FunctionClientDespawnPlayer(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr || !RefuseUnconnected(pState, pClient, CONSOLE_HAS_NO_PLAYER))
		return false;
	pClient->DespawnPlayer();
	return true;
}

} // namespace

ReflectedClass* RegisterClientClass(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager)
{
	ReflectedClass* pClass = pNamespace->NewClass("Client");
	BindProperty<&CNetMachine::GetIndex>(pClass, "index");
	BindProperty<&CNetMachine::GetName>(pClass, "name");
	BindProperty<&CNetMachine::GetGame>(pClass, "game");
	BindProperty<&CNetMachine::GetGameVersion>(pClass, "gameVersion");
	pClass->AddProperty(pManager, "player", ARGUMENT_OBJECT,
	                    NativeBinding::tNatives<&CNetMachine::GetPlayer, true>::Get, FunctionClientSetPlayer);
	BindProperty<&CNetMachine::IsAdministrator, &CNetMachine::SetAdministrator>(pClass, "administrator");
	BindProperty<&CNetMachine::IsConsole>(pClass, "console");
	pClass->AddProperty(pManager, "ip", ARGUMENT_STRING, FunctionClientGetIP, nullptr);
	pClass->AddProperty(pManager, "ping", ARGUMENT_INTEGER, FunctionClientGetPing, nullptr);
	pClass->RegisterFunction("despawnPlayer", "t", FunctionClientDespawnPlayer, pManager);
	pClass->RegisterFunction("disconnect", "t", FunctionClientDisconnect, pManager);
	DataNatives<CNetMachine, GetThisClient>::Register(pClass, pManager);
	return pClass;
}

} // namespace Talvex3D::ScriptObjects
