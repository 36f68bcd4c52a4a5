#include <Server/Core/RuntimeKeys.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>

#include <Engine/Config.h>

#include <string>

namespace Talvex3D
{

namespace
{

CServerSettings& SettingsOf(void* pUser)
{
	return *static_cast<CServerSettings*>(pUser);
}

CServerIdentity& IdentityOf(void* pUser)
{
	return *static_cast<CServerIdentity*>(pUser);
}

const char* TextOf(const char* szValue)
{
	return szValue != nullptr ? szValue : "";
}

// A runtime key that is a server setting: refused like the same value in server.xml.
template <const char* szSetting> bool SetSettingText(const char* szKey, const char* szValue, void* pUser)
{
	return SettingsOf(pUser).Set(szSetting, TextOf(szValue), szKey);
}

template <const char* szSetting> bool SetSettingNumber(const char* szKey, int iValue, void* pUser)
{
	return SettingsOf(pUser).Set(szSetting, std::to_string(iValue).c_str(), szKey);
}

constexpr char s_szServerName[] = "servername";
constexpr char s_szBindIP[] = "bindip";
constexpr char s_szPort[] = "port";
constexpr char s_szMaxPlayers[] = "maxplayers";
constexpr char s_szGameMode[] = "gamemode";
constexpr char s_szRCon[] = "rcon";
constexpr char s_szRConPort[] = "rconport";

} // namespace

void RegisterRuntimeKeys(CConfig& Config, CServerSettings& Settings, CServerIdentity& Identity)
{
	Config.RegisterCallback("server_name", &Settings, SetSettingText<s_szServerName>);
	Config.RegisterCallback("listen_ip", &Settings, SetSettingText<s_szBindIP>);
	Config.RegisterCallback("listen_port", &Settings, SetSettingNumber<s_szPort>);
	Config.RegisterCallback("max_players", &Settings, SetSettingNumber<s_szMaxPlayers>);
	Config.RegisterCallback("password", &Identity, [](const char*, const char* szValue, void* pUser) {
		IdentityOf(pUser).SetPassword(szValue);
		return true;
	});
	Config.RegisterCallback("owner", &Identity, [](const char*, const char* szValue, void* pUser) {
		IdentityOf(pUser).SetRule("Owner", TextOf(szValue));
		return true;
	});
	Config.RegisterCallback("website", &Identity, [](const char*, const char* szValue, void* pUser) {
		IdentityOf(pUser).SetRule("Website", TextOf(szValue));
		return true;
	});
	Config.RegisterCallback("gamemode_name", &Settings, SetSettingText<s_szGameMode>);
	Config.RegisterCallback("map_name", &Settings, [](const char*, const char* szValue, void* pUser) {
		SettingsOf(pUser).SetMapName(TextOf(szValue));
		return true;
	});
	// A switch: "true"/"1" and "false"/"0"; any other text leaves it as it is.
	Config.RegisterCallback("rcon", &Settings, SetSettingText<s_szRCon>);
	Config.RegisterCallback("rcon_port", &Settings, SetSettingNumber<s_szRConPort>);
	Config.RegisterCallback("rcon_pass", &Identity, [](const char*, const char* szValue, void* pUser) {
		IdentityOf(pUser).SetRConPassword(szValue);
		return true;
	});
}

} // namespace Talvex3D
