#pragma once

#include <Server/Admission/ClientFileList.h>
#include <Server/Base/BaseServer.h>
#include <Server/Game/GameSettings.h>
#include <Server/Game/VehicleColours.h>

#include <cstdint>

namespace Talvex3D
{

class CRovikClient;
class CRovikServerManager;

// The server object of the running program: the base server plus the served game, its options
// and its world.
class CRovikServer : public CBaseServer
{
  public:
	static constexpr uint32_t PROTOCOL_NUMBER = 27;

	explicit CRovikServer(Context* pContext, CClock& Clock = CClock::System());

	// The base keys first; then the game's keys, its script constants and its vehicle colours.
	bool ParseConfig(const CServerConfiguration& Config) override;
	// A CRovikClient.
	CNetMachine* NewMachine(CNetObjectMgr* pManager) override;
	// Vehicles are created first, then everything else.
	void ManageElements(CNetMachine* pClient) override;
	// The world's clock and packets, then the base's processing.
	void OnProcess(const FrameTimeInfo* pFrame) override;
	// The world's state for the joined client.
	void OnPlayerJoined(CNetMachine* pClient) override;
	// Sends the admitted client the list of files whose digests it must answer with.
	void OnPlayerJoin(CNetMachine* pClient) override;

	// A game data file every client must hold unchanged (server.xml "anticheat"); false, with
	// a warning, when the server's copy cannot be read.
	bool AddFileToAnticheat(const char* szGamePath, const char* szSourcePath);
	// The game's settings (GameSettings.h).
	const CGameSettings& GetGameSettings() const
	{
		return m_GameSettings;
	}
	// Through the table of CGameSettings, as SetSetting for the server's keys.
	bool SetGameSetting(const char* szKey, const char* szText)
	{
		return m_GameSettings.Set(szKey, szText);
	}
	const CClientFileList& GetClientFiles() const
	{
		return m_ClientFiles;
	}
	// The default colours of the served game's vehicle models.
	CVehicleColours& GetVehicleColours()
	{
		return m_VehicleColours;
	}
	// The game's element manager (the same object as the base's element manager).
	CRovikServerManager* GetGameManager() const
	{
		return m_pGameManager;
	}

	// Checks a client's answer with the digests of its game files (packet 149): passed, the peer
	// is admitted; otherwise it is sent away, with a log line when the peer's budget allows.
	void CheckClientFiles(void* pPeer, CRovikClient* pClient, Stream* pStream);

	// Elements that one client may have made and that still exist (vehicles and peds together).
	static constexpr size_t MAX_LOCAL_ELEMENTS_PER_CLIENT = 64;

  protected:
	// The game's keys, with the served game's defaults.
	bool ReadGameSettings(const CServerConfiguration& Config) override;

  private:
	// Scripts see every packet first ("OnReceivePacket") and may drop it.
	bool AllowPacket(void* pPeer, unsigned int uiId) override;
	// Until its file check has passed a client may send only its answer (packet 149).
	eClientStage GetClientStage(CNetMachine* pClient) const override;

	CGameSettings m_GameSettings;
	CClientFileList m_ClientFiles;
	CVehicleColours m_VehicleColours;
	CRovikServerManager* m_pGameManager = nullptr;
};

// The game's packets (101-180): the rows of its table (RovikServerGamePackets.cpp) and of the
// clients' session requests (Sessions.cpp).
std::span<const tPacketRow> GamePacketRows();
std::span<const tPacketRow> SessionPacketRows();

// The game's elements, as the game's packet handlers take them.
inline CRovikServerManager& PartOf(CBaseServer& Server, std::type_identity<CRovikServerManager&>)
{
	return *static_cast<CRovikServer&>(Server).GetGameManager();
}
// The game's settings, as the game's packet handlers take them.
inline const CGameSettings& PartOf(CBaseServer& Server, std::type_identity<const CGameSettings&>)
{
	return static_cast<CRovikServer&>(Server).GetGameSettings();
}
// The condition of the IV games' passing on of data and session requests.
bool IsNativeMultiplayer(const CServerIdentity& Identity, const CGameSettings& Settings);
// A real client in that slot (not the console, not an empty slot), else null.
CRovikClient* GetAddressableClient(CClientRegistry& Clients, uint32_t uiIndex);

} // namespace Talvex3D
