#include <Server/Game/GameServerNatives.h>
#include <Server/Game/RovikServer.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/VarSystem.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

namespace Talvex3D
{

namespace
{

CRovikServer* Server(void* pUser)
{
	return static_cast<CRovikServer*>(pUser);
}

// The settings record of a field: the server's or the game's.
template <typename> struct tSettingOf;
template <typename T> struct tSettingOf<T CServerSettings::*>
{
	using tValue = T;
	static const CServerSettings& Get(const CRovikServer& Server)
	{
		return Server.GetSettings();
	}
};
template <typename T> struct tSettingOf<T CGameSettings::*>
{
	using tValue = T;
	static const CGameSettings& Get(const CRovikServer& Server)
	{
		return Server.GetGameSettings();
	}
};
template <auto pField> using tSetting = typename tSettingOf<decltype(pField)>::tValue;

// The setting's current value, read from its settings record.
template <auto pField> const tSetting<pField>& GetSetting(const CRovikServer& Server)
{
	return tSettingOf<decltype(pField)>::Get(Server).*pField;
}

// A stream distance for the elements made from now on; elements that exist keep theirs. Written
// through the settings (the game's for the game's keys), like the same key of server.xml.
// An error of its own for a distance that is not finite.
template <const char* szKey, bool bGameKey> bool FunctionSetDistance(CNativeState* pState, int, void* pUser)
{
	float fDistance;
	if (!pState->CheckNumber(0, fDistance))
		return false;
	if (!std::isfinite(fDistance))
		return pState->Error("The distance must be a finite number");
	char szText[32];
	snprintf(szText, sizeof(szText), "%.9g", double(fDistance));
	if constexpr (bGameKey)
		Server(pUser)->SetGameSetting(szKey, szText);
	else
		Server(pUser)->SetSetting(szKey, szText);
	return true;
}

constexpr char s_szStreamIn[] = "streamindistance";
constexpr char s_szStreamOut[] = "streamoutdistance";
constexpr char s_szPickupStreamIn[] = "pickupstreamindistance";
constexpr char s_szPickupStreamOut[] = "pickupstreamoutdistance";

// The first three numbers of minclientversion (short enough to stay in the string's own buffer).
std::string GetMinClientVersion(const CRovikServer& Server)
{
	int32_t rgiVersion[4];
	Server.GetSettings().GetMinClientVersion(rgiVersion);
	char szText[48];
	snprintf(szText, sizeof(szText), "%u.%u.%u", unsigned(rgiVersion[0]), unsigned(rgiVersion[1]),
	         unsigned(rgiVersion[2]));
	return szText;
}

// setPassword(text): the empty text removes the password. When the new one cannot be hashed the
// old one stays in force, and the script is told.
bool FunctionSetPassword(CNativeState* pState, int, void* pUser)
{
	const char* szPassword = pState->CheckString(0);
	if (szPassword == nullptr)
		return false;
	if (!Server(pUser)->GetIdentity().SetPassword(szPassword))
		return pState->Error("Failed to change the server password.");
	pState->ReturnBoolean(true);
	return true;
}

// A setting read through the binding; only the distances are written, by hand.
template <auto pField>
void AddSetting(ReflectedNamespace* pNamespace, const char* szName, CRovikServer* pServer,
                ScriptHandler pfnSetter = nullptr)
{
	pNamespace->AddProperty(pServer, szName, NativeBinding::tValue<tSetting<pField>>::TYPE,
	                        NativeBinding::tNatives<&GetSetting<pField>, false>::Get, pfnSetter);
}

} // namespace

void RegisterGameServerNatives(ReflectedNamespace* pNamespace, CRovikServer* pServer)
{
	using S = CServerSettings;
	using G = CGameSettings;
	AddSetting<&S::m_bRConEnabled>(pNamespace, "rcon", pServer);
	AddSetting<&S::m_usRConPort>(pNamespace, "rconPort", pServer);
	AddSetting<&S::m_bListed>(pNamespace, "listed", pServer);
	AddSetting<&S::m_bHTTPServerEnabled>(pNamespace, "httpServer", pServer);
	AddSetting<&S::m_usHTTPPort>(pNamespace, "httpPort", pServer);
	AddSetting<&S::m_strHTTPURL>(pNamespace, "httpURL", pServer);
	BindProperty<&GetMinClientVersion>(pNamespace, "minClientVersion", pServer);
	AddSetting<&S::m_usSyncInterval>(pNamespace, "syncInterval", pServer);
	AddSetting<&S::m_iSyncMethod>(pNamespace, "syncMethod", pServer);
	AddSetting<&S::m_bDuplicateNames>(pNamespace, "duplicateNames", pServer);
	AddSetting<&S::m_fStreamInDistance>(pNamespace, "streamInDistance", pServer,
	                                    FunctionSetDistance<s_szStreamIn, false>);
	AddSetting<&S::m_fStreamOutDistance>(pNamespace, "streamOutDistance", pServer,
	                                     FunctionSetDistance<s_szStreamOut, false>);
	AddSetting<&G::m_fPickupStreamInDistance>(pNamespace, "pickupStreamInDistance", pServer,
	                                          FunctionSetDistance<s_szPickupStreamIn, true>);
	AddSetting<&G::m_fPickupStreamOutDistance>(pNamespace, "pickupStreamOutDistance", pServer,
	                                           FunctionSetDistance<s_szPickupStreamOut, true>);
	AddSetting<&S::m_strLogPath>(pNamespace, "logPath", pServer);
	AddSetting<&G::m_bSyncLocalEntities>(pNamespace, "syncLocalEntities", pServer);
	AddSetting<&S::m_strBindIP>(pNamespace, "bindIP", pServer);
	BindMethod<&CVarSystem::Get>(pNamespace, "getCVar", &pServer->GetCVars());
	pNamespace->RegisterFunction("setPassword", "s", FunctionSetPassword, pServer);
}

} // namespace Talvex3D
