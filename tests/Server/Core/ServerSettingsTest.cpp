// Every settings key's default, limits, text length and runtime name, written out here so that a
// change to the table shows as a failure.

#include "../../Engine/LogCapture.h"

#include <Server/Core/RuntimeKeys.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>

#include <Engine/Config.h>

#include <gtest/gtest.h>

#include <string>

using namespace Talvex3D;

using S = CServerSettings;

TEST(SettingsTable, DefaultsOfEveryKey)
{
	const CServerSettings Settings;
	EXPECT_EQ(Settings.m_strLogPath, "");
	EXPECT_EQ(Settings.m_strLogTimestamp, "%d/%m/%Y - %X");
	EXPECT_EQ(Settings.m_strBindIP, "");
	EXPECT_EQ(Settings.m_strServerName, "");
	EXPECT_EQ(Settings.m_strGameMode, "");
	EXPECT_EQ(Settings.m_strListingURL, "");
	EXPECT_FALSE(Settings.m_bListed);
	EXPECT_EQ(Settings.m_uiMaxPlayers, 32u);
	EXPECT_TRUE(Settings.m_bQueryEnabled);
	// The HTTP port defaults to the same 22000 as the game port.
	EXPECT_EQ(Settings.m_usPort, 22000);
	EXPECT_EQ(Settings.m_usHTTPPort, 22000);
	EXPECT_EQ(Settings.m_strHTTPURL, "");
	EXPECT_EQ(Settings.m_usRConPort, 23000);
	EXPECT_TRUE(Settings.m_bHTTPServerEnabled);
	EXPECT_FALSE(Settings.m_bRConEnabled);
	EXPECT_EQ(Settings.m_usSyncInterval, 30);
	EXPECT_EQ(Settings.m_iWaitEventTimeout, 5);
	EXPECT_EQ(Settings.m_iSyncMethod, 1);
	EXPECT_EQ(Settings.m_eSyncPriority, PACKET_PRIORITY_LOW);
	EXPECT_FALSE(Settings.m_bSyncReliable);
	EXPECT_FALSE(Settings.m_bSyncUnsequenced);
	EXPECT_FALSE(Settings.m_bDuplicateNames);
	EXPECT_EQ(Settings.m_iJoinTimeout, 120);
	EXPECT_EQ(Settings.m_strMinClientVersion, "1.0.0.0");
	EXPECT_EQ(Settings.m_strGame, "rovik:iii");
	EXPECT_EQ(Settings.m_fStreamInDistance, 100.0f);
	EXPECT_EQ(Settings.m_fStreamOutDistance, 200.0f);
}

TEST(SettingsTable, LimitsOfEveryNumber)
{
	// A null m_szBelow marks a key whose out-of-range values are not probed. Only its extremes are
	// checked.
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
	// waiteventtimeout spans the whole 32-bit signed range, so its out-of-range probes are one
	// past each end.
	const tCase Cases[] = {
	    {"maxplayers", "1", "127", "0", "128", "The max players should not be set to anything more than 127!"},
	    {"port", "0", "65535", "-1", "65536", "The port should be between 0 and 65535, not 65536!"},
	    {"httpport", "0", "65535", "-1", "65536", "The httpport should be between 0 and 65535, not 65536!"},
	    {"rconport", "0", "65535", "-1", "65536", "The rconport should be between 0 and 65535, not 65536!"},
	    {"syncinterval", "0", "65535", "-1", "65536", "The syncinterval should be between 0 and 65535, not 65536!"},
	    {"waiteventtimeout", "-2147483648", "2147483647", "-2147483649", "2147483648",
	     "The waiteventtimeout should be between -2147483648 and 2147483647, not 2147483648!"},
	    {"jointimeout", "5", "3600", "4", "3601", "The jointimeout should be between 5 and 3600, not 3601!"},
	    {"streamindistance", "-1e30", "1e30", nullptr, nullptr, nullptr},
	    {"streamoutdistance", "-1e30", "1e30", nullptr, nullptr, nullptr},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szKey);
		CServerSettings Settings;
		// Every case gets a fresh settings object and its own log capture, so earlier cases cannot
		// leak messages.
		Testing::CLogCapture Capture;
		// Both limits are inclusive, so the lowest and highest values must be accepted.
		EXPECT_TRUE(Settings.Set(Case.m_szKey, Case.m_szLowest));
		EXPECT_TRUE(Settings.Set(Case.m_szKey, Case.m_szHighest));
		if (Case.m_szBelow == nullptr)
			continue;
		EXPECT_FALSE(Settings.Set(Case.m_szKey, Case.m_szBelow));
		// This discards the message of the rejected low value, so the next Take holds only the
		// message for the high one.
		Capture.Take();
		EXPECT_FALSE(Settings.Set(Case.m_szKey, Case.m_szAbove));
		EXPECT_NE(Capture.Take().find(Case.m_szMessage), std::string::npos);
	}
}

TEST(SettingsTable, LengthsOfEveryText)
{
	// Each settings key is paired with a pointer to the member that stores it, so one loop checks
	// every text field.
	const std::pair<const char*, std::string S::*> Cases[] = {
	    {"logpath", &S::m_strLogPath},   {"logtimestamp", &S::m_strLogTimestamp},
	    {"bindip", &S::m_strBindIP},     {"servername", &S::m_strServerName},
	    {"gamemode", &S::m_strGameMode}, {"serverlistingurl", &S::m_strListingURL},
	    {"httpurl", &S::m_strHTTPURL},   {"minclientversion", &S::m_strMinClientVersion},
	    {"game", &S::m_strGame},
	};
	const std::string strLong(300, 'x');
	for (const auto& [szKey, pField] : Cases)
	{
		SCOPED_TRACE(szKey);
		CServerSettings Settings;
		// An overlong text is still accepted. It is cut, not refused.
		ASSERT_TRUE(Settings.Set(szKey, strLong.c_str()));
		// The names, addresses and paths keep 63 characters; the rest keep all.
		const bool bShort =
		    pField != &S::m_strHTTPURL && pField != &S::m_strMinClientVersion && pField != &S::m_strGame;
		// For example, servername keeps 63 of the 300 'x' characters, while httpurl keeps all 300.
		EXPECT_EQ((Settings.*pField).size(), bShort ? 63u : 300u);
	}
}

TEST(SettingsTable, RuntimeNamesOfTheSettings)
{
	CServerSettings Settings;
	CServerIdentity Identity(Settings);
	CConfig Config;
	RegisterRuntimeKeys(Config, Settings, Identity);
	// Twelve runtime names are registered, apart from the settings-file names that Set uses.
	EXPECT_EQ(Config.GetCount(), 12u);

	// A whole-number key takes a decimal number without spaces around it; the others their text.
	EXPECT_TRUE(Config.Apply("server_name", " a "));
	EXPECT_EQ(Settings.m_strServerName, " a ");
	EXPECT_TRUE(Config.Apply("listen_ip", "127.0.0.2"));
	EXPECT_EQ(Settings.m_strBindIP, "127.0.0.2");
	EXPECT_TRUE(Config.Apply("gamemode_name", "race"));
	EXPECT_EQ(Settings.m_strGameMode, "race");
	EXPECT_TRUE(Config.Apply("rcon", "1"));
	EXPECT_TRUE(Settings.m_bRConEnabled);
	// rcon accepts "yes" as well as "1" for true.
	EXPECT_TRUE(Config.Apply("rcon", "yes"));
	EXPECT_TRUE(Settings.m_bRConEnabled);
	// A leading plus sign is allowed on a whole-number key.
	EXPECT_TRUE(Config.Apply("listen_port", "+22001"));
	EXPECT_EQ(Settings.m_usPort, 22001);
	EXPECT_TRUE(Config.Apply("max_players", "7"));
	EXPECT_EQ(Settings.m_uiMaxPlayers, 7u);
	EXPECT_TRUE(Config.Apply("rcon_port", "23005"));
	EXPECT_EQ(Settings.m_usRConPort, 23005);
	for (const char* szKey : {"listen_port", "max_players", "rcon_port"})
	{
		SCOPED_TRACE(szKey);
		// A trailing space makes whole-number values fail, and the checks after the loop show the
		// previous values stay unchanged.
		EXPECT_FALSE(Config.Apply(szKey, "9 "));
	}
	EXPECT_EQ(Settings.m_usPort, 22001);
	EXPECT_EQ(Settings.m_uiMaxPlayers, 7u);
	EXPECT_EQ(Settings.m_usRConPort, 23005);

	// The messages name the key as the caller wrote it.
	Testing::CLogCapture Capture;
	// The mixed-case name reaches the rcon_port range check, so runtime names match regardless of
	// case. The value 70000 fails because it is above 65535.
	EXPECT_FALSE(Config.Apply("Rcon_Port", "70000"));
	EXPECT_NE(Capture.Take().find("The Rcon_Port should be between 0 and 65535, not 70000!"), std::string::npos);
	// Settings-file names are not runtime names, so Apply refuses them.
	for (const char* szKey : {"port", "maxplayers", "servername", "httpport", "syncinterval"})
	{
		SCOPED_TRACE(szKey);
		EXPECT_FALSE(Config.Apply(szKey, "1"));
	}
}
