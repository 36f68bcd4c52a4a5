#pragma once

#include <Server/BaseServer.h>

#include <cstdint>

namespace Talvex3D
{

// The server object of the running program: the base server plus the served game, its options
// and its world.
class CRovikServer : public CBaseServer
{
  public:
	static constexpr uint32_t PROTOCOL_NUMBER = 27;

	explicit CRovikServer(Context* pContext);

	// The base keys first; then the game's keys, its script constants and its vehicle colours.
	bool ParseConfig(const CServerConfiguration& Config) override;
	// A CRovikClient.
	CNetMachine* NewMachine(CNetObjectMgr* pManager) override;
	// Vehicles are created first, then everything else.
	void ManageElements(CNetMachine* pClient) override;

	bool m_bSyncLocalEntities = false;
	bool m_bTimeSync = true;
	bool m_bWeatherSync = true;
	bool m_bIVNativeMultiplayer = false;
	int32_t m_iIVGameMode = 8;
	int32_t m_iIVEpisode = -1;
	bool m_bPlanes = false;
	bool m_bTrains = false;
	bool m_bStuntJumps = false;
	bool m_bUniqueStuntJumps = false;
	bool m_bGunShops = false;
	bool m_bToiletCamera = false;
	bool m_bNameTags = true;
	float m_fPickupStreamInDistance = 50.0f;
	float m_fPickupStreamOutDistance = 100.0f;
	float m_fMinuteDuration = 1.0f;
};

} // namespace Talvex3D
