#pragma once

#include <cstdint>
#include <string>

namespace Talvex3D
{

class CServerConfiguration;

// The game's settings: one field per server.xml key that only the game reads
// (GetGameSettings().m_bTimeSync). Each key is one row of the table in GameSettings.cpp, read as
// the server's own settings are (Server/Core/SettingsTable.h): write a value through Set, never
// straight into a field.
class CGameSettings
{
  public:
	CGameSettings();

	// Sets one key from its text; false, with the key's message logged, when it is refused (the
	// field keeps its value). szOrigin names the key in the generic messages.
	bool Set(const char* szKey, const char* szText, const char* szOrigin = nullptr);
	// Every key present in the document, in table order, then the defaults of the served game (IV
	// games: two-second minutes; the others have no native multiplayer); false at the first
	// refused key.
	bool Read(const CServerConfiguration& Config, int32_t iGameId);
	// Whether a number lies within the limits of a key that has fractional limits; when not, the
	// refusal as server.xml would log it (szText, or the value with %g, names it; pstrMessage may
	// be null).
	static bool CheckNumber(const char* szKey, double dValue, const char* szText, std::string* pstrMessage);

	bool m_bSyncLocalEntities;
	float m_fPickupStreamInDistance;
	float m_fPickupStreamOutDistance;
	bool m_bPlanes;
	bool m_bTrains;
	bool m_bStuntJumps;
	bool m_bUniqueStuntJumps;
	bool m_bGunShops;
	bool m_bToiletCamera;
	bool m_bNameTags;
	bool m_bTimeSync;
	bool m_bWeatherSync;
	bool m_bIVNativeMultiplayer;
	int32_t m_iIVGameMode;
	int32_t m_iIVEpisode;
	float m_fMinuteDuration;
};

} // namespace Talvex3D
