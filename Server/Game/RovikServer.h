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

	// The game's packets (101-180): the rows and their handlers.
	static std::span<const tPacketRow> GamePacketRows();
	static CRovikClient* Sender(const tClientPacket& In);
	ePacketResult HandleClientFiles(const tClientPacket& In);
	void CheckClientFiles(void* pPeer, CRovikClient* pClient, Stream* pStream);
	ePacketResult HandleEnterExit(const tClientPacket& In);
	ePacketResult HandlePedWasted(const tClientPacket& In);
	ePacketResult HandleLocalElement(const tClientPacket& In);
	bool IsTooCloseToAnEntity(CNetObject* pElement);
	bool MayMakeLocalElement(CRovikClient* pClient);
	ePacketResult HandleVehicleEngine(const tClientPacket& In);
	ePacketResult HandleVehicleToggle(const tClientPacket& In);
	ePacketResult HandleRelay(const tClientPacket& In);
	ePacketResult HandlePedValue(const tClientPacket& In);
	ePacketResult HandlePickupCollected(const tClientPacket& In);
	ePacketResult HandlePassToClient(const tClientPacket& In);
	ePacketResult HandleSessionMode(const tClientPacket& In);
	ePacketResult HandleQuickMatch(const tClientPacket& In);
	ePacketResult HandleSessionData(const tClientPacket& In);
	ePacketResult HandleSessionDataQuery(const tClientPacket& In);
	ePacketResult HandleCameraInterior(const tClientPacket& In);
	// The IV games' passing on of data and session requests are on.
	bool IsNativeMultiplayer() const;
	// The element of that id and kind when the client syncs it, else null.
	CNetObject* GetOwnedElement(CRovikClient* pClient, uint32_t uiId, uint32_t uiKind) const;
	// A real client in that slot (not the console, not an empty slot), else null.
	CRovikClient* GetAddressableClient(uint32_t uiIndex);
	// To every joined client but the sender: low, reliable, channel 0.
	void RelayToOthers(Packet& packet, CRovikClient* pSender);

	CGameSettings m_GameSettings;
	CClientFileList m_ClientFiles;
	CVehicleColours m_VehicleColours;
	CRovikServerManager* m_pGameManager = nullptr;
};

} // namespace Talvex3D
