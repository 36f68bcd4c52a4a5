/*
 * Publishes the server's script API on the scripting's global namespace and in a child namespace
 * "server". Each hand-written native gets the CBaseServer as its user data and recovers it through
 * Server. messageClient and messageAllExcept share CheckMessage for the text and optional colour,
 * then hand the result to the server's chat. triggerNetworkEvent gathers its trailing values into
 * a CArgumentArray, writes them into one network-event packet and sends it to one client or to
 * everyone. The other entries are bound with BindMethod and BindProperty onto the server's
 * identity, its ban list, and small helpers that read settings or request a stop.
 */
#include <Server/Base/BaseServer.h>
#include <Server/Base/ServerNatives.h>
#include <Server/Services/ServerListing.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetworkHandlers.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

namespace Talvex3D
{

namespace
{

// Used as the fallback in CheckMessage and as the OptionalOrNull default of the bound "message",
// so every message path starts from the same colour.
constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00; // lime

// Undoes the cast of the pServer pointer that RegisterServerNatives passes when it registers each
// native.
CBaseServer* Server(void* pUser)
{
	return static_cast<CBaseServer*>(pUser);
}

// messageClient and messageAllExcept check the colour before the client, whose check has errors
// of its own; triggerNetworkEvent takes any number of values: hand-written.

// The text at argument 0 and the colour at argument iColour (lime when it is not given).
bool CheckMessage(CNativeState* pState, int iArgumentCount, int iColour, const char*& szText, size_t& iLength,
                  uint32_t& uiColour)
{
	// CheckString also fills iLength, so a text holding zero bytes is passed on at its full length
	// rather than cut at the first zero.
	szText = pState->CheckString(0, &iLength);
	if (szText == nullptr)
		return false;
	uiColour = DEFAULT_MESSAGE_COLOUR;
	unsigned int uiValue;
	// An omitted colour and an explicit null both keep the default; e.g. messageClient("hi", c)
	// has 2 arguments, and 2 is not above index 2, so the colour is never read.
	if (iArgumentCount > iColour && !pState->GetArgument(iColour)->IsNull())
	{
		if (!pState->CheckNumber(iColour, uiValue))
			return false;
		uiColour = uiValue;
	}
	return true;
}

// message(text, colour): chat to every client.
void Message(CBaseServer& Server, std::string_view strText, uint32_t uiColour)
{
	Server.GetChat().Send(nullptr, strText.data(), strText.size(), uiColour);
}

// messageClient(text, client, colour): chat to one client.
bool FunctionMessageClient(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szText;
	size_t iLength;
	uint32_t uiColour;
	CNetMachine* pClient = nullptr;
	// The || short-circuits, so the client at index 1 is only checked once the text and the colour
	// have passed. triggerNetworkEvent passes true here and documents null as allowed;
	// messageClient passes false.
	if (!CheckMessage(pState, iArgumentCount, 2, szText, iLength, uiColour) ||
	    !ScriptObjects::CheckConnectedClient(pState, 1, false, &pClient, ScriptObjects::CONSOLE_NOT_CONNECTED))
		return false;
	Server(pUser)->GetChat().Send(pClient, szText, iLength, uiColour);
	return true;
}

// messageAllExcept(text, client, colour): chat to every joined client but one.
bool FunctionMessageAllExcept(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szText;
	size_t iLength;
	uint32_t uiColour;
	CNetMachine* pClient = nullptr;
	// CheckClient is used here, not CheckConnectedClient, so this path has no console case.
	if (!CheckMessage(pState, iArgumentCount, 2, szText, iLength, uiColour) ||
	    !ScriptObjects::CheckClient(pState, 1, false, &pClient))
		return false;
	Server(pUser)->GetChat().SendExcept(pClient, szText, iLength, uiColour);
	return true;
}

// triggerNetworkEvent(name, client or null, ...): the event to one client or to every peer.
// False when the values cannot travel (functions, objects that are not elements).
bool FunctionTriggerNetworkEvent(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CNetMachine* pClient = nullptr;
	if (!ScriptObjects::CheckConnectedClient(pState, 1, true, &pClient, ScriptObjects::CONSOLE_NOT_CONNECTED))
		return false;
	// The capacity counts only the values after the name and the client, e.g. 5 arguments give 3;
	// the test keeps it at 0 when fewer than 3 arguments arrive.
	CArgumentArray Arguments(iArgumentCount > 2 ? static_cast<size_t>(iArgumentCount - 2) : 0);
	for (int i = 2; i < iArgumentCount; i++)
	{
		CArgument* pArgument = pState->GetArgument(i);
		pArgument->AddRef();
		Arguments.Push(pArgument);
	}
	Packet packet(PACKET_NETWORK_EVENT);
	// This is the script-visible failure: the native still returns true, so the call itself
	// succeeds and the script receives false.
	if (!CNetworkHandlers::WriteNetworkEvent(&packet, szName, Arguments))
	{
		pState->ReturnBoolean(false);
		return true;
	}
	// A null client is only possible here because of the true given to CheckConnectedClient above;
	// null sends to everyone through SendEveryonePacket.
	if (pClient != nullptr)
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_NETWORK_EVENTS);
	else
		Server(pUser)->SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_NETWORK_EVENTS);
	pState->ReturnBoolean(true);
	return true;
}

// Bound with a getter only, so the script can read the port but has nothing to set it with.
uint16_t Port(const CBaseServer& Server)
{
	return Server.GetSettings().m_usPort;
}

// GetMaxPlayers returns a size that is narrowed to int for the script.
int MaxClients(const CBaseServer& Server)
{
	return static_cast<int>(Server.GetMaxPlayers());
}

void Shutdown(CBaseServer& Server)
{
	Context::Log("Script requested server shutdown!");
	Server.GetFrame().GetStop().Request();
}

} // namespace

// Each binding keeps a raw pointer to Server, its identity or its ban list, so these objects must
// outlive any call made through the bindings.
void RegisterServerNatives(CBaseServer& Server)
{
	CBaseServer* pServer = &Server;
	ReflectedNamespace& Global = Server.GetScripts().GetResourceMgr()->GetScripting()->m_Global;
	BindMethod<&Message, OptionalOrNull<DEFAULT_MESSAGE_COLOUR>>(&Global, "message", pServer);
	// A signature string is given, yet CheckMessage and the client checks still test every
	// argument themselves.
	Global.RegisterFunction("messageClient", "sx|i", FunctionMessageClient, pServer);
	Global.RegisterFunction("messageAllExcept", "sx|i", FunctionMessageAllExcept, pServer);
	Server.GetScripts().GetHTTPMgr()->RegisterFunctions(&Global);
	Global.RegisterFunction("triggerNetworkEvent", "sx*", FunctionTriggerNetworkEvent, pServer);

	ReflectedNamespace* pNamespace = Global.AddNamespace("server");
	CServerIdentity* pIdentity = &Server.GetIdentity();
	CBanList* pBans = &Server.GetBanList();
	// The game id is bound straight to the field, without a getter or setter function.
	BindProperty<&CServerIdentity::m_iGameId>(pNamespace, "game", pIdentity);
	BindProperty<&CServerIdentity::GetName, &CServerIdentity::SetName>(pNamespace, "name", pIdentity);
	BindProperty<&CServerIdentity::GetGameMode, &CServerIdentity::SetGameMode>(pNamespace, "gameMode", pIdentity);
	BindProperty<&Port>(pNamespace, "port", pServer);
	BindProperty<&MaxClients>(pNamespace, "maxClients", pServer);
	BindMethod<&CServerIdentity::SetRule>(pNamespace, "setRule", pIdentity);
	BindMethod<&CServerIdentity::GetRule>(pNamespace, "getRule", pIdentity);
	// banIP's trailing parameter becomes 0 when the script leaves it out or passes null.
	BindMethod<&CBanList::Ban, OptionalOrNull<0u>>(pNamespace, "banIP", pBans);
	BindMethod<&CBanList::Unban>(pNamespace, "unbanIP", pBans);
	BindMethod<&CBanList::UnbanAll>(pNamespace, "unbanAllIPs", pBans);
	BindMethod<&CBanList::IsBanned>(pNamespace, "isIPBanned", pBans);
	BindMethod<&Shutdown>(pNamespace, "shutdown", pServer);
}

} // namespace Talvex3D
