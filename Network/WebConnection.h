#pragma once

#include <Network/AnswerLimits.h>
#include <Network/UnfinishedRequests.h>

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct mg_connection;
struct mg_context;

namespace Talvex3D
{

class Packet;
class Stream;

// One websocket connection as the main thread sees it. civetweb's worker thread owns the socket
// and clears m_pConnection under the lock when it closes, so a send from the main thread never
// reaches a connection that civetweb has reused.
class CWebPeer
{
  public:
	const char* GetAddress() const
	{
		return m_szAddress;
	}
	bool IsOpen();

	// Free for the owner of the connection (main thread only).
	uint32_t m_uiUserMark = 0;
	uint32_t m_uiUserCount = 0;

  private:
	friend class WebConnection;

	std::mutex m_Mutex;
	mg_connection* m_pConnection = nullptr;
	// The connection's socket while m_pConnection is set (-1: not found).
	int m_iSocket = -1;
	char m_szAddress[48] = {};
	// Worker thread only: the message being reassembled from its fragments.
	std::vector<uint8_t> m_Message;
	bool m_bInMessage = false;
	// Main thread: the upgrade was reported, and the owner asked for the connection to end.
	bool m_bReported = false;
	bool m_bClosing = false;
	// Under the owner's queue lock: its messages waiting for the main thread, and whether it was
	// ended for sending more.
	size_t m_iQueuedMessages = 0;
	size_t m_iQueuedBytes = 0;
	bool m_bOverrun = false;
};

// Carries Packets over websocket connections on a civetweb listener. The upgrade is answered and
// the frames read here, on the civetweb worker that took the connection (civetweb's own reader
// cannot tell whether a frame was masked); complete messages, upgrades and closes are queued and
// handed to the virtual operations on the main thread by UpdateNetwork, so handlers may touch
// server state. Control frames are answered or dropped here and fragments are reassembled. A
// frame that is not masked, sets a reserved bit, has an unknown opcode or would make a message
// larger than MAX_MESSAGE_SIZE (judged on its header, before its payload comes) fails its
// connection. A connection that has MAX_QUEUED_MESSAGES or MAX_QUEUED_BYTES waiting for the main
// thread when another message completes is ended, with a warning: a busy main loop does not let a
// fast sender grow the queue.
//
// A received message is the byte 0x86, then the packet (magic, id, payload); a sent message is
// the packet alone, in one binary frame.
class WebConnection
{
  public:
	static constexpr uint8_t MESSAGE_MARKER = 0x86;
	static constexpr size_t MAX_MESSAGE_SIZE = 64 * 1024;
	static constexpr int REQUEST_TIMEOUT_MS = 5000;
	static constexpr size_t MAX_QUEUED_MESSAGES = 256;
	static constexpr size_t MAX_QUEUED_BYTES = 4 * MAX_MESSAGE_SIZE;
	// Each upgraded connection holds one as long as it is open, beside those that serve files.
	static constexpr int WORKER_THREADS = 100;

	// Clock: what the idle-connection rules and the slow-reader window read.
	explicit WebConnection(const CClock& Clock = CClock::System()) : m_Unfinished(Clock), m_Answers(Clock)
	{
	}
	virtual ~WebConnection();
	WebConnection(const WebConnection&) = delete;
	WebConnection& operator=(const WebConnection&) = delete;

	// Listens on the address (empty: every interface) and port. Plain HTTP requests get the file
	// server's handler: the probe, and the files of szDocumentRoot when it is not null.
	bool StartServer(const char* szAddress, unsigned short usPort, const char* szDocumentRoot);
	// Inside UpdateNetwork the stop waits until the poll returns.
	void StopServer();
	bool IsRunning() const
	{
		return m_pContext != nullptr;
	}

	// One binary frame with the packet's bytes to every upgraded connection; false when stopped.
	bool SendPacket(Packet* pPacket);
	// To one connection; false when it has closed.
	bool Send(CWebPeer* pPeer, Packet* pPacket);
	// Sends a close frame and ends the connection without waiting for the other side's answer;
	// later messages of that connection are ignored.
	void Close(CWebPeer* pPeer);
	// Upgrades beyond this many open connections from one address are refused (0: no limit).
	// Set before StartServer.
	void SetMaxPeersPerAddress(size_t iMax)
	{
		m_iMaxPeersPerAddress = iMax;
	}

	// Main thread, once a frame: delivers the queued upgrades, messages and closes in order.
	void UpdateNetwork();

  protected:
	// A message whose header was read; the stream reads the payload and lives only for the call.
	virtual void ProcessPacket(CWebPeer* pPeer, unsigned int uiId, Stream* pStream);
	virtual void OnPlayerConnect(CWebPeer* pPeer);
	virtual void OnPlayerDisconnect(CWebPeer* pPeer);

  private:
	enum eEventType
	{
		EVENT_CONNECT,
		EVENT_MESSAGE,
		EVENT_CLOSE,
	};
	struct tEvent
	{
		eEventType m_eType;
		std::shared_ptr<CWebPeer> m_pPeer;
		std::vector<uint8_t> m_Data;
	};

	// False when it is a message beyond the connection's share of the queue.
	bool Queue(eEventType eType, const std::shared_ptr<CWebPeer>& pPeer, std::vector<uint8_t> Data = {});
	void Deliver(tEvent& Event);
	void DeliverMessage(CWebPeer* pPeer, const std::vector<uint8_t>& Data);
	void FreeContext();
	enum eOpcode
	{
		OPCODE_CONTINUATION = 0x0,
		OPCODE_TEXT = 0x1,
		OPCODE_BINARY = 0x2,
		OPCODE_CLOSE = 0x8,
		OPCODE_PING = 0x9,
		OPCODE_PONG = 0xA,
	};

	// civetweb's callbacks, on its worker threads.
	static int OnRequest(mg_connection* pConnection);
	static void OnConnectionClosed(const mg_connection* pConnection);
	// An upgrade request: answered, then its frames read until the connection ends (the status).
	int ServeWebsocket(mg_connection* pConnection);
	void ReadFrames(const std::shared_ptr<CWebPeer>& pPeer);
	// Handles the frame at the start of pBytes: its length, 0 while it is incomplete, -1 when the
	// connection fails.
	ptrdiff_t TakeFrame(CWebPeer& Peer, const std::shared_ptr<CWebPeer>& pPeer, uint8_t* pBytes, size_t iLength);
	// The per-address cap on upgraded connections: false when the address is at it.
	bool TakeAddressSlot(const char* szAddress);
	void ReleaseAddressSlot(const char* szAddress);

	mg_context* m_pContext = nullptr;
	CUnfinishedRequests m_Unfinished;
	CAnswerLimits m_Answers;
	bool m_bPolling = false;
	bool m_bStopDeferred = false;

	std::mutex m_QueueMutex;
	std::vector<tEvent> m_Queue;
	std::vector<tEvent> m_Delivering;
	// Main thread: the connections whose upgrade was delivered and whose close was not.
	std::vector<std::shared_ptr<CWebPeer>> m_Peers;

	// civetweb's threads: the upgraded connections of each address.
	size_t m_iMaxPeersPerAddress = 0;
	std::mutex m_AddressMutex;
	std::unordered_map<std::string, size_t> m_PeersPerAddress;
};

} // namespace Talvex3D
