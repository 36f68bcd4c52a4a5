#pragma once

#include <Network/Packet.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Talvex3D
{

class CConfig;
class CServerConfiguration;

// The server's settings: one field per server.xml key, read by every part of the server
// (GetSettings().m_usHTTPPort); the game's own keys are CGameSettings. Everything about a key (its
// field, default, limits, refusal messages and its runtime name) is one row of the table in
// ServerSettings.cpp (SettingsTable.h), and holds alike for server.xml, the command line and the
// runtime configuration: write a value through Set, never straight into a field.
class CServerSettings
{
  public:
	// The longest text of the fixed-size texts (names, addresses, paths).
	static constexpr size_t TEXT_LENGTH = 63;

	CServerSettings();

	// Sets one key from its text. A number that is not a number, or outside its limits, is
	// refused: false, with the key's message logged, and the field keeps its value. A boolean
	// that is neither "true"/"1" nor "false"/"0" keeps the field's value, as does an unknown
	// name of a choice (logged). Texts keep at most 63 characters. szOrigin names the key in
	// the generic messages ("maxplayers", "-maxplayers", "max_players"). The rules that join
	// keys (the remote console and the HTTP server on one port) are checked after it.
	bool Set(const char* szKey, const char* szText, const char* szOrigin = nullptr);
	struct tAssignment
	{
		const char* m_szKey;
		const char* m_szText;
		const char* m_szOrigin;
	};
	// Sets several keys, then checks the rules that join keys: values that are only wrong
	// together with a key set later (the command line's) are judged as a whole. On any refusal
	// nothing changes.
	bool SetTogether(const tAssignment* pAssignments, size_t iCount);
	// Every key present in the document, in table order, then the rules that join keys; false at
	// the first refused one.
	bool Read(const CServerConfiguration& Config);
	// Only the keys, without the rules (the game's keys are read between them).
	bool ReadKeys(const CServerConfiguration& Config);
	// The rules that join keys; false with the message logged.
	bool CheckRules() const;
	// Whether a number lies within the limits of a key that has fractional limits; when not, the
	// refusal as server.xml would log it (szText, or the value with %g, names it; pstrMessage may
	// be null).
	static bool CheckNumber(const char* szKey, double dValue, const char* szText, std::string* pstrMessage);
	// The keys that have a runtime name, each set through Set under that name (whole numbers as
	// the registry's numbers, the others as texts).
	void RegisterRuntimeKeys(CConfig& Config);

	// General.
	std::string m_strLogPath;
	std::string m_strLogTimestamp;
	std::string m_strBindIP;
	std::string m_strServerName;
	std::string m_strGameMode;
	std::string m_strListingURL;
	bool m_bListed;
	size_t m_uiMaxPlayers;
	bool m_bQueryEnabled;
	uint16_t m_usPort;
	uint16_t m_usHTTPPort;
	std::string m_strHTTPURL;
	uint16_t m_usRConPort;
	bool m_bHTTPServerEnabled;
	bool m_bRConEnabled;
	uint16_t m_usSyncInterval;
	int32_t m_iWaitEventTimeout;
	int32_t m_iSyncMethod; // 0 none, 1 interval, 2 replay
	ePacketPriority m_eSyncPriority;
	bool m_bSyncReliable;
	bool m_bSyncUnsequenced;
	bool m_bDuplicateNames;
	int32_t m_iJoinTimeout;
	std::string m_strMinClientVersion;
	std::string m_strGame;
	float m_fStreamInDistance;
	float m_fStreamOutDistance;

	// No server.xml key: the runtime key "map_name" sets it (SetMapName, at most 63 characters).
	std::string m_strMapName;
	void SetMapName(const char* szName)
	{
		m_strMapName = std::string(szName).substr(0, TEXT_LENGTH);
	}

	// The sync packets' flags from syncpacketreliable and syncpacketunsequenced.
	ePacketFlags GetSyncFlags() const;
	// minclientversion as four numbers; numbers it does not give are 1.0.0.0's.
	void GetMinClientVersion(int32_t (&rgiVersion)[4]) const;
};

} // namespace Talvex3D
