// server.xml as the server reads it: keys, defaults, checks and their messages.

#include "../../Engine/LogCapture.h"

#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/GameData.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Talvex3D;

namespace
{

// Builds a fresh server on a context with the game data mounted, and feeds it a server.xml made of
// the keys a case gives, keeping only the messages of that parse.
class ServerConfigTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		// One JavaScript machine per thread: the old server goes before a new one is made.
		m_pServer.reset();
		// SetUp runs again inside several tests; each call hands the context a new file system
		// with the game data mounted before the server is built on it.
		auto pFileSystem = std::make_unique<CFileSystem>();
		MountGameData(pFileSystem.get());
		m_Context.SetFileSystem(std::move(pFileSystem));
		m_pServer = std::make_unique<CRovikServer>(&m_Context);
	}

	// Parses the document's keys inside <server>; the log lines are kept in m_strLog.
	bool Parse(const std::string& strKeys)
	{
		// The keys become the children of a <server> root.
		std::string strDocument = "<server>" + strKeys + "</server>";
		Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strDocument.size(), true, true));
		pStream->Write(strDocument.data(), strDocument.size());
		// Rewinds after writing, so Read starts at the document's first byte.
		pStream->Seek(0, 0);
		CServerConfiguration Config;
		// A document that cannot be read counts as a failure of the test, not as a refused
		// configuration, so Parse returns false with a message of its own.
		if (!Config.Read(pStream))
		{
			ADD_FAILURE() << "not a document: " << strDocument;
			return false;
		}
		// The capture spans only ParseConfig, and each Parse overwrites m_strLog, so Logged sees
		// just the last parse's messages.
		Testing::CLogCapture Capture;
		bool bResult = m_pServer->ParseConfig(Config);
		m_strLog = Capture.Take();
		return bResult;
	}

	std::vector<int32_t> MinClientVersion() const
	{
		int32_t rgiVersion[4];
		m_pServer->GetSettings().GetMinClientVersion(rgiVersion);
		// GetMinClientVersion fills four parts; for example, "1.1" gives 1, 1, 0, 0.
		return std::vector<int32_t>(rgiVersion, rgiVersion + 4);
	}

	bool Logged(const std::string& strText) const
	{
		return m_strLog.find(strText) != std::string::npos;
	}

	Context m_Context;
	std::unique_ptr<CRovikServer> m_pServer;
	std::string m_strLog;
};

} // namespace

TEST_F(ServerConfigTest, DefaultsOfAnEmptyConfiguration)
{
	ASSERT_TRUE(Parse("")) << m_strLog;
	CRovikServer& Server = *m_pServer;
	EXPECT_EQ(Server.GetSettings().m_uiMaxPlayers, 32u);
	EXPECT_EQ(Server.GetSettings().m_usPort, 22000);
	// The HTTP server shares the game's port by default, while the remote console has its own
	// port, 23000.
	EXPECT_EQ(Server.GetSettings().m_usHTTPPort, 22000);
	EXPECT_EQ(Server.GetSettings().m_usRConPort, 23000);
	EXPECT_TRUE(Server.GetSettings().m_bHTTPServerEnabled);
	EXPECT_FALSE(Server.GetSettings().m_bRConEnabled);
	EXPECT_TRUE(Server.GetSettings().m_bQueryEnabled);
	EXPECT_FALSE(Server.GetSettings().m_bListed);
	EXPECT_EQ(Server.GetSettings().m_usSyncInterval, 30);
	EXPECT_EQ(Server.GetSettings().m_iSyncMethod, 1);
	EXPECT_EQ(Server.GetSettings().m_eSyncPriority, PACKET_PRIORITY_LOW);
	EXPECT_EQ(Server.GetSettings().GetSyncFlags(), PACKET_FLAG_NONE);
	EXPECT_FALSE(Server.GetIdentity().HasPassword());
	EXPECT_EQ(Server.GetSettings().m_strGame, "rovik:iii");
	EXPECT_EQ(Server.GetIdentity().m_iGameId, 1);
	EXPECT_EQ(Server.m_AcceptedGameIds, std::vector<int32_t>{1});
	EXPECT_FLOAT_EQ(Server.GetSettings().m_fStreamInDistance, 100.0f);
	EXPECT_FLOAT_EQ(Server.GetSettings().m_fStreamOutDistance, 200.0f);
	EXPECT_FLOAT_EQ(Server.GetGameSettings().m_fMinuteDuration, 1.0f);
	EXPECT_FALSE(Server.GetGameSettings().m_bIVNativeMultiplayer);
	EXPECT_TRUE(Server.m_ResourcesToStart.empty());
	EXPECT_EQ(MinClientVersion(), (std::vector<int32_t>{1, 0, 0, 0}));
	EXPECT_STREQ(Server.GetIdentity().GetRule("Version"), "1.5.6");
	EXPECT_EQ(Server.GetIdentity().m_uiProtocolNumber, 27u);
}

TEST_F(ServerConfigTest, MaxPlayersChecks)
{
	struct tCase
	{
		const char* m_szKeys;
		bool m_bAccepted;
		const char* m_szMessage;
	};
	// Element names match whatever their case ("MaxPlayers" and "maxplayers"), surrounding spaces
	// are allowed, and values are not wrapped: -1 and 4294967297, which is 2^32 + 1, get the
	// over-127 message rather than the too-small one or a value of 1.
	const tCase Cases[] = {
	    {"<MaxPlayers>64</MaxPlayers>", true, nullptr},
	    {"<maxplayers>127</maxplayers>", true, nullptr},
	    {"<maxplayers>128</maxplayers>", false, "The max players should not be set to anything more than 127!"},
	    {"<maxplayers>-1</maxplayers>", false, "The max players should not be set to anything more than 127!"},
	    {"<maxplayers>0</maxplayers>", false, "The max players should at least be 1!"},
	    {"<maxplayers>4294967297</maxplayers>", false, "The max players should not be set to anything more than 127!"},
	    {"<maxplayers>many</maxplayers>", false, "The maxplayers should be a number, not 'many'!"},
	    {"<maxplayers> 12 </maxplayers>", true, nullptr},
	};
	for (const tCase& Case : Cases)
	{
		// Each case gets a fresh server, so a refused value cannot leak into the next case.
		SetUp();
		EXPECT_EQ(Parse(Case.m_szKeys), Case.m_bAccepted) << Case.m_szKeys;
		if (Case.m_szMessage != nullptr)
		{
			EXPECT_TRUE(Logged(Case.m_szMessage)) << Case.m_szKeys << m_strLog;
		}
	}
	// The cases above check only acceptance, so this checks that an accepted value lands in the
	// settings.
	SetUp();
	ASSERT_TRUE(Parse("<MaxPlayers>64</MaxPlayers>"));
	EXPECT_EQ(m_pServer->GetSettings().m_uiMaxPlayers, 64u);
}

TEST_F(ServerConfigTest, BooleansSyncSettingsAndVersions)
{
	// "yes" is ignored as not boolean, while "1", "true" and "TRUE" are accepted; syncmethod and
	// priority names match whatever their case ("Replay" gives 2, "HIGH" gives high), and an
	// unknown one falls back with a warning without refusing the file.
	ASSERT_TRUE(Parse("<httpserver>yes</httpserver><rcon>1</rcon><rconport>23001</rconport>"
	                  "<syncmethod>Replay</syncmethod><syncpacketpriority>urgent</syncpacketpriority>"
	                  "<syncpacketreliable>true</syncpacketreliable><syncpacketunsequenced>1</syncpacketunsequenced>"
	                  "<minclientversion>1.1</minclientversion><port>22003</port><port>22004</port>"
	                  "<duplicatenames>TRUE</duplicatenames><serverbrowser>true</serverbrowser>"))
	    << m_strLog;
	CRovikServer& Server = *m_pServer;
	// "yes" is no boolean: the default stays.
	EXPECT_TRUE(Server.GetSettings().m_bHTTPServerEnabled);
	EXPECT_TRUE(Server.GetSettings().m_bRConEnabled);
	EXPECT_EQ(Server.GetSettings().m_usRConPort, 23001);
	EXPECT_EQ(Server.GetSettings().m_iSyncMethod, 2);
	EXPECT_TRUE(Logged("Invalid syncpriority specified, using low!"));
	EXPECT_EQ(Server.GetSettings().m_eSyncPriority, PACKET_PRIORITY_LOW);
	// Each true flag key adds its bit, so reliable and unsequenced together give both flags ORed.
	EXPECT_EQ(Server.GetSettings().GetSyncFlags(), PACKET_FLAG_RELIABLE | PACKET_FLAG_UNSEQUENCED);
	EXPECT_EQ(MinClientVersion(), (std::vector<int32_t>{1, 1, 0, 0}));
	// The first of two elements counts.
	EXPECT_EQ(Server.GetSettings().m_usPort, 22003);
	EXPECT_FALSE(Server.GetSettings().m_bDuplicateNames);
	EXPECT_TRUE(Server.GetSettings().m_bListed);

	SetUp();
	// An unknown syncmethod falls back to interval, which is 1, and still lets the parse succeed.
	ASSERT_TRUE(Parse("<syncmethod>sometimes</syncmethod><syncpacketpriority>HIGH</syncpacketpriority>"));
	EXPECT_TRUE(Logged("Invalid syncmethod specified, using interval!"));
	EXPECT_EQ(m_pServer->GetSettings().m_iSyncMethod, 1);
	EXPECT_EQ(m_pServer->GetSettings().m_eSyncPriority, PACKET_PRIORITY_HIGH);
}

TEST_F(ServerConfigTest, PortsAndRemoteConsole)
{
	// A port is never wrapped or guessed; 0 lets the system choose.
	const std::pair<const char*, const char*> Refused[] = {
	    {"<port>70000</port>", "The port should be between 0 and 65535, not 70000!"},
	    {"<httpport>-1</httpport>", "The httpport should be between 0 and 65535, not -1!"},
	    {"<rconport>abc</rconport>", "The rconport should be a number, not 'abc'!"},
	    {"<port>22003x</port>", "The port should be a number, not '22003x'!"},
	    {"<syncinterval>65536</syncinterval>", "The syncinterval should be between 0 and 65535, not 65536!"},
	    {"<streamindistance>far</streamindistance>", "The streamindistance should be a number, not 'far'!"},
	    {"<iv_episode>1.5</iv_episode>", "The iv_episode should be a number, not '1.5'!"},
	};
	// Each key alone is refused, with its own name in the message: trailing text such as "22003x"
	// is not cut off, 65536 is just past a 16-bit value, and 1.5 is not a whole number.
	for (const auto& [szKeys, szMessage] : Refused)
	{
		SetUp();
		EXPECT_FALSE(Parse(szKeys)) << szKeys;
		EXPECT_TRUE(Logged(szMessage)) << szKeys << m_strLog;
	}
	SetUp();
	ASSERT_TRUE(Parse("<port>0</port><httpport>8080</httpport>")) << m_strLog;
	EXPECT_EQ(m_pServer->GetSettings().m_usPort, 0);
	// Two ports the system chooses never clash.
	SetUp();
	EXPECT_TRUE(Parse("<rcon>true</rcon><rconport>0</rconport><httpport>0</httpport>")) << m_strLog;

	// Equal ports matter only with the remote console on.
	SetUp();
	EXPECT_TRUE(Parse("<rconport>8080</rconport><httpport>8080</httpport>"));
	SetUp();
	// With the console on, matching ports refuse the whole parse.
	EXPECT_FALSE(Parse("<rcon>true</rcon><rconport>8080</rconport><httpport>8080</httpport>"));
	EXPECT_TRUE(Logged("The rconport and httpport cannot match!"));

	SetUp();
	ASSERT_TRUE(Parse("<rcon>true</rcon><rconpassword>secret</rconpassword><password>letmein</password>"));
	EXPECT_TRUE(m_pServer->GetIdentity().CheckRConPassword("secret"));
	// The console password is case-sensitive, and an empty string does not match a set password.
	EXPECT_FALSE(m_pServer->GetIdentity().CheckRConPassword("Secret"));
	EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("letmein"));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword(""));

	// Without the remote console its password is not read.
	SetUp();
	ASSERT_TRUE(Parse("<rconpassword>secret</rconpassword><password></password>"));
	EXPECT_FALSE(m_pServer->GetIdentity().HasRConPassword());
	// An empty <password> element leaves the server without a password.
	EXPECT_FALSE(m_pServer->GetIdentity().HasPassword());
}

TEST_F(ServerConfigTest, ALogPathThatCannotBeOpenedIsReported)
{
	// A log file that cannot be opened is only reported: the parse still succeeds, and the message
	// names the folder joined with ServerLog.log.
	EXPECT_TRUE(Parse("<logpath>/nonexistent-folder/logs</logpath>"));
	EXPECT_TRUE(Logged("Unable to open the log file /nonexistent-folder/logs/ServerLog.log!")) << m_strLog;
}

TEST_F(ServerConfigTest, ResourcesCVarsAndRules)
{
	// The <resource/> without src adds nothing, "c" is kept even though it is marked privileged,
	// and the order follows the document.
	ASSERT_TRUE(Parse("<resources><nothing src=\"skipped\"/><resource src=\"a\"/><other src=\"b\"/><resource/>"
	                  "<resource src=\"c\" privileged=\"true\"/></resources>"
	                  "<cvar name=\"A\" value=\"1\"/><cvar name=\"a\" value=\"2\"/><cvar value=\"3\"/>"
	                  "<cvar name=\"lonely\"/>"
	                  "<rule name=\"Website\" value=\"example\"/><rule value=\"x\"/><rule name=\"Empty\"/>"
	                  "<rule name=\"Version\" value=\"2\"/>"))
	    << m_strLog;
	EXPECT_EQ(m_pServer->m_ResourcesToStart, (std::vector<std::string>{"a", "b", "c"}));

	// "A" and "a" are one cvar, with the later value 2 winning, while entries missing a name or
	// value are dropped with a message, leaving a count of 1.
	EXPECT_EQ(m_pServer->GetCVars().GetCount(), 1u);
	EXPECT_STREQ(m_pServer->GetCVars().Get("A"), "2");
	EXPECT_TRUE(Logged("CVar in config without name attribute!"));
	EXPECT_TRUE(Logged("CVar lonely in config without value attribute!"));

	EXPECT_TRUE(Logged("Rule in config without name attribute!"));
	EXPECT_TRUE(Logged("Rule Empty in config without value attribute!"));
	// Version, set by the server before parsing, keeps first place and takes the value 2; Website
	// is appended, and rules missing a name or value are not added.
	ASSERT_EQ(m_pServer->GetIdentity().GetRules().size(), 2u);
	EXPECT_EQ(m_pServer->GetIdentity().GetRules()[0].m_strName, "Version");
	EXPECT_EQ(m_pServer->GetIdentity().GetRules()[0].m_strValue, "2");
	EXPECT_EQ(m_pServer->GetIdentity().GetRules()[1].m_strName, "Website");
}

TEST_F(ServerConfigTest, RulesKeepOrderAndNamesAreCaseSensitive)
{
	// Unlike cvars, rule names are case-sensitive: "Version" and "version" are two rules, and
	// "VERSION" finds neither.
	CRovikServer& Server = *m_pServer;
	Server.GetIdentity().SetRule("Version", "2");
	Server.GetIdentity().SetRule("version", "x");
	ASSERT_EQ(Server.GetIdentity().GetRules().size(), 2u);
	EXPECT_STREQ(Server.GetIdentity().GetRule("Version"), "2");
	EXPECT_STREQ(Server.GetIdentity().GetRule("version"), "x");
	EXPECT_EQ(Server.GetIdentity().GetRule("VERSION"), nullptr);
}

TEST_F(ServerConfigTest, ServedGameChoosesConstantsAndColours)
{
	struct tCase
	{
		const char* m_szGame;
		int32_t m_iGameId;
		float m_fMinuteDuration;
		bool m_bNativeMultiplayer;
	};
	// Game names match whatever their case but are stored as written; the IV games double the
	// minute and turn native multiplayer on.
	const tCase Cases[] = {
	    {"ROVIK:TAMSOR", 3, 1.0f, false},
	    {"rovik:duskport", 2, 1.0f, false},
	    {"rovik:iv", 5, 2.0f, true},
	    {"Rovik:IV_Kellmoor", 6, 2.0f, true},
	};
	size_t iTamsorConstants = 0;
	// Counted on the server built before any game is parsed, so it holds only the built-in
	// constants.
	const size_t iBuiltIn = m_pServer->GetScripts().GetResourceMgr()->GetDefineHandlers()->GetCount();
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szGame);
		SetUp();
		ASSERT_TRUE(Parse(std::string("<game>") + Case.m_szGame + "</game>")) << m_strLog;
		EXPECT_EQ(m_pServer->GetSettings().m_strGame, Case.m_szGame);
		EXPECT_EQ(m_pServer->GetIdentity().m_iGameId, Case.m_iGameId);
		EXPECT_FLOAT_EQ(m_pServer->GetGameSettings().m_fMinuteDuration, Case.m_fMinuteDuration);
		EXPECT_EQ(m_pServer->GetGameSettings().m_bIVNativeMultiplayer, Case.m_bNativeMultiplayer);
		// Every game adds more than 100 constants to the built-in ones.
		EXPECT_GT(m_pServer->GetScripts().GetResourceMgr()->GetDefineHandlers()->GetCount(), iBuiltIn + 100);
		// The Tamsor case comes before Duskport in Cases, so the count exists when Duskport
		// compares against it; in the other order iTamsorConstants would still be 0 and the check
		// would pass for any count.
		if (Case.m_iGameId == 3)
		{
			iTamsorConstants = m_pServer->GetScripts().GetResourceMgr()->GetDefineHandlers()->GetCount();
			EXPECT_GT(m_pServer->GetVehicleColours().GetModelCount(), 0u);
		}
		if (Case.m_iGameId == 2)
		{
			EXPECT_LT(iTamsorConstants, m_pServer->GetScripts().GetResourceMgr()->GetDefineHandlers()->GetCount());
		}
		// The IV games, ids 5 and 6, load no vehicle colour models.
		if (Case.m_iGameId >= 5)
		{
			EXPECT_EQ(m_pServer->GetVehicleColours().GetModelCount(), 0u);
		}
	}

	// Brakka and unknown games have no colour file: the start stops, and no header is read.
	for (const char* szGame : {"brakka", "rovik:v"})
	{
		SetUp();
		EXPECT_FALSE(Parse(std::string("<game>") + szGame + "</game>"));
		EXPECT_TRUE(Logged("Failed to load vehicle colours!")) << m_strLog;
		// Nothing is added to the built-in constants when the colour load fails.
		EXPECT_EQ(m_pServer->GetScripts().GetResourceMgr()->GetDefineHandlers()->GetCount(), iBuiltIn);
	}
	// Only the last game, "rovik:v", is checked: an unknown game leaves the id at -1.
	EXPECT_EQ(m_pServer->GetIdentity().m_iGameId, -1);
}

TEST_F(ServerConfigTest, GameOptions)
{
	// rovik:iv turns native multiplayer on by default, so false here shows that the key overrides
	// the game's choice; weather sync stays true and the pickup stream-out distance keeps its
	// default of 100.
	ASSERT_TRUE(
	    Parse("<game>rovik:iv</game><iv_nativemultiplayer>false</iv_nativemultiplayer>"
	          "<iv_gamemode>3</iv_gamemode><iv_episode>2</iv_episode><synclocalentities>1</synclocalentities>"
	          "<nametags>false</nametags><timesync>0</timesync><minuteduration>0.5</minuteduration>"
	          "<pickupstreamindistance>12.5</pickupstreamindistance>"
	          "<anticheat><file path=\"a.dat\" src=\"1234\"/><other src=\"x\"/><file path=\"b.dat\"/></anticheat>"))
	    << m_strLog;
	CRovikServer& Server = *m_pServer;
	EXPECT_FALSE(Server.GetGameSettings().m_bIVNativeMultiplayer);
	EXPECT_EQ(Server.GetGameSettings().m_iIVGameMode, 3);
	EXPECT_EQ(Server.GetGameSettings().m_iIVEpisode, 2);
	EXPECT_TRUE(Server.GetGameSettings().m_bSyncLocalEntities);
	EXPECT_FALSE(Server.GetGameSettings().m_bNameTags);
	EXPECT_FALSE(Server.GetGameSettings().m_bTimeSync);
	EXPECT_TRUE(Server.GetGameSettings().m_bWeatherSync);
	EXPECT_FLOAT_EQ(Server.GetGameSettings().m_fMinuteDuration, 0.5f);
	EXPECT_FLOAT_EQ(Server.GetGameSettings().m_fPickupStreamInDistance, 12.5f);
	EXPECT_FLOAT_EQ(Server.GetGameSettings().m_fPickupStreamOutDistance, 100.0f);
	// A file without a path is named in the message only by kind, and one with a path but no src
	// is named by that path.
	EXPECT_TRUE(Logged("Anticheat file in config without path attribute!"));
	EXPECT_TRUE(Logged("Anticheat file b.dat in config without src attribute!"));
}

TEST_F(ServerConfigTest, RuntimeKeysWriteTheServer)
{
	CConfig& Config = m_pServer->GetConfig();
	// Twelve runtime keys are registered on a new server.
	EXPECT_EQ(Config.GetCount(), 12u);
	EXPECT_TRUE(Config.Apply("Server_Name", std::string(80, 'n').c_str()));
	// An 80-character name is cut to 63 characters rather than refused.
	EXPECT_EQ(std::string(m_pServer->GetSettings().m_strServerName), std::string(63, 'n'));
	// Refused like the same values in server.xml, and the values stay.
	Testing::CLogCapture Capture;
	// Runtime values go through the same checks as server.xml: each refusal returns false and
	// leaves the old value in place, 22000 and 32 here.
	EXPECT_FALSE(Config.Apply("listen_port", "70000"));
	EXPECT_FALSE(Config.Apply("max_players", "500"));
	EXPECT_FALSE(Config.Apply("rcon_port", "port"));
	m_strLog = Capture.Take();
	EXPECT_EQ(m_pServer->GetSettings().m_usPort, 22000);
	EXPECT_EQ(m_pServer->GetSettings().m_uiMaxPlayers, 32u);
	// The message names the runtime key, listen_port, rather than the file's port.
	EXPECT_TRUE(Logged("The listen_port should be between 0 and 65535, not 70000!")) << m_strLog;
	EXPECT_TRUE(Logged("The max players should not be set to anything more than 127!")) << m_strLog;
	EXPECT_TRUE(Config.Apply("listen_port", "22010"));
	EXPECT_EQ(m_pServer->GetSettings().m_usPort, 22010);
	EXPECT_TRUE(Config.Apply("max_players", "127"));
	EXPECT_EQ(m_pServer->GetSettings().m_uiMaxPlayers, 127u);
	EXPECT_TRUE(Config.Apply("owner", "me"));
	// The owner and website keys write server rules named Owner and Website.
	EXPECT_STREQ(m_pServer->GetIdentity().GetRule("Owner"), "me");
	EXPECT_TRUE(Config.Apply("website", "site"));
	EXPECT_STREQ(m_pServer->GetIdentity().GetRule("Website"), "site");
	EXPECT_TRUE(Config.Apply("rcon", "1"));
	EXPECT_TRUE(m_pServer->GetSettings().m_bRConEnabled);
	EXPECT_TRUE(Config.Apply("password", "pw"));
	EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("pw"));
	// An empty password removes the password instead of setting an empty one.
	EXPECT_TRUE(Config.Apply("password", ""));
	EXPECT_FALSE(m_pServer->GetIdentity().HasPassword());
	EXPECT_TRUE(Config.Apply("map_name", "island"));
	EXPECT_EQ(m_pServer->GetSettings().m_strMapName, "island");

	// The rule that joins two keys holds at run time too: the remote console never takes the
	// HTTP server's port, whichever key would make them meet.
	const std::string strHTTPPort = std::to_string(m_pServer->GetSettings().m_usHTTPPort);
	const uint16_t usRConPort = m_pServer->GetSettings().m_usRConPort;
	Capture.Take();
	// The console is on since the "rcon" key above, so taking the HTTP port is refused and the old
	// console port stays.
	EXPECT_FALSE(Config.Apply("rcon_port", strHTTPPort.c_str()));
	m_strLog = Capture.Take();
	EXPECT_TRUE(Logged("The rconport and httpport cannot match!")) << m_strLog;
	EXPECT_EQ(m_pServer->GetSettings().m_usRConPort, usRConPort);
	ASSERT_TRUE(Config.Apply("rcon", "0"));
	// With the console off, the same port is accepted, and switching the console on is then what
	// gets refused.
	EXPECT_TRUE(Config.Apply("rcon_port", strHTTPPort.c_str()));
	Capture.Take();
	EXPECT_FALSE(Config.Apply("rcon", "1"));
	m_strLog = Capture.Take();
	EXPECT_FALSE(m_pServer->GetSettings().m_bRConEnabled);

	// Keys set together (the command line's) are judged as a whole: the HTTP server may take the
	// console's port while the console moves away; a refusal anywhere changes nothing.
	ASSERT_TRUE(Config.Apply("rcon_port", "23000"));
	ASSERT_TRUE(Config.Apply("rcon", "1"));
	const CServerSettings::tAssignment Swap[] = {{"httpport", "23000", nullptr}, {"rconport", "24000", nullptr}};
	EXPECT_TRUE(m_pServer->SetSettings(Swap, 2));
	EXPECT_EQ(m_pServer->GetSettings().m_usHTTPPort, 23000);
	EXPECT_EQ(m_pServer->GetSettings().m_usRConPort, 24000);
	Capture.Take();
	// Port 70000 is refused, so httpport 25000 in the same set is not applied either; a lone move
	// to 24000 then meets the console's new port and is refused.
	const CServerSettings::tAssignment Bad[] = {{"httpport", "25000", nullptr}, {"port", "70000", nullptr}};
	EXPECT_FALSE(m_pServer->SetSettings(Bad, 2));
	EXPECT_FALSE(m_pServer->SetSetting("httpport", "24000"));
	m_strLog = Capture.Take();
	EXPECT_EQ(m_pServer->GetSettings().m_usHTTPPort, 23000);
}

TEST_F(ServerConfigTest, MinuteDurationMustBeAboveZero)
{
	// The world clock divides by it: the start stops instead.
	for (const char* szValue : {"0", "-2.5"})
	{
		SCOPED_TRACE(szValue);
		SetUp();
		EXPECT_FALSE(Parse(std::string("<minuteduration>") + szValue + "</minuteduration>"));
		EXPECT_TRUE(
		    Logged(std::string("The minuteduration must be from 0.001 to 4294967.295 seconds, not ") + szValue + "!"))
		    << m_strLog;
	}
	// Clients are told it in whole milliseconds in 32 bits: none at all, or more, is refused too.
	for (const char* szValue : {"0.0005", "5e9"})
	{
		SCOPED_TRACE(szValue);
		SetUp();
		// 0.0005 s is half a millisecond, below the 1 ms floor; 5e9 s is past 4294967.295 s, which
		// is 4294967295 ms, the largest 32-bit unsigned value.
		EXPECT_FALSE(Parse(std::string("<minuteduration>") + szValue + "</minuteduration>"));
		EXPECT_TRUE(
		    Logged(std::string("The minuteduration must be from 0.001 to 4294967.295 seconds, not ") + szValue + "!"))
		    << m_strLog;
	}
	SetUp();
	EXPECT_TRUE(Parse("<minuteduration>0.001</minuteduration>")) << m_strLog;
	// The world keeps the duration at float precision: the value compared is 0.001 as a float,
	// widened to double.
	EXPECT_DOUBLE_EQ(m_pServer->GetGameManager()->GetWorld()->GetMinuteDuration(), double(0.001f));
}
