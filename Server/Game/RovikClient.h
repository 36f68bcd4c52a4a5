#pragma once

#include <Multiplayer/NetMachine.h>

#include <cstdint>

namespace Talvex3D
{

// A client of the game server: the engine's client plus the game's session and file-check state.
class CRovikClient : public CNetMachine
{
  public:
	explicit CRovikClient(CNetObjectMgr* pManager) : CNetMachine(pManager)
	{
	}

	// The IV games' session orders: the client is told to quick-match (135) or to host (136) with
	// that game mode and episode, which are stored as told.
	void QuickMatch(int32_t iGameMode, int32_t iEpisode);
	void HostSession(int32_t iGameMode, int32_t iEpisode);
	// Takes the host's game mode and episode and tells this client to join the host's session (137).
	void JoinSession(const CRovikClient* pHost);

	int32_t m_iGameMode = -1;
	int32_t m_iEpisode = 0;
	uint8_t m_ucSessionData = 0; // whether session data was given
	uint32_t m_uiSessionDataLength = 0;
	uint8_t m_rgucSessionData[255] = {};
	// Where the client is in the check of its game files.
	enum eFileCheck : uint8_t
	{
		FILECHECK_PENDING = 0,
		FILECHECK_PASSED = 1,
		// The answer did not match and the client is being sent away: nothing more it sends counts.
		FILECHECK_FAILED = 2,
	};
	uint8_t m_ucFileCheckPassed = FILECHECK_PENDING;
	uint8_t m_ucCameraInterior = 0;
	// The client reached the bound of elements of its own, and the log said so.
	bool m_bLocalElementLimitLogged = false;
};

template <> inline constexpr const char* ScriptClassName<CRovikClient> = "Client";

} // namespace Talvex3D
