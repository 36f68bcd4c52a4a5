#pragma once

#include <Multiplayer/NetMachine.h>

#include <cstdint>

namespace Talvex3D
{

// A client of the served game: the engine's client plus what the game server keeps per client.
class CRovikClient : public CNetMachine
{
  public:
	// Where the client is in the check of its game files.
	enum eFileCheck : uint8_t
	{
		FILECHECK_PENDING = 0,
		FILECHECK_PASSED = 1,
		// The answer did not match and the client is being sent away: nothing more it sends counts.
		FILECHECK_FAILED = 2,
	};

	explicit CRovikClient(CNetObjectMgr* pManager) : CNetMachine(pManager)
	{
	}

	int32_t m_iGameMode = -1;
	int32_t m_iEpisode = -1;
	uint8_t m_ucSessionDataFlag = 0;
	uint32_t m_uiSessionDataLength = 0;
	uint8_t m_SessionData[255] = {};
	uint8_t m_ucFileCheck = FILECHECK_PENDING;
	uint8_t m_ucCameraInterior = 0;
};

} // namespace Talvex3D
