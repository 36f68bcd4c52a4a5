/*
 * Binds runtime configuration keys to the objects they change. The settings register their own
 * table keys first; then five callbacks each cast their user pointer back to the object registered
 * with them and pass the new value on.
 */
#include <Server/Core/RuntimeKeys.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>

#include <Engine/Config.h>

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

// A null value is passed on as empty text.
const char* TextOf(const char* szValue)
{
	return szValue != nullptr ? szValue : "";
}

} // namespace

void RegisterRuntimeKeys(CConfig& Config, CServerSettings& Settings, CServerIdentity& Identity)
{
	Settings.RegisterRuntimeKeys(Config);
	// Every callback returns true, so the registry takes each value; the password and rcon
	// password are handed on as given, null included.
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
	Config.RegisterCallback("map_name", &Settings, [](const char*, const char* szValue, void* pUser) {
		SettingsOf(pUser).SetMapName(TextOf(szValue));
		return true;
	});
	Config.RegisterCallback("rcon_pass", &Identity, [](const char*, const char* szValue, void* pUser) {
		IdentityOf(pUser).SetRConPassword(szValue);
		return true;
	});
}

} // namespace Talvex3D
