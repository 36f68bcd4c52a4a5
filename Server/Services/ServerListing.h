#pragma once

#include <Server/Core/Service.h>

#include <Network/WebSocketClient.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CBaseServer;
class CNetMachine;
class Packet;

// Keeps the server in the server listing while `serverbrowser` is on: a websocket (subprotocol
// "ws_serverlisting3") to `serverlistingurl`, a full announcement when it opens, one small
// message per change, and a reconnect some seconds after it ends. The listing may send log lines
// back (message 5).
class CMasterlistAnnouncer : public CService, public CWebSocketClientEvents
{
  public:
	enum eMasterlistState : uint32_t
	{
		STATE_IDLE = 0,
		STATE_CONNECTING = 1,
		STATE_CONNECTED = 2,
		STATE_CLOSED = 3,
		STATE_STOPPED = 4,
	};

	static constexpr const char* SUBPROTOCOL = "ws_serverlisting3";
	// Used when `serverlistingurl` is empty: no public listing is built in, so an owner who wants
	// to be listed names the service.
	static constexpr const char* DEFAULT_LISTING = "127.0.0.1:22010";
	static constexpr float RETRY_SECONDS = 5.0f;
	static constexpr float FAILED_START_RETRY_SECONDS = 30.0f;

	explicit CMasterlistAnnouncer(CBaseServer* pServer) : m_pServer(pServer)
	{
	}

	const char* GetName() const override
	{
		return "listing";
	}
	// Drives the connection while `serverbrowser` is on.
	void Pulse() override;
	void Stop() override;

	// Each sends only while a connection is open.
	void PlayerAdd(CNetMachine* pClient);
	void PlayerRemove(CNetMachine* pClient);
	void SetName(const char* szName, size_t iLength);
	void SetGameMode(const char* szGameMode, size_t iLength);

	eMasterlistState GetState() const
	{
		return m_eState;
	}

	// The connection's events (main thread, from Pulse).
	void OnOpen() override;
	void OnMessage(const uint8_t* pData, size_t iLength) override;
	void OnClose(bool bWasOpen) override;

  private:
	bool StartMasterlist();
	void ChangeState(eMasterlistState eState);
	void SendAnnouncement();
	void SendPayload(Packet& Message);

	CBaseServer* m_pServer;
	CWebSocketClient m_Connection;
	eMasterlistState m_eState = STATE_IDLE;
	eMasterlistState m_ePreviousState = STATE_IDLE;
	float m_fRetryTimer = 0.0f;
};

} // namespace Talvex3D
