#pragma once

#include <Server/BaseServer.h>
#include <Server/ClientFileList.h>

#include <cstdint>

namespace Talvex3D
{

class CRovikClient;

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
	// Every client packet enters here: "OnReceivePacket" may drop it; until a client's file
	// check has passed only its answer (packet 149) is handled; the rest goes on to the base.
	void ProcessPacket(const tPeerInfo& peer, unsigned int uiId, Stream* pStream) override;
	// Sends the admitted client the list of files whose digests it must answer with.
	void OnPlayerJoin(CNetMachine* pClient) override;

	// A game data file every client must hold unchanged (server.xml "anticheat"); false, with
	// a warning, when the server's copy cannot be read.
	bool AddFileToAnticheat(const char* szGamePath, const char* szSourcePath);
	const CClientFileList& GetClientFiles() const
	{
		return m_ClientFiles;
	}

  private:
	void CheckClientFiles(void* pPeer, CRovikClient* pClient, Stream* pStream);

	CClientFileList m_ClientFiles;
	EventHandlers::CEventType* m_pReceivePacketEvent = nullptr;
};

} // namespace Talvex3D
