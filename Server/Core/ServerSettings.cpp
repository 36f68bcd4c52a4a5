#include <Server/Core/GameIds.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Core/ServerSettings.h>

#include <Engine/Config.h>
#include <Engine/Context.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <type_traits>
#include <utility>
#include <variant>

namespace Talvex3D
{

namespace
{

using tField = std::variant<std::string CServerSettings::*, bool CServerSettings::*, size_t CServerSettings::*,
                            uint16_t CServerSettings::*, int32_t CServerSettings::*, float CServerSettings::*,
                            ePacketPriority CServerSettings::*>;

const char* const s_rgszSyncMethods[] = {"none", "interval", "replay", nullptr};
const char* const s_rgszSyncPriorities[] = {"immediate", "high", "medium", "low", nullptr};

// One key and everything about it. Whole numbers keep [m_iMin, m_iMax]; texts keep at most m_iMax
// characters (0: any length). m_szMessage replaces the generic refusal: for a choice it is the
// message of an unknown name, which falls back to the default; for a real it is printf-style with
// one %s, the refused text, and the real then keeps [m_dMin, m_dMax]. m_szZeroMessage, when set,
// is the message of a 0 outside the limits.
struct tKey
{
	const char* m_szKey;
	tField m_Field;
	const char* m_szDefault;
	int64_t m_iMin = 0;
	int64_t m_iMax = 0;
	const char* m_szMessage = nullptr;
	const char* m_szZeroMessage = nullptr;
	const char* const* m_pszChoices = nullptr;
	double m_dMin = 0;
	double m_dMax = 0;
	// The value for the IV games when server.xml does not give one (null: m_szDefault).
	const char* m_szIVDefault = nullptr;
	// The value for the other games whatever server.xml says (null: as read), for what only the IV
	// games have.
	const char* m_szOtherGames = nullptr;
	// The key's name in the engine's runtime configuration (null: none). A whole number takes the
	// registry's number; any other key its text.
	const char* m_szRuntimeKey = nullptr;
};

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
    // The game's keys.
    {"synclocalentities", &S::m_bSyncLocalEntities, "false"},
    {"pickupstreamindistance", &S::m_fPickupStreamInDistance, "50"},
    {"pickupstreamoutdistance", &S::m_fPickupStreamOutDistance, "100"},
    {"planes", &S::m_bPlanes, "false"},
    {"trains", &S::m_bTrains, "false"},
    {"stuntjumps", &S::m_bStuntJumps, "false"},
    {"uniquestuntjumps", &S::m_bUniqueStuntJumps, "false"},
    {"gunshops", &S::m_bGunShops, "false"},
    {"toiletcamera", &S::m_bToiletCamera, "false"},
    {"nametags", &S::m_bNameTags, "true"},
    {"timesync", &S::m_bTimeSync, "true"},
    {"weathersync", &S::m_bWeatherSync, "true"},
    // Read only for the IV games; the others have none.
    {.m_szKey = "iv_nativemultiplayer",
     .m_Field = &S::m_bIVNativeMultiplayer,
     .m_szDefault = "true",
     .m_szOtherGames = "false"},
    {"iv_gamemode", &S::m_iIVGameMode, "8", INT32_MIN, INT32_MAX},
    {"iv_episode", &S::m_iIVEpisode, "-1", INT32_MIN, INT32_MAX},
    // The clock divides by the minute's duration, and clients are told it in whole milliseconds
    // in 32 bits.
    {.m_szKey = "minuteduration",
     .m_Field = &S::m_fMinuteDuration,
     .m_szDefault = "1",
     .m_szMessage = "The minuteduration must be from 0.001 to 4294967.295 seconds, not %s!",
     .m_dMin = 0.001,
     .m_dMax = 4294967.295,
     .m_szIVDefault = "2"},
};

const tKey* FindKey(const char* szKey)
{
	for (const tKey& Key : s_rgKeys)
	{
		if (strcasecmp(Key.m_szKey, szKey) == 0)
			return &Key;
	}
	return nullptr;
}

// A whole number: an integer field that is no choice.
bool IsWholeNumber(const tKey& Key)
{
	return Key.m_pszChoices == nullptr &&
	       std::visit(
	           [](auto pField) {
		           using T = std::remove_reference_t<decltype(std::declval<CServerSettings&>().*pField)>;
		           return std::is_integral_v<T> && !std::is_same_v<T, bool>;
	           },
	           Key.m_Field);
}

// Leading and trailing white space of an element's text is no part of a number.
std::string Trimmed(const char* szText)
{
	std::string strText = szText;
	const char* szSpace = " \t\r\n";
	size_t iFirst = strText.find_first_not_of(szSpace);
	if (iFirst == std::string::npos)
		return std::string();
	return strText.substr(iFirst, strText.find_last_not_of(szSpace) - iFirst + 1);
}

bool ReadInteger(const std::string& strText, int64_t& iValue, bool& bTooLarge)
{
	if (strText.empty())
		return false;
	char* szEnd = nullptr;
	errno = 0;
	long long llValue = strtoll(strText.c_str(), &szEnd, 10);
	if (*szEnd != '\0')
		return false;
	bTooLarge = errno == ERANGE;
	iValue = llValue;
	return true;
}

bool ReadFloat(const std::string& strText, float& fValue)
{
	if (strText.empty())
		return false;
	char* szEnd = nullptr;
	float fRead = strtof(strText.c_str(), &szEnd);
	if (*szEnd != '\0' || !std::isfinite(fRead))
		return false;
	fValue = fRead;
	return true;
}

// Refuses with the key's own message, or the generic one.
bool Refuse(const tKey& Key, const char* szOrigin, const char* szText, bool bNumber, int64_t iValue)
{
	if (bNumber && iValue == 0 && Key.m_szZeroMessage != nullptr)
		Context::LogError("%s", Key.m_szZeroMessage);
	else if (bNumber && Key.m_szMessage != nullptr)
		Context::LogError("%s", Key.m_szMessage);
	else if (bNumber)
		Context::LogError("The %s should be between %lld and %lld, not %s!", szOrigin, (long long)Key.m_iMin,
		                  (long long)Key.m_iMax, szText);
	else
		Context::LogError("The %s should be a number, not '%s'!", szOrigin, szText);
	return false;
}

template <typename T>
bool SetInteger(CServerSettings& Settings, T CServerSettings::*pField, const tKey& Key, const char* szText,
                const char* szOrigin)
{
	std::string strText = Trimmed(szText);
	int64_t iValue = 0;
	bool bTooLarge = false;
	if (!ReadInteger(strText, iValue, bTooLarge))
		return Refuse(Key, szOrigin, szText, false, 0);
	if (bTooLarge || iValue < Key.m_iMin || iValue > Key.m_iMax)
		return Refuse(Key, szOrigin, strText.c_str(), true, bTooLarge ? 1 : iValue);
	Settings.*pField = static_cast<T>(iValue);
	return true;
}

// A choice: the index of the name (letter case ignored); an unknown name logs the key's message
// and takes the default.
template <typename T>
bool SetChoice(CServerSettings& Settings, T CServerSettings::*pField, const tKey& Key, const char* szText)
{
	const char* szName = szText;
	for (int iPass = 0; iPass < 2; iPass++)
	{
		for (int i = 0; Key.m_pszChoices[i] != nullptr; i++)
		{
			if (strcasecmp(Key.m_pszChoices[i], szName) == 0)
			{
				Settings.*pField = static_cast<T>(i);
				return true;
			}
		}
		Context::LogError("%s", Key.m_szMessage);
		szName = Key.m_szDefault;
	}
	return true;
}

// Whether a real lies within its key's limits; when not, the refusal (szText, or the value with
// %g, names it; pstrMessage may be null).
bool CheckReal(const tKey& Key, double dValue, const char* szText, std::string* pstrMessage)
{
	if (Key.m_szMessage == nullptr || (dValue >= Key.m_dMin && dValue <= Key.m_dMax))
		return true;
	char szValue[32];
	if (szText == nullptr)
	{
		snprintf(szValue, sizeof(szValue), "%g", dValue);
		szText = szValue;
	}
	if (pstrMessage == nullptr)
		return false;
	char szMessage[256];
	snprintf(szMessage, sizeof(szMessage), Key.m_szMessage, szText);
	*pstrMessage = szMessage;
	return false;
}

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

bool SetKey(CServerSettings& Settings, const tKey& Key, const char* szText, const char* szOrigin)
{
	return std::visit(
	    [&](auto pField) -> bool {
		    using T = std::remove_reference_t<decltype(Settings.*pField)>;
		    if constexpr (std::is_same_v<T, std::string>)
		    {
			    std::string strText = szText;
			    if (Key.m_iMax > 0 && strText.size() > size_t(Key.m_iMax))
				    strText.resize(size_t(Key.m_iMax));
			    Settings.*pField = std::move(strText);
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, bool>)
		    {
			    // Any other text keeps the value.
			    if (strcmp(szText, "true") == 0 || strcmp(szText, "1") == 0)
				    Settings.*pField = true;
			    else if (strcmp(szText, "false") == 0 || strcmp(szText, "0") == 0)
				    Settings.*pField = false;
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, float>)
		    {
			    float fValue;
			    if (!ReadFloat(Trimmed(szText), fValue))
				    return Refuse(Key, szOrigin, szText, false, 0);
			    std::string strMessage;
			    if (!CheckReal(Key, fValue, Trimmed(szText).c_str(), &strMessage))
			    {
				    Context::LogError("%s", strMessage.c_str());
				    return false;
			    }
			    Settings.*pField = fValue;
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, ePacketPriority>)
			    return SetChoice(Settings, pField, Key, szText);
		    else
		    {
			    if (Key.m_pszChoices != nullptr)
				    return SetChoice(Settings, pField, Key, szText);
			    return SetInteger(Settings, pField, Key, szText, szOrigin);
		    }
	    },
	    Key.m_Field);
}

} // namespace

CServerSettings::CServerSettings()
{
	for (const tKey& Key : s_rgKeys)
		SetKey(*this, Key, Key.m_szDefault, Key.m_szKey);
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
		const tKey* pKey = FindKey(Assignment.m_szKey);
		if (pKey == nullptr || Assignment.m_szText == nullptr ||
		    !SetKey(*this, *pKey, Assignment.m_szText,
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
	for (const tKey& Key : s_rgKeys)
	{
		const char* szText = Config.GetStringValue(Key.m_szKey, nullptr);
		if (szText != nullptr && !SetKey(*this, Key, szText, Key.m_szKey))
			return false;
	}
	// The game is known once its key is read: the keys whose defaults depend on it follow it.
	const bool bIVGame = IsIVGame(FindGameId(m_strGame.c_str()));
	for (const tKey& Key : s_rgKeys)
	{
		if (!bIVGame && Key.m_szOtherGames != nullptr)
			SetKey(*this, Key, Key.m_szOtherGames, Key.m_szKey);
		else if (bIVGame && Key.m_szIVDefault != nullptr && Config.GetElement(Key.m_szKey) == nullptr)
			SetKey(*this, Key, Key.m_szIVDefault, Key.m_szKey);
	}
	return CheckRules();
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

bool CServerSettings::CheckNumber(const char* szKey, double dValue, const char* szText, std::string* pstrMessage)
{
	const tKey* pKey = FindKey(szKey);
	return pKey == nullptr || !std::holds_alternative<float CServerSettings::*>(pKey->m_Field) ||
	       CheckReal(*pKey, dValue, szText, pstrMessage);
}

void CServerSettings::RegisterRuntimeKeys(CConfig& Config)
{
	for (const tKey& Key : s_rgKeys)
	{
		if (Key.m_szRuntimeKey == nullptr)
			continue;
		if (IsWholeNumber(Key))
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
