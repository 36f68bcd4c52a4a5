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

	int32_t m_iGameMode = -1;
	int32_t m_iEpisode = 0;
	uint8_t m_ucSessionData = 0; // whether session data was given
	uint32_t m_uiSessionDataLength = 0;
	uint8_t m_rgucSessionData[255] = {};
	uint8_t m_ucFileCheckPassed = 0;
	uint8_t m_ucCameraInterior = 0;
};

} // namespace Talvex3D
