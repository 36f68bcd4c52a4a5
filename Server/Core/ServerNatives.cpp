/*
 * Script natives of the server: chat messages, network events, the "server" namespace's
 * properties, and functions for rules, IP bans and shutdown. Each native gets the CBaseServer as
 * its user pointer and reads its arguments through the native state. It returns false when an
 * argument check fails and gives its result through a Return call. RegisterServerNatives binds the
 * natives to the global namespace of the resource manager's scripting and adds the HTTP manager's
 * functions there as well.
 */
#include <Server/Core/BaseServer.h>
#include <Server/Core/ServerNatives.h>
#include <Server/Services/ServerListing.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetworkHandlers.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

namespace Talvex3D
{

namespace
{

// CheckMessage uses this whenever the colour argument is missing or null.
constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00; // lime

// Every native is registered with the server as its user pointer in RegisterServerNatives; the
// cast relies on those registrations alone.
CBaseServer* Server(void* pUser)
{
	return static_cast<CBaseServer*>(pUser);
}

// The text at argument 0 and the colour at argument iColour (lime when it is not given).
bool CheckMessage(CNativeState* pState, int iArgumentCount, int iColour, const char*& szText, size_t& iLength,
                  uint32_t& uiColour)
{
	// The length comes back with the text and is passed to the chat send alongside it.
	szText = pState->CheckString(0, &iLength);
	if (szText == nullptr)
		return false;
	uiColour = DEFAULT_MESSAGE_COLOUR;
	unsigned int uiValue;
	// iColour is the colour's argument index. For message("hi") the count is 1, which is not above
	// 1, so the colour stays at the default. A null colour keeps the default too.
	if (iArgumentCount > iColour && !pState->GetArgument(iColour)->IsNull())
	{
		// A colour that is present but is not a number fails the whole call, and nothing is sent.
		if (!pState->CheckNumber(iColour, uiValue))
			return false;
		uiColour = uiValue;
	}
	return true;
}

// message(text, colour): chat to every client.
bool FunctionMessage(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szText;
	size_t iLength;
	uint32_t uiColour;
	if (!CheckMessage(pState, iArgumentCount, 1, szText, iLength, uiColour))
		return false;
	Server(pUser)->GetChat().Send(nullptr, szText, iLength, uiColour);
	return true;
}

// messageClient(text, client, colour): chat to one client.
bool FunctionMessageClient(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szText;
	size_t iLength;
	uint32_t uiColour;
	// This call passes false where triggerNetworkEvent, whose client may be null, passes true.
	CNetMachine* pClient = nullptr;
	// The text and colour are checked before the client, so a bad text fails the call before the
	// client is looked at.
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
	// This uses CheckClient without the console option that messageClient passes to
	// CheckConnectedClient.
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
	// Only the arguments after the name and the client travel. With 5 arguments, indices 2 to 4
	// are pushed (3 values). With 2 or fewer, the ternary keeps the size at 0 rather than
	// negative.
	CArgumentArray Arguments(iArgumentCount > 2 ? static_cast<size_t>(iArgumentCount - 2) : 0);
	for (int i = 2; i < iArgumentCount; i++)
	{
		CArgument* pArgument = pState->GetArgument(i);
		pArgument->AddRef();
		Arguments.Push(pArgument);
	}
	Packet packet(PACKET_NETWORK_EVENT);
	// A value that cannot be written is not a script error: nothing is sent, and the script sees
	// false.
	if (!CNetworkHandlers::WriteNetworkEvent(&packet, szName, Arguments))
	{
		pState->ReturnBoolean(false);
		return true;
	}
	// The null client, accepted by the check above, means every peer gets the event. Both paths
	// use the same low priority, reliable flag and network-event channel.
	if (pClient != nullptr)
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_NETWORK_EVENTS);
	else
		Server(pUser)->SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_NETWORK_EVENTS);
	pState->ReturnBoolean(true);
	return true;
}

bool FunctionServerGetGame(CNativeState* pState, int, void* pUser)
{
	// This is -1 when no game is served.
	pState->ReturnNumber(static_cast<int>(Server(pUser)->GetIdentity().m_iGameId));
	return true;
}

bool FunctionServerGetName(CNativeState* pState, int, void* pUser)
{
	// The getters read the settings directly, while the setters go through the identity, which
	// stores through the settings table and then tells every identity listener.
	pState->ReturnString(Server(pUser)->GetSettings().m_strServerName.c_str());
	return true;
}

bool FunctionServerSetName(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	Server(pUser)->GetIdentity().SetName(szName);
	return true;
}

bool FunctionServerGetGameMode(CNativeState* pState, int, void* pUser)
{
	pState->ReturnString(Server(pUser)->GetSettings().m_strGameMode.c_str());
	return true;
}

bool FunctionServerSetGameMode(CNativeState* pState, int, void* pUser)
{
	const char* szGameMode = pState->CheckString(0);
	if (szGameMode == nullptr)
		return false;
	Server(pUser)->GetIdentity().SetGameMode(szGameMode);
	return true;
}

bool FunctionServerGetPort(CNativeState* pState, int, void* pUser)
{
	// The configured port; 0 when the settings let the system choose one.
	pState->ReturnNumber(static_cast<int>(Server(pUser)->GetSettings().m_usPort));
	return true;
}

bool FunctionServerGetMaxClients(CNativeState* pState, int, void* pUser)
{
	pState->ReturnNumber(static_cast<int>(Server(pUser)->GetMaxPlayers()));
	return true;
}

// setRule(name, value)
bool FunctionServerSetRule(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	const char* szValue = pState->CheckString(1);
	if (szValue == nullptr)
		return false;
	// A rule with that exact, case-sensitive name gets the new value; otherwise the rule is
	// appended, and the list keeps insertion order.
	Server(pUser)->GetIdentity().SetRule(szName, szValue);
	return true;
}

// getRule(name): the value, or null.
bool FunctionServerGetRule(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	// A missing rule becomes a script null, so a rule set to the empty text still reads back as a
	// string.
	const char* szValue = Server(pUser)->GetIdentity().GetRule(szName);
	if (szValue != nullptr)
		pState->ReturnString(szValue);
	else
		pState->ReturnNull();
	return true;
}

// banIP(address, milliseconds): without a duration (or with 0) the ban never expires.
bool FunctionServerBanIP(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szAddress = pState->CheckString(0);
	if (szAddress == nullptr)
		return false;
	unsigned int uiDuration = 0;
	// The duration is optional: a missing or null argument leaves 0, and a present non-number
	// fails the call before anything is banned.
	if (iArgumentCount > 1 && !pState->GetArgument(1)->IsNull() && !pState->CheckNumber(1, uiDuration))
		return false;
	Server(pUser)->GetBanList().Ban(szAddress, uiDuration);
	return true;
}

// unbanIP(address): true when the address was banned.
bool FunctionServerUnbanIP(CNativeState* pState, int, void* pUser)
{
	const char* szAddress = pState->CheckString(0);
	if (szAddress == nullptr)
		return false;
	// The script learns whether the address was banned before this call.
	pState->ReturnBoolean(Server(pUser)->GetBanList().Unban(szAddress));
	return true;
}

bool FunctionServerUnbanAllIPs(CNativeState*, int, void* pUser)
{
	Server(pUser)->GetBanList().UnbanAll();
	return true;
}

bool FunctionServerIsIPBanned(CNativeState* pState, int, void* pUser)
{
	const char* szAddress = pState->CheckString(0);
	if (szAddress == nullptr)
		return false;
	pState->ReturnBoolean(Server(pUser)->GetBanList().IsBanned(szAddress));
	return true;
}

bool FunctionServerShutdown(CNativeState*, int, void* pUser)
{
	Context::Log("Script requested server shutdown!");
	// This only raises the frame's stop request, and the native returns straight away.
	Server(pUser)->GetFrame().GetStop().Request();
	return true;
}

} // namespace

void RegisterServerNatives(CBaseServer& Server)
{
	CBaseServer* pServer = &Server;
	// Every native below gets pServer, which Server() casts back.
	ReflectedNamespace& Global = Server.GetScripts().GetResourceMgr()->GetScripting()->m_Global;
	Global.RegisterFunction("message", "s|i", FunctionMessage, pServer);
	Global.RegisterFunction("messageClient", "sx|i", FunctionMessageClient, pServer);
	Global.RegisterFunction("messageAllExcept", "sx|i", FunctionMessageAllExcept, pServer);
	// The HTTP functions go into the same global namespace, between the chat natives and
	// triggerNetworkEvent.
	Server.GetScripts().GetHTTPMgr()->RegisterFunctions(&Global);
	Global.RegisterFunction("triggerNetworkEvent", "sx*", FunctionTriggerNetworkEvent, pServer);

	// The properties with a null setter (game, port, maxClients) can be read but have no setter.
	ReflectedNamespace* pNamespace = Global.AddNamespace("server");
	pNamespace->AddProperty(pServer, "game", ARGUMENT_INTEGER, FunctionServerGetGame, nullptr);
	pNamespace->AddProperty(pServer, "name", ARGUMENT_STRING, FunctionServerGetName, FunctionServerSetName);
	pNamespace->AddProperty(pServer, "gameMode", ARGUMENT_STRING, FunctionServerGetGameMode, FunctionServerSetGameMode);
	pNamespace->AddProperty(pServer, "port", ARGUMENT_INTEGER, FunctionServerGetPort, nullptr);
	pNamespace->AddProperty(pServer, "maxClients", ARGUMENT_INTEGER, FunctionServerGetMaxClients, nullptr);
	pNamespace->RegisterFunction("setRule", "ss", FunctionServerSetRule, pServer);
	pNamespace->RegisterFunction("getRule", "s", FunctionServerGetRule, pServer);
	pNamespace->RegisterFunction("banIP", "s|i", FunctionServerBanIP, pServer);
	pNamespace->RegisterFunction("unbanIP", "s", FunctionServerUnbanIP, pServer);
	pNamespace->RegisterFunction("unbanAllIPs", "", FunctionServerUnbanAllIPs, pServer);
	pNamespace->RegisterFunction("isIPBanned", "s", FunctionServerIsIPBanned, pServer);
	pNamespace->RegisterFunction("shutdown", "", FunctionServerShutdown, pServer);
}

} // namespace Talvex3D
