#pragma once

#include <Server/Core/ServerIdentity.h>
#include <Server/Core/Service.h>

#include <Network/WebSocketClient.h>

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CClientRegistry;
class CNetMachine;
class CServerSettings;
class Packet;

// Keeps the server in the server listing while `serverbrowser` is on: a websocket (subprotocol
// "ws_serverlisting3") to `serverlistingurl`, a full announcement when it opens, one small
// message per change, and a reconnect some seconds after it ends. The listing may send log lines
// back (message 5).
class CMasterlistAnnouncer : public CService, public CWebSocketClientEvents, public CIdentityListener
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
	// From the end of a connection, and from a start that failed, to the next try.
	static constexpr uint64_t RETRY_MS = 5 * 1000;
	static constexpr uint64_t FAILED_START_RETRY_MS = 30 * 1000;

	// Clock times the retries and the connection's time-out.
	CMasterlistAnnouncer(const CServerSettings& Settings, const CServerIdentity& Identity,
	                     const CClientRegistry& Clients, const CClock& Clock)
	    : m_Settings(Settings), m_Identity(Identity), m_Clients(Clients), m_Clock(Clock), m_Connection(Clock)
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
	void OnNameChanged(const std::string& strName) override;
	void OnGameModeChanged(const std::string& strGameMode) override;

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

	const CServerSettings& m_Settings;
	const CServerIdentity& m_Identity;
	const CClientRegistry& m_Clients;
	const CClock& m_Clock;
	CWebSocketClient m_Connection;
	eMasterlistState m_eState = STATE_IDLE;
	eMasterlistState m_ePreviousState = STATE_IDLE;
	// The tick from which the next try may start (0: at once).
	uint64_t m_ullRetryAt = 0;
};

} // namespace Talvex3D
