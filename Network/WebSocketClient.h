#pragma once

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct gaicb;

namespace Talvex3D
{

// What a websocket client reports from Poll, on the caller's thread.
class CWebSocketClientEvents
{
  public:
	virtual ~CWebSocketClientEvents() = default;
	// The upgrade was accepted.
	virtual void OnOpen() = 0;
	// One whole message (fragments joined), text or binary.
	virtual void OnMessage(const uint8_t* pData, size_t iLength) = 0;
	// The connection ended or could not be made; bWasOpen tells which.
	virtual void OnClose(bool bWasOpen) = 0;
};

// A websocket client that never blocks: the name is resolved in the background, the socket is
// non-blocking, and Poll (once a frame from the main loop) moves it along: connect, upgrade
// request (with a subprotocol and extra headers), reading frames, answering pings. Messages above
// MAX_MESSAGE_SIZE, an upgrade answer that does not check out, or no progress within
// CONNECT_TIMEOUT_MS end the connection.
class CWebSocketClient
{
  public:
	static constexpr size_t MAX_MESSAGE_SIZE = 64 * 1024;
	static constexpr uint64_t CONNECT_TIMEOUT_MS = 10 * 1000;

	enum eState
	{
		STATE_CLOSED,
		STATE_RESOLVING,
		STATE_CONNECTING,
		STATE_UPGRADING,
		STATE_OPEN,
	};

	// Clock times CONNECT_TIMEOUT_MS.
	explicit CWebSocketClient(const CClock& Clock = CClock::System()) : m_Clock(Clock)
	{
	}
	~CWebSocketClient();
	CWebSocketClient(const CWebSocketClient&) = delete;
	CWebSocketClient& operator=(const CWebSocketClient&) = delete;

	// Starts connecting to "ws://host[:port][/path]". False when the address cannot be read or a
	// connection exists; the outcome otherwise arrives through Poll.
	bool Connect(const char* szUrl, const char* szSubprotocol, const char* szExtraHeaders);
	void Poll(CWebSocketClientEvents* pEvents);
	// One binary frame; false unless open.
	bool Send(const uint8_t* pData, size_t iLength);
	// Ends the connection at once, without an event.
	void Close();

	eState GetState() const
	{
		return m_eState;
	}

  private:
	void Fail(CWebSocketClientEvents* pEvents);
	bool StartConnect();
	bool ReadUpgradeAnswer();
	// false: the connection ended.
	bool ReadFrames(CWebSocketClientEvents* pEvents);
	bool Receive();
	bool Flush();
	void QueueFrame(uint8_t ucOpcode, const uint8_t* pData, size_t iLength);

	const CClock& m_Clock;
	eState m_eState = STATE_CLOSED;
	int m_iSocket = -1;
	gaicb* m_pResolve = nullptr;
	std::string m_strHost;
	std::string m_strPort;
	std::string m_strRequest;
	std::string m_strSubprotocol;
	std::string m_strExpectedAccept;
	uint64_t m_ullStarted = 0;
	std::vector<uint8_t> m_In;
	std::vector<uint8_t> m_Out;
	std::vector<uint8_t> m_Message;
	bool m_bInMessage = false;
};

} // namespace Talvex3D
