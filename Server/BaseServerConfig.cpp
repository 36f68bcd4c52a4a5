/*
 * Loads the server's XML configuration into CBaseServer fields and installs the keys that can be
 * changed while it runs. LoadConfig opens the file, reads it into a CServerConfiguration and
 * passes it to ParseConfig. ParseConfig first sets up the file log, then reads each key with a
 * default, rejects a bad player count and matching rcon and HTTP ports, and only then defines
 * script classes, refreshes resources and reads the resource list, cvars, rules and game.
 * RegisterConfig gives m_Config one callback per runtime key; each callback reaches the server
 * through the pUser pointer that ServerOf casts back.
 */
#include <Server/BaseServer.h>
#include <Server/GameIds.h>
#include <Server/ServerConfiguration.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/StandardStream.h>
#include <Engine/StringManager.h>
#include <Engine/TalvexReference.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace Talvex3D
{

namespace
{

// Recovers the this that RegisterConfig passes with every callback.
CBaseServer* ServerOf(void* pUser)
{
	return static_cast<CBaseServer*>(pUser);
}

// Turns a cleared value into empty text, so _strlcpy and SetRule are never handed null.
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
		// The message names server.xml whatever path was given in szPath.
		Context::LogError("I can't start because server.xml doesn't exist...");
		return false;
	}
	CServerConfiguration Config;
	// Clears the error text before the read, so after a failed parse a stale message is never
	// printed; an empty text prints nothing.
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

// The match ignores case, so "Replay" gives 2; any other text logs an error and falls back to 1,
// the same value as the default text "interval".
static int32_t ReadSyncMethod(const char* szText)
{
	if (strcasecmp(szText, "none") == 0)
		return 0;
	if (strcasecmp(szText, "interval") == 0)
		return 1;
	if (strcasecmp(szText, "replay") == 0)
		return 2;
	Context::LogError("Invalid syncmethod specified, using interval!");
	return 1;
}

static ePacketPriority ReadSyncPriority(const char* szText)
{
	// The index becomes the priority: "medium" matches at index 2 and is cast to ePacketPriority
	// 2. An unknown text falls back to low, which is also the default text.
	static const char* const s_rgszPriorities[] = {"immediate", "high", "medium", "low"};
	for (uint32_t i = 0; i < 4; i++)
	{
		if (strcasecmp(szText, s_rgszPriorities[i]) == 0)
			return static_cast<ePacketPriority>(i);
	}
	Context::LogError("Invalid syncpriority specified, using low!");
	return PACKET_PRIORITY_LOW;
}

bool CBaseServer::ParseConfig(const CServerConfiguration& Config)
{
	// The log path is read and the file opened before any check below, so the errors those checks
	// log can reach the file as well.
	_strlcpy(m_szLogPath, Config.GetStringValue("logpath", ""), TEXT_FIELD_SIZE);
	if (m_pContext != nullptr)
	{
		m_pContext->GetFileLog().SetTimestampFormat(Config.GetStringValue("logtimestamp", "%d/%m/%Y - %X"));
		// The result of OpenLogFile is not checked; the start goes on whether or not the file
		// opened.
		if (m_szLogPath[0] != '\0')
			m_pContext->OpenLogFile(m_szLogPath);
	}
	_strlcpy(m_szBindIP, Config.GetStringValue("bindip", ""), TEXT_FIELD_SIZE);
	_strlcpy(m_szServerName, Config.GetStringValue("servername", ""), TEXT_FIELD_SIZE);
	_strlcpy(m_szGameMode, Config.GetStringValue("gamemode", ""), TEXT_FIELD_SIZE);
	// Empty means the announcer's built-in listing host.
	_strlcpy(m_szListingURL, Config.GetStringValue("serverlistingurl", ""), TEXT_FIELD_SIZE);
	m_bListed = Config.GetBoolValue("serverbrowser", false);

	// Zero and out-of-range values get different messages; a negative count such as -5 gets the
	// "more than 127" message.
	int32_t iMaxPlayers = Config.GetInt32Value("maxplayers", 32);
	if (iMaxPlayers == 0)
	{
		Context::LogError("The max players should at least be 1!");
		return false;
	}
	if (iMaxPlayers < 0 || iMaxPlayers > 127)
	{
		Context::LogError("The max players should not be set to anything more than 127!");
		return false;
	}
	m_uiMaxPlayers = static_cast<size_t>(iMaxPlayers);

	m_bQueryEnabled = Config.GetBoolValue("serverquery", true);
	// Narrowing keeps the low 16 bits, so a value outside 0 to 65535 wraps, e.g. 70000 becomes
	// 4464.
	m_usPort = static_cast<uint16_t>(Config.GetInt32Value("port", 22000));
	// The HTTP port defaults to the same 22000 as the game port.
	m_usHTTPPort = static_cast<uint16_t>(Config.GetInt32Value("httpport", 22000));
	m_strHTTPURL = Config.GetStringValue("httpurl", "");
	m_usRConPort = static_cast<uint16_t>(Config.GetInt32Value("rconport", 23000));
	m_bHTTPServerEnabled = Config.GetBoolValue("httpserver", true);
	m_bRConEnabled = Config.GetBoolValue("rcon", false);
	if (m_bRConEnabled)
	{
		// Checked only while rcon is on; the defaults 22000 and 23000 pass it.
		if (m_usRConPort == m_usHTTPPort)
		{
			Context::LogError("The rconport and httpport cannot match!");
			return false;
		}
		// Absent leaves the password as it is; empty means none.
		const char* szPassword = Config.GetStringValue("rconpassword", nullptr);
		// A hash that fails turns rcon off but does not stop the start.
		if (szPassword != nullptr && !SetPasswordHash(m_szRConPassword, szPassword))
		{
			Context::LogError("Failed to set the rcon password!");
			m_bRConEnabled = false;
		}
	}
	m_usSyncInterval = static_cast<uint16_t>(Config.GetInt32Value("syncinterval", 30));
	m_iWaitEventTimeout = Config.GetInt32Value("waiteventtimeout", 5);
	m_iSyncMethod = ReadSyncMethod(Config.GetStringValue("syncmethod", "interval"));
	m_eSyncPriority = ReadSyncPriority(Config.GetStringValue("syncpacketpriority", "low"));
	// Each switch adds its flag; with both off the flags stay PACKET_FLAG_NONE.
	uint32_t uiSyncFlags = PACKET_FLAG_NONE;
	if (Config.GetBoolValue("syncpacketreliable", false))
		uiSyncFlags |= PACKET_FLAG_RELIABLE;
	if (Config.GetBoolValue("syncpacketunsequenced", false))
		uiSyncFlags |= PACKET_FLAG_UNSEQUENCED;
	m_eSyncFlags = static_cast<ePacketFlags>(uiSyncFlags);
	m_bDuplicateNames = Config.GetBoolValue("duplicatenames", false);
	// Numbers that are not there keep the default 1.0.0.0.
	int32_t rgiVersion[4] = {1, 0, 0, 0};
	// sscanf stops at the first part that does not match, so "2.5" fills only the first two
	// numbers and gives 2.5.0.0.
	sscanf(Config.GetStringValue("minclientversion", "1.0.0.0"), "%d.%d.%d.%d", &rgiVersion[0], &rgiVersion[1],
	       &rgiVersion[2], &rgiVersion[3]);
	for (size_t i = 0; i < 4; i++)
		m_rgiMinClientVersion[i] = rgiVersion[i];
	// A failed hash is not reported: the server then has no password.
	SetPasswordHash(m_szPassword, Config.GetStringValue("password", ""));

	// Modules come before classes, and a DefineClasses failure ends the parse before resources are
	// refreshed or listed.
	ParseModules(Config);
	if (!DefineClasses())
		return false;
	// Resources are refreshed before the list is read, but ParseResources only queues their names
	// in m_ResourcesToStart.
	m_pResourceMgr->RefreshResources(false);
	ParseResources(Config);
	ParseCVars(Config);
	ParseRules(Config);

	m_strGame = Config.GetStringValue("game", "rovik:iii");
	m_iGameId = FindGameId(m_strGame.c_str());
	// The accepted list is reset to exactly this one id, so parsing a second time does not add to
	// it.
	m_AcceptedGameIds.assign(1, m_iGameId);

	m_fStreamInDistance = Config.GetFloatValue("streamindistance", 100.0f);
	m_fStreamOutDistance = Config.GetFloatValue("streamoutdistance", 200.0f);
	return true;
}

// The warning appears only when the configuration has a modules element; without one nothing is
// logged.
void CBaseServer::ParseModules(const CServerConfiguration& Config)
{
	// Native modules need the module interfaces, which this build does not have yet: say so
	// rather than pretend they were loaded.
	if (Config.GetElement("modules") != nullptr)
		Context::LogWarn("Native modules are not supported by this build; the modules element is ignored");
}

// Entries without src are skipped without a message; the rest are queued in file order, and a
// repeated name is queued again.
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

// A cvar missing its name or its value is logged and skipped, and the loop goes on with the next
// one.
void CBaseServer::ParseCVars(const CServerConfiguration& Config)
{
	for (const CElementChunk* pElement : Config.GetElements("cvar"))
	{
		const char* szName = CServerConfiguration::GetAttribute(pElement, "name");
		const char* szValue = CServerConfiguration::GetAttribute(pElement, "value");
		if (szName == nullptr)
			Context::LogError("CVar in config without name attribute!");
		else if (szValue == nullptr)
			Context::LogError("CVar %s in config without value attribute!", szName);
		else
			m_CVars.Set(szName, szValue);
	}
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

// The runtime keys. Each setter writes the server directly and accepts every value.
void CBaseServer::RegisterConfig()
{
	// The lambdas capture nothing; the server arrives as pUser, which is the this given when each
	// one is registered.
	m_Config.RegisterCallback("server_name", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szServerName, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	m_Config.RegisterCallback("listen_ip", this, [](const char*, const char* szValue, void* pUser) {
		_strlcpy(ServerOf(pUser)->m_szBindIP, TextOf(szValue), TEXT_FIELD_SIZE);
		return true;
	});
	// Integer keys are narrowed to 16 bits, as ParseConfig narrows the port.
	m_Config.RegisterCallback("listen_port", this, [](const char*, int iValue, void* pUser) {
		ServerOf(pUser)->m_usPort = static_cast<uint16_t>(iValue);
		return true;
	});
	m_Config.RegisterCallback("max_players", this, [](const char*, int iValue, void* pUser) {
		// This goes through SetMaxPlayers, so the 1 to 127 check in ParseConfig is not applied on
		// this path.
		ServerOf(pUser)->SetMaxPlayers(iValue);
		return true;
	});
	// Unlike the text keys, szValue reaches SetPasswordHash without TextOf, and its result is
	// ignored.
	m_Config.RegisterCallback("password", this, [](const char*, const char* szValue, void* pUser) {
		SetPasswordHash(ServerOf(pUser)->m_szPassword, szValue);
		return true;
	});
	m_Config.RegisterCallback("owner", this, [](const char*, const char* szValue, void* pUser) {
		// Owner and website are stored as the rules "Owner" and "Website".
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
