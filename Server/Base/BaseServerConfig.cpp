#include <Server/Base/BaseServer.h>
#include <Server/Core/GameIds.h>
#include <Server/Core/NativeModules.h>
#include <Server/Core/ServerConfiguration.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/Scripting.h>

#include <string>
#include <vector>

namespace Talvex3D
{

namespace
{

bool DefineClasses(CScripting* pScripting)
{
	for (size_t i = 0; i < pScripting->GetVMCount(); i++)
	{
		if (!pScripting->GetVMAt(i)->DefineClasses())
		{
			Context::LogError("Unable to define all classes");
			return false;
		}
	}
	return true;
}

void ParseResources(const CServerConfiguration& Config, std::vector<std::string>& Names)
{
	for (const CElementChunk* pEntry : CServerConfiguration::GetEntries(Config.GetElement("resources"), "resource"))
	{
		const char* szName = CServerConfiguration::GetAttribute(pEntry, "src");
		if (szName == nullptr)
			continue;
		// The resource's "privileged" attribute is applied here once resources exist.
		Names.push_back(szName);
	}
}

void ParseCVars(const CServerConfiguration& Config, CVarSystem& CVars)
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
		else if (CVars.GetCount() >= UINT16_MAX && !CVars.Has(szName))
		{
			if (iRefused++ == 0)
				strFirstRefused = szName;
		}
		else
			CVars.Set(szName, szValue);
	}
	if (iRefused != 0)
		Context::LogError("%zu cvars refused, the first %s: there can be at most %u cvars!", iRefused,
		                  strFirstRefused.c_str(), unsigned(UINT16_MAX));
}

void ParseRules(const CServerConfiguration& Config, CServerIdentity& Identity)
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
			Identity.SetRule(szName, szValue);
	}
}

} // namespace

bool CBaseServer::ReadGameSettings(const CServerConfiguration&)
{
	return true;
}

bool CBaseServer::ParseConfig(const CServerConfiguration& Config)
{
	if (!m_Settings.ReadKeys(Config) || !ReadGameSettings(Config) || !m_Settings.CheckRules())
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
		if (szPassword != nullptr && !m_Identity.SetRConPassword(szPassword))
		{
			Context::LogError("Failed to set the rcon password!");
			m_Settings.Set("rcon", "false");
		}
	}
	// A failed hash is not reported: the server then has no password.
	m_Identity.SetPassword(Config.GetStringValue("password", ""));

	CResourceMgr* pResources = m_Scripts.GetResourceMgr();
	LoadNativeModules(Config.GetElement("modules"), pResources);
	if (!DefineClasses(pResources->GetScripting()))
		return false;
	pResources->RefreshResources(false);
	ParseResources(Config, m_ResourcesToStart);
	ParseCVars(Config, m_CVars);
	ParseRules(Config, m_Identity);

	m_Identity.m_iGameId = FindGameId(m_Settings.m_strGame.c_str());
	m_AcceptedGameIds.assign(1, m_Identity.m_iGameId);
	return true;
}

} // namespace Talvex3D
