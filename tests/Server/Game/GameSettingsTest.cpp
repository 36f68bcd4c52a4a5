// Every key of the game's settings: its default and its limits, written out here so that a change
// to the table shows as a failure.

#include "../../Engine/LogCapture.h"

#include <Server/Game/GameSettings.h>

#include <gtest/gtest.h>

#include <string>

using namespace Talvex3D;

TEST(GameSettingsTable, DefaultsOfEveryKey)
{
	const CGameSettings Settings;
	EXPECT_FALSE(Settings.m_bSyncLocalEntities);
	EXPECT_EQ(Settings.m_fPickupStreamInDistance, 50.0f);
	EXPECT_EQ(Settings.m_fPickupStreamOutDistance, 100.0f);
	EXPECT_FALSE(Settings.m_bPlanes);
	EXPECT_FALSE(Settings.m_bTrains);
	EXPECT_FALSE(Settings.m_bStuntJumps);
	EXPECT_FALSE(Settings.m_bUniqueStuntJumps);
	EXPECT_FALSE(Settings.m_bGunShops);
	EXPECT_FALSE(Settings.m_bToiletCamera);
	EXPECT_TRUE(Settings.m_bNameTags);
	EXPECT_TRUE(Settings.m_bTimeSync);
	EXPECT_TRUE(Settings.m_bWeatherSync);
	EXPECT_TRUE(Settings.m_bIVNativeMultiplayer);
	EXPECT_EQ(Settings.m_iIVGameMode, 8);
	EXPECT_EQ(Settings.m_iIVEpisode, -1);
	EXPECT_EQ(Settings.m_fMinuteDuration, 1.0f);
}

TEST(GameSettingsTable, LimitsOfEveryNumber)
{
	struct tCase
	{
		const char* m_szKey;
		const char* m_szLowest;
		const char* m_szHighest;
		// Just outside the limits, and the message of the one above.
		const char* m_szBelow;
		const char* m_szAbove;
		const char* m_szMessage;
	};
	const tCase Cases[] = {
	    {"iv_gamemode", "-2147483648", "2147483647", "-2147483649", "2147483648",
	     "The iv_gamemode should be between -2147483648 and 2147483647, not 2147483648!"},
	    {"iv_episode", "-2147483648", "2147483647", "-2147483649", "2147483648",
	     "The iv_episode should be between -2147483648 and 2147483647, not 2147483648!"},
	    // Read as a float: 4294967.295 itself rounds to 4294967.5.
	    {"minuteduration", "0.001", "4294967", "0.0009", "4294967.295",
	     "The minuteduration must be from 0.001 to 4294967.295 seconds, not 4294967.295!"},
	    {"pickupstreamindistance", "-1e30", "1e30", nullptr, nullptr, nullptr},
	    {"pickupstreamoutdistance", "-1e30", "1e30", nullptr, nullptr, nullptr},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szKey);
		CGameSettings Settings;
		Testing::CLogCapture Capture;
		EXPECT_TRUE(Settings.Set(Case.m_szKey, Case.m_szLowest));
		EXPECT_TRUE(Settings.Set(Case.m_szKey, Case.m_szHighest));
		if (Case.m_szBelow == nullptr)
			continue;
		EXPECT_FALSE(Settings.Set(Case.m_szKey, Case.m_szBelow));
		Capture.Take();
		EXPECT_FALSE(Settings.Set(Case.m_szKey, Case.m_szAbove));
		EXPECT_NE(Capture.Take().find(Case.m_szMessage), std::string::npos);
	}
	// The fractional limits hold for the world clock's own checks too.
	std::string strMessage;
	EXPECT_TRUE(CGameSettings::CheckNumber("minuteduration", 0.001, nullptr, &strMessage));
	EXPECT_FALSE(CGameSettings::CheckNumber("minuteduration", 0.0, nullptr, &strMessage));
	EXPECT_EQ(strMessage, "The minuteduration must be from 0.001 to 4294967.295 seconds, not 0!");
	EXPECT_TRUE(CGameSettings::CheckNumber("pickupstreamindistance", -5.0, nullptr, nullptr));
	// The server's keys are not the game's.
	EXPECT_FALSE(CGameSettings().Set("maxplayers", "5"));
}
