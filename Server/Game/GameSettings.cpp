/*
 * Defines the game's settings as a table of server.xml keys, each with its field, default and
 * limits, and runs the generic SettingsTable code over it. The constructor fills every field from
 * its default, and Set changes one key by name. Read first takes the keys the configuration holds,
 * then applies the overrides that depend on the game. CheckNumber tests a number against a key's
 * limits from the same table.
 */
#include <Server/Core/GameIds.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Core/SettingsTable.h>
#include <Server/Game/GameSettings.h>

#include <cstdint>

namespace Talvex3D
{

namespace
{

using tKey = TSettingKey<CGameSettings>;
using S = CGameSettings;

// In server.xml's reading order, after the server's own keys.
constexpr tKey s_rgKeys[] = {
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

} // namespace

CGameSettings::CGameSettings()
{
	SettingsTable::SetDefaults<CGameSettings>(*this, s_rgKeys);
}

bool CGameSettings::Set(const char* szKey, const char* szText, const char* szOrigin)
{
	const tKey* pKey = SettingsTable::FindKey<CGameSettings>(s_rgKeys, szKey);
	// An unknown key or null text is refused before anything is parsed. Without an origin, the
	// key's own name labels the messages.
	return pKey != nullptr && szText != nullptr &&
	       SettingsTable::SetKey(*this, *pKey, szText, szOrigin != nullptr ? szOrigin : pKey->m_szKey);
}

bool CGameSettings::Read(const CServerConfiguration& Config, int32_t iGameId)
{
	for (const tKey& Key : s_rgKeys)
	{
		const char* szText = Config.GetStringValue(Key.m_szKey, nullptr);
		// A key absent from the document keeps the value it had. The first key that is refused
		// stops the read at once, and the keys before it stay applied.
		if (szText != nullptr && !SettingsTable::SetKey(*this, Key, szText, Key.m_szKey))
			return false;
	}
	// The keys whose defaults depend on the game follow it.
	const bool bIVGame = IsIVGame(iGameId);
	for (const tKey& Key : s_rgKeys)
	{
		// For a game other than IV, m_szOtherGames is forced whatever the document said, so
		// iv_nativemultiplayer ends false there. For an IV game, m_szIVDefault applies only when
		// the document has no such element, so minuteduration becomes 2 unless server.xml gives
		// it.
		if (!bIVGame && Key.m_szOtherGames != nullptr)
			SettingsTable::SetKey(*this, Key, Key.m_szOtherGames, Key.m_szKey);
		else if (bIVGame && Key.m_szIVDefault != nullptr && Config.GetElement(Key.m_szKey) == nullptr)
			SettingsTable::SetKey(*this, Key, Key.m_szIVDefault, Key.m_szKey);
	}
	return true;
}

bool CGameSettings::CheckNumber(const char* szKey, double dValue, const char* szText, std::string* pstrMessage)
{
	return SettingsTable::CheckNumber<CGameSettings>(s_rgKeys, szKey, dValue, szText, pstrMessage);
}

} // namespace Talvex3D
