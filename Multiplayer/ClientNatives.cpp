#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Network/NetSystem.h>

#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

#include <cstdint>
#include <string>

namespace Talvex3D::ScriptObjects
{

namespace
{

// Why the transport kicked a client: a script told it to go.
constexpr unsigned int DISCONNECT_BY_SCRIPT = 13;

// ip, ping and disconnect need the server's transport.
bool IsServer(const CNetMachine& Client)
{
	return Client.GetManager() != nullptr && Client.GetManager()->IsServer();
}

Result<std::string> GetIP(CNetMachine& Client)
{
	if (!IsServer(Client))
		return Fail("Must be used serverside");
	char szAddress[64];
	// An address without a text form reads as the empty text.
	if (!Client.GetAddress().ToString(szAddress, sizeof(szAddress)))
		szAddress[0] = '\0';
	return std::string(szAddress);
}

Result<int32_t> GetPing(const CNetMachine& Client)
{
	// The console has no connection; a client that has left no longer has its own (its peer
	// handle may serve a newcomer by now).
	if (!Client.IsConnected())
		return 0;
	if (!IsServer(Client))
		return Fail("Must be used serverside");
	CNetSystem* pNetSystem = Client.GetManager()->GetNetSystem();
	return pNetSystem != nullptr ? static_cast<int32_t>(pNetSystem->GetLastPing(Client.GetPeer())) : 0;
}

Result<void> Disconnect(CNetMachine& Client)
{
	if (!IsServer(Client))
		return Fail("Must be used serverside");
	if (const char* szWhy = WhyUnconnected(&Client, "Cannot disconnect the console"))
		return Fail("%s", szWhy);
	if (CNetSystem* pNetSystem = Client.GetManager()->GetNetSystem(); pNetSystem != nullptr)
		pNetSystem->Disconnect(Client.GetPeer(), DISCONNECT_BY_SCRIPT);
	return {};
}

Result<void> SetPlayer(CNetMachine& Client, CNetObject* pPlayer)
{
	if (const char* szWhy = WhyUnconnected(&Client, CONSOLE_HAS_NO_PLAYER))
		return Fail("%s", szWhy);
	Client.SetPlayer(pPlayer);
	return {};
}

Result<void> DespawnPlayer(CNetMachine& Client)
{
	if (const char* szWhy = WhyUnconnected(&Client, CONSOLE_HAS_NO_PLAYER))
		return Fail("%s", szWhy);
	Client.DespawnPlayer();
	return {};
}

} // namespace

ReflectedClass* RegisterClientClass(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager)
{
	ReflectedClass* pClass = pNamespace->NewClass("Client");
	BindProperty<&CNetMachine::GetIndex>(pClass, "index");
	BindProperty<&CNetMachine::GetName>(pClass, "name");
	BindProperty<&CNetMachine::GetGame>(pClass, "game");
	BindProperty<&CNetMachine::GetGameVersion>(pClass, "gameVersion");
	BindProperty<&CNetMachine::GetPlayer, &SetPlayer>(pClass, "player");
	BindProperty<&CNetMachine::IsAdministrator, &CNetMachine::SetAdministrator>(pClass, "administrator");
	BindProperty<&CNetMachine::IsConsole>(pClass, "console");
	BindProperty<&GetIP>(pClass, "ip");
	BindProperty<&GetPing>(pClass, "ping");
	BindMethod<&DespawnPlayer>(pClass, "despawnPlayer");
	BindMethod<&Disconnect>(pClass, "disconnect");
	DataNatives<CNetMachine, GetThisClient>::Register(pClass, pManager);
	return pClass;
}

} // namespace Talvex3D::ScriptObjects
