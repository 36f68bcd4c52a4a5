#include <Server/Core/BaseServer.h>
#include <Server/Core/NativeModules.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/GameIds.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/StandardStream.h>
#include <Engine/TalvexReference.h>

#include <string>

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

bool CBaseServer::LoadConfig(const char* szPath)
{
	// A plain file in the working directory: the administrator's file, not one of the program's.
	Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(szPath, "rb"));
	if (pStream == nullptr)
	{
		Context::LogError("I can't start because server.xml doesn't exist...");
		return false;
	}
	CServerConfiguration Config;
	SetError("%s", "");
	if (!Config.Read(pStream))
	{
		Context::LogError("I can't start because server.xml failed to parse...");
		if (GetError()[0] != '\0')
			Context::LogError("%s", GetError());
		return false;
	}
	return ParseConfig(Config);
}

bool CBaseServer::ParseConfig(const CServerConfiguration& Config)
{
	if (!m_Settings.Read(Config))
		return false;
	if (m_pContext != nullptr)
	{
		m_pContext->GetFileLog().SetTimestampFormat(m_Settings.m_strLogTimestamp.c_str());
		// The start goes on without the file: the console still shows everything.
		if (!m_Settings.m_strLogPath.empty() && !m_pContext->OpenLogFile(m_Settings.m_strLogPath.c_str()))
			Context::LogError("Unable to open the log file %s/ServerLog.log!", m_Settings.m_strLogPath.c_str());
	}
	if (m_Settings.m_bRConEnabled)
	{
		// Absent leaves the password as it is; empty means none.
		const char* szPassword = Config.GetStringValue("rconpassword", nullptr);
		if (szPassword != nullptr && !SetPasswordHash(m_szRConPassword, szPassword))
		{
			Context::LogError("Failed to set the rcon password!");
			m_Settings.Set("rcon", "false");
		}
	}
	// A failed hash is not reported: the server then has no password.
	SetPassword(Config.GetStringValue("password", ""));

	ParseModules(Config);
	if (!DefineClasses())
		return false;
	m_pResourceMgr->RefreshResources(false);
	ParseResources(Config);
	ParseCVars(Config);
	ParseRules(Config);

	m_iGameId = FindGameId(m_Settings.m_strGame.c_str());
	m_AcceptedGameIds.assign(1, m_iGameId);
	return true;
}

void CBaseServer::ParseModules(const CServerConfiguration& Config)
{
	LoadNativeModules(Config.GetElement("modules"), m_pResourceMgr.get());
}

void CBaseServer::ParseResources(const CServerConfiguration& Config)
{
	for (const CElementChunk* pEntry : CServerConfiguration::GetEntries(Config.GetElement("resources"), "resource"))
	{
		const char* szName = CServerConfiguration::GetAttribute(pEntry, "src");
		if (szName == nullptr)
			continue;
		// The resource's "privileged" attribute is applied here once resources exist.
		m_ResourcesToStart.push_back(szName);
	}
}

void CBaseServer::ParseCVars(const CServerConfiguration& Config)
{
	// Refusals beyond the count are summed up in one line: a file of thousands would bury the log.
	std::string strFirstRefused;
	size_t iRefused = 0;
	for (const CElementChunk* pElement : Config.GetElements("cvar"))
	{
		const char* szName = CServerConfiguration::GetAttribute(pElement, "name");
		const char* szValue = CServerConfiguration::GetAttribute(pElement, "value");
		if (szName == nullptr)
			Context::LogError("CVar in config without name attribute!");
		else if (szValue == nullptr)
			Context::LogError("CVar %s in config without value attribute!", szName);
		// Clients get the cvars with a 16-bit count: one more would wrap it.
		else if (m_CVars.GetCount() >= UINT16_MAX && !m_CVars.Has(szName))
		{
			if (iRefused++ == 0)
				strFirstRefused = szName;
		}
		else
			m_CVars.Set(szName, szValue);
	}
	if (iRefused != 0)
		Context::LogError("%zu cvars refused, the first %s: there can be at most %u cvars!", iRefused,
		                  strFirstRefused.c_str(), unsigned(UINT16_MAX));
}

void CBaseServer::ParseRules(const CServerConfiguration& Config)
{
	for (const CElementChunk* pElement : Config.GetElements("rule"))
	{
		const char* szName = CServerConfiguration::GetAttribute(pElement, "name");
		const char* szValue = CServerConfiguration::GetAttribute(pElement, "value");
		if (szName == nullptr)
			Context::LogError("Rule in config without name attribute!");
		else if (szValue == nullptr)
			Context::LogError("Rule %s in config without value attribute!", szName);
		else
			SetRule(szName, szValue);
	}
}

namespace
{

// A runtime key that is a server setting: refused like the same value in server.xml.
template <const char* szSetting> bool SetSettingText(const char* szKey, const char* szValue, void* pUser)
{
	return ServerOf(pUser)->SetSetting(szSetting, TextOf(szValue), szKey);
}

template <const char* szSetting> bool SetSettingNumber(const char* szKey, int iValue, void* pUser)
{
	return ServerOf(pUser)->SetSetting(szSetting, std::to_string(iValue).c_str(), szKey);
}

constexpr char s_szServerName[] = "servername";
constexpr char s_szBindIP[] = "bindip";
constexpr char s_szPort[] = "port";
constexpr char s_szMaxPlayers[] = "maxplayers";
constexpr char s_szGameMode[] = "gamemode";
constexpr char s_szRCon[] = "rcon";
constexpr char s_szRConPort[] = "rconport";

} // namespace

// The runtime keys. Those that are server.xml keys too keep that key's limits and messages.
void CBaseServer::RegisterConfig()
{
	m_Config.RegisterCallback("server_name", this, SetSettingText<s_szServerName>);
	m_Config.RegisterCallback("listen_ip", this, SetSettingText<s_szBindIP>);
	m_Config.RegisterCallback("listen_port", this, SetSettingNumber<s_szPort>);
	m_Config.RegisterCallback("max_players", this, SetSettingNumber<s_szMaxPlayers>);
	m_Config.RegisterCallback("password", this, [](const char*, const char* szValue, void* pUser) {
		ServerOf(pUser)->SetPassword(szValue);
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
	m_Config.RegisterCallback("gamemode_name", this, SetSettingText<s_szGameMode>);
	m_Config.RegisterCallback("map_name", this, [](const char*, const char* szValue, void* pUser) {
		ServerOf(pUser)->m_Settings.SetMapName(TextOf(szValue));
		return true;
	});
	// A switch: "true"/"1" and "false"/"0"; any other text leaves it as it is.
	m_Config.RegisterCallback("rcon", this, SetSettingText<s_szRCon>);
	m_Config.RegisterCallback("rcon_port", this, SetSettingNumber<s_szRConPort>);
	m_Config.RegisterCallback("rcon_pass", this, [](const char*, const char* szValue, void* pUser) {
		SetPasswordHash(ServerOf(pUser)->m_szRConPassword, szValue);
		return true;
	});
}

} // namespace Talvex3D
