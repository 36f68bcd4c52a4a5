#include <Server/Core/ServerConfiguration.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Core/SettingsTable.h>

#include <Engine/Config.h>
#include <Engine/Context.h>

#include <cstdio>
#include <string>
#include <strings.h>
#include <utility>

namespace Talvex3D
{

namespace
{

const char* const s_rgszSyncMethods[] = {"none", "interval", "replay", nullptr};
const char* const s_rgszSyncPriorities[] = {"immediate", "high", "medium", "low", nullptr};

using tKey = TSettingKey<CServerSettings>;

constexpr int64_t TEXT64 = CServerSettings::TEXT_LENGTH;
constexpr int64_t PORT_MAX = 65535;

using S = CServerSettings;

// In server.xml's reading order. Ports may be 0: the system then chooses one, and the log shows
// it. At most 127 players, whatever sets the value: slot 255 of the client table is the console's
// and the protocols count players in 7 bits. A row that gives more than the key, field, default
// and limits names its fields.
constexpr tKey s_rgKeys[] = {
    {"logpath", &S::m_strLogPath, "", 0, TEXT64},
    {"logtimestamp", &S::m_strLogTimestamp, "%d/%m/%Y - %X", 0, TEXT64},
    {.m_szKey = "bindip",
     .m_Field = &S::m_strBindIP,
     .m_szDefault = "",
     .m_iMax = TEXT64,
     .m_szRuntimeKey = "listen_ip"},
    {.m_szKey = "servername",
     .m_Field = &S::m_strServerName,
     .m_szDefault = "",
     .m_iMax = TEXT64,
     .m_szRuntimeKey = "server_name"},
    {.m_szKey = "gamemode",
     .m_Field = &S::m_strGameMode,
     .m_szDefault = "",
     .m_iMax = TEXT64,
     .m_szRuntimeKey = "gamemode_name"},
    {"serverlistingurl", &S::m_strListingURL, "", 0, TEXT64},
    {"serverbrowser", &S::m_bListed, "false"},
    {.m_szKey = "maxplayers",
     .m_Field = &S::m_uiMaxPlayers,
     .m_szDefault = "32",
     .m_iMin = 1,
     .m_iMax = 127,
     .m_szMessage = "The max players should not be set to anything more than 127!",
     .m_szZeroMessage = "The max players should at least be 1!",
     .m_szRuntimeKey = "max_players"},
    {"serverquery", &S::m_bQueryEnabled, "true"},
    {.m_szKey = "port",
     .m_Field = &S::m_usPort,
     .m_szDefault = "22000",
     .m_iMax = PORT_MAX,
     .m_szRuntimeKey = "listen_port"},
    {"httpport", &S::m_usHTTPPort, "22000", 0, PORT_MAX},
    {"httpurl", &S::m_strHTTPURL, ""},
    {.m_szKey = "rconport",
     .m_Field = &S::m_usRConPort,
     .m_szDefault = "23000",
     .m_iMax = PORT_MAX,
     .m_szRuntimeKey = "rcon_port"},
    {"httpserver", &S::m_bHTTPServerEnabled, "true"},
    // A switch at run time too: "true"/"1" and "false"/"0"; any other text leaves it as it is.
    {.m_szKey = "rcon", .m_Field = &S::m_bRConEnabled, .m_szDefault = "false", .m_szRuntimeKey = "rcon"},
    {"syncinterval", &S::m_usSyncInterval, "30", 0, PORT_MAX},
    {"waiteventtimeout", &S::m_iWaitEventTimeout, "5", INT32_MIN, INT32_MAX},
    {.m_szKey = "syncmethod",
     .m_Field = &S::m_iSyncMethod,
     .m_szDefault = "interval",
     .m_szMessage = "Invalid syncmethod specified, using interval!",
     .m_pszChoices = s_rgszSyncMethods},
    {.m_szKey = "syncpacketpriority",
     .m_Field = &S::m_eSyncPriority,
     .m_szDefault = "low",
     .m_szMessage = "Invalid syncpriority specified, using low!",
     .m_pszChoices = s_rgszSyncPriorities},
    {"syncpacketreliable", &S::m_bSyncReliable, "false"},
    {"syncpacketunsequenced", &S::m_bSyncUnsequenced, "false"},
    {"duplicatenames", &S::m_bDuplicateNames, "false"},
    // Seconds from an accepted handshake to the client's ready, resource downloads included.
    {"jointimeout", &S::m_iJoinTimeout, "120", 5, 3600},
    {"minclientversion", &S::m_strMinClientVersion, "1.0.0.0"},
    {"game", &S::m_strGame, "rovik:iii"},
    {"streamindistance", &S::m_fStreamInDistance, "100"},
    {"streamoutdistance", &S::m_fStreamOutDistance, "200"},
};

// A runtime key that is a setting: refused like the same value in server.xml, its name as the
// caller wrote it naming it in the messages.
const tKey* FindRuntimeKey(const char* szName)
{
	for (const tKey& Key : s_rgKeys)
	{
		if (Key.m_szRuntimeKey != nullptr && strcasecmp(Key.m_szRuntimeKey, szName) == 0)
			return &Key;
	}
	return nullptr;
}

bool SetRuntimeText(const char* szName, const char* szValue, void* pUser)
{
	const tKey* pKey = FindRuntimeKey(szName);
	return pKey != nullptr &&
	       static_cast<CServerSettings*>(pUser)->Set(pKey->m_szKey, szValue != nullptr ? szValue : "", szName);
}

bool SetRuntimeNumber(const char* szName, int iValue, void* pUser)
{
	const tKey* pKey = FindRuntimeKey(szName);
	return pKey != nullptr &&
	       static_cast<CServerSettings*>(pUser)->Set(pKey->m_szKey, std::to_string(iValue).c_str(), szName);
}

} // namespace

CServerSettings::CServerSettings()
{
	SettingsTable::SetDefaults<CServerSettings>(*this, s_rgKeys);
}

bool CServerSettings::Set(const char* szKey, const char* szText, const char* szOrigin)
{
	const tAssignment Assignment{szKey, szText, szOrigin};
	return SetTogether(&Assignment, 1);
}

bool CServerSettings::SetTogether(const tAssignment* pAssignments, size_t iCount)
{
	// Kept whole, so that a refusal anywhere leaves every key as it was.
	CServerSettings Previous = *this;
	for (size_t i = 0; i < iCount; i++)
	{
		const tAssignment& Assignment = pAssignments[i];
		const tKey* pKey = SettingsTable::FindKey<CServerSettings>(s_rgKeys, Assignment.m_szKey);
		if (pKey == nullptr || Assignment.m_szText == nullptr ||
		    !SettingsTable::SetKey(*this, *pKey, Assignment.m_szText,
		                           Assignment.m_szOrigin != nullptr ? Assignment.m_szOrigin : pKey->m_szKey))
		{
			*this = std::move(Previous);
			return false;
		}
	}
	if (!CheckRules())
	{
		*this = std::move(Previous);
		return false;
	}
	return true;
}

bool CServerSettings::Read(const CServerConfiguration& Config)
{
	return ReadKeys(Config) && CheckRules();
}

bool CServerSettings::ReadKeys(const CServerConfiguration& Config)
{
	for (const tKey& Key : s_rgKeys)
	{
		const char* szText = Config.GetStringValue(Key.m_szKey, nullptr);
		if (szText != nullptr && !SettingsTable::SetKey(*this, Key, szText, Key.m_szKey))
			return false;
	}
	return true;
}

bool CServerSettings::CheckRules() const
{
	// Port 0 lets the system choose, so two of them never clash.
	if (m_bRConEnabled && m_usRConPort != 0 && m_usRConPort == m_usHTTPPort)
	{
		Context::LogError("The rconport and httpport cannot match!");
		return false;
	}
	return true;
}

void CServerSettings::RegisterRuntimeKeys(CConfig& Config)
{
	for (const tKey& Key : s_rgKeys)
	{
		if (Key.m_szRuntimeKey == nullptr)
			continue;
		if (SettingsTable::IsWholeNumber(Key))
			Config.RegisterCallback(Key.m_szRuntimeKey, this, SetRuntimeNumber);
		else
			Config.RegisterCallback(Key.m_szRuntimeKey, this, SetRuntimeText);
	}
}

ePacketFlags CServerSettings::GetSyncFlags() const
{
	uint32_t uiFlags = PACKET_FLAG_NONE;
	if (m_bSyncReliable)
		uiFlags |= PACKET_FLAG_RELIABLE;
	if (m_bSyncUnsequenced)
		uiFlags |= PACKET_FLAG_UNSEQUENCED;
	return static_cast<ePacketFlags>(uiFlags);
}

void CServerSettings::GetMinClientVersion(int32_t (&rgiVersion)[4]) const
{
	int32_t rgiRead[4] = {1, 0, 0, 0};
	sscanf(m_strMinClientVersion.c_str(), "%d.%d.%d.%d", &rgiRead[0], &rgiRead[1], &rgiRead[2], &rgiRead[3]);
	for (size_t i = 0; i < 4; i++)
		rgiVersion[i] = rgiRead[i];
}

} // namespace Talvex3D
