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

bool FunctionClientGetIndex(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnNumber(static_cast<int>(pClient->GetIndex()));
	return true;
}

bool FunctionClientGetName(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnString(pClient->GetName());
	return true;
}

bool FunctionClientGetGame(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnNumber(static_cast<int>(pClient->GetGame()));
	return true;
}

bool FunctionClientGetGameVersion(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnNumber(static_cast<int>(pClient->GetGameVersion()));
	return true;
}

bool FunctionClientGetPlayer(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnObject(pClient->GetPlayer());
	return true;
}

bool FunctionClientSetPlayer(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	CNetObject* pPlayer = nullptr;
	if (pClient == nullptr || !CheckElement(pState, 0, true, &pPlayer))
		return false;
	pClient->SetPlayer(pPlayer);
	return true;
}

bool FunctionClientGetAdministrator(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnBoolean(pClient->IsAdministrator());
	return true;
}

bool FunctionClientSetAdministrator(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	bool bAdministrator;
	if (pClient == nullptr || !pState->CheckBoolean(0, bAdministrator))
		return false;
	pClient->SetAdministrator(bAdministrator);
	return true;
}

bool FunctionClientGetConsole(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pState->ReturnBoolean(pClient->IsConsole());
	return true;
}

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
	if (pClient->IsConsole())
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

bool FunctionClientDespawnPlayer(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	pClient->DespawnPlayer();
	return true;
}

bool FunctionClientDisconnect(CNativeState* pState, int, void* pUser)
{
	CNetMachine* pClient = GetThisClient(pState);
	if (pClient == nullptr)
		return false;
	if (!Manager(pUser)->IsServer())
		return pState->Error("Must be used serverside");
	if (pClient->IsConsole())
		return pState->Error("Cannot disconnect the console");
	if (CNetSystem* pNetSystem = Manager(pUser)->GetNetSystem(); pNetSystem != nullptr)
		pNetSystem->Disconnect(pClient->GetPeer(), DISCONNECT_BY_SCRIPT);
	return true;
}

} // namespace

ReflectedClass* RegisterClientClass(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager)
{
	ReflectedClass* pClass = pNamespace->NewClass("Client");
	pClass->AddProperty(pManager, "index", ARGUMENT_INTEGER, FunctionClientGetIndex, nullptr);
	pClass->AddProperty(pManager, "name", ARGUMENT_STRING, FunctionClientGetName, nullptr);
	pClass->AddProperty(pManager, "game", ARGUMENT_INTEGER, FunctionClientGetGame, nullptr);
	pClass->AddProperty(pManager, "gameVersion", ARGUMENT_INTEGER, FunctionClientGetGameVersion, nullptr);
	pClass->AddProperty(pManager, "player", ARGUMENT_OBJECT, FunctionClientGetPlayer, FunctionClientSetPlayer);
	pClass->AddProperty(pManager, "administrator", ARGUMENT_BOOLEAN, FunctionClientGetAdministrator,
	                    FunctionClientSetAdministrator);
	pClass->AddProperty(pManager, "console", ARGUMENT_BOOLEAN, FunctionClientGetConsole, nullptr);
	pClass->AddProperty(pManager, "ip", ARGUMENT_STRING, FunctionClientGetIP, nullptr);
	pClass->AddProperty(pManager, "ping", ARGUMENT_INTEGER, FunctionClientGetPing, nullptr);
	pClass->RegisterFunction("despawnPlayer", "t", FunctionClientDespawnPlayer, pManager);
	pClass->RegisterFunction("disconnect", "t", FunctionClientDisconnect, pManager);
	DataNatives<CNetMachine, GetThisClient>::Register(pClass, pManager);
	return pClass;
}

} // namespace Talvex3D::ScriptObjects
