#include <Server/Game/GameServerNatives.h>
#include <Server/Game/RovikServer.h>

#include <Engine/NativeBinding.h>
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
template <const char* szKey, bool bGameKey> Result<void> SetDistance(CRovikServer& Server, float fDistance)
{
	if (!std::isfinite(fDistance))
		return Fail("The distance must be a finite number");
	char szText[32];
	snprintf(szText, sizeof(szText), "%.9g", double(fDistance));
	if constexpr (bGameKey)
		Server.SetGameSetting(szKey, szText);
	else
		Server.SetSetting(szKey, szText);
	return {};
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
Result<bool> SetPassword(CRovikServer& Server, const char* szPassword)
{
	if (!Server.GetIdentity().SetPassword(szPassword))
		return Fail("Failed to change the server password.");
	return true;
}

// A setting read through the binding; only the distances are written, through SetDistance.
template <auto pField, auto pfnSet = nullptr>
void AddSetting(ReflectedNamespace* pNamespace, const char* szName, CRovikServer* pServer)
{
	BindProperty<&GetSetting<pField>, pfnSet>(pNamespace, szName, pServer);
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
	AddSetting<&S::m_fStreamInDistance, &SetDistance<s_szStreamIn, false>>(pNamespace, "streamInDistance", pServer);
	AddSetting<&S::m_fStreamOutDistance, &SetDistance<s_szStreamOut, false>>(pNamespace, "streamOutDistance", pServer);
	AddSetting<&G::m_fPickupStreamInDistance, &SetDistance<s_szPickupStreamIn, true>>(
	    pNamespace, "pickupStreamInDistance", pServer);
	AddSetting<&G::m_fPickupStreamOutDistance, &SetDistance<s_szPickupStreamOut, true>>(
	    pNamespace, "pickupStreamOutDistance", pServer);
	AddSetting<&S::m_strLogPath>(pNamespace, "logPath", pServer);
	AddSetting<&G::m_bSyncLocalEntities>(pNamespace, "syncLocalEntities", pServer);
	AddSetting<&S::m_strBindIP>(pNamespace, "bindIP", pServer);
	BindMethod<&CVarSystem::Get>(pNamespace, "getCVar", &pServer->GetCVars());
	BindMethod<&SetPassword>(pNamespace, "setPassword", pServer);
}

} // namespace Talvex3D
