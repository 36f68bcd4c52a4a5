#include <Server/BaseServer.h>

#include <Engine/StringManager.h>

#include <cstdlib>

namespace Talvex3D
{

namespace
{

CBaseServer* ServerOf(void* pUser)
{
	return static_cast<CBaseServer*>(pUser);
}

const char* TextOf(const char* szValue)
{
	return szValue != nullptr ? szValue : "";
}

} // namespace

// The runtime keys. Each setter writes the server directly and accepts every value.
void CBaseServer::RegisterConfig()
{
	m_Config.RegisterCallback("server_name", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szServerName, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	m_Config.RegisterCallback("listen_ip", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szBindIP, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	m_Config.RegisterCallback("listen_port", this, [](const char*, int iValue, void* pUser) {
		ServerOf(pUser)->m_usPort = static_cast<uint16_t>(iValue);
		return true;
	});
	m_Config.RegisterCallback("max_players", this, [](const char*, int iValue, void* pUser) {
		ServerOf(pUser)->m_uiMaxPlayers = static_cast<size_t>(iValue);
		return true;
	});
	m_Config.RegisterCallback("password", this, [](const char*, const char* szValue, void* pUser) {
		SetPasswordHash(ServerOf(pUser)->m_szPassword, szValue);
		return true;
	});
	m_Config.RegisterCallback("owner", this, [](const char*, const char* szValue, void* pUser) {
		ServerOf(pUser)->SetRule("Owner", TextOf(szValue));
		return true;
	});
	m_Config.RegisterCallback("website", this, [](const char*, const char* szValue, void* pUser) {
		ServerOf(pUser)->SetRule("Website", TextOf(szValue));
		return true;
	});
	m_Config.RegisterCallback("gamemode_name", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szGameMode, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	m_Config.RegisterCallback("map_name", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szMapName, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	// A switch: "true"/"1" and "false"/"0"; any other text leaves it as it is.
	m_Config.RegisterCallback("rcon", this, [](const char*, const char* szValue, void* pUser) {
		StringManager::ToBoolean(szValue, &ServerOf(pUser)->m_bRConEnabled);
		return true;
	});
	m_Config.RegisterCallback("rcon_port", this, [](const char*, int iValue, void* pUser) {
		ServerOf(pUser)->m_usRConPort = static_cast<uint16_t>(iValue);
		return true;
	});
	m_Config.RegisterCallback("rcon_pass", this, [](const char*, const char* szValue, void* pUser) {
		SetPasswordHash(ServerOf(pUser)->m_szRConPassword, szValue);
		return true;
	});
}

} // namespace Talvex3D
