#include <Network/WebConnection.h>

#include <Network/ConnectionSocket.h>
#include <Network/HttpServer.h>
#include <Network/Packet.h>
#include <Network/WebSocketAccept.h>

#include <Engine/Context.h>
#include <Engine/MemoryStream.h>
#include <Engine/StringManager.h>

#include <civetweb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

namespace Talvex3D
{

namespace
{

uint32_t ReadLE32(const uint8_t* pBytes)
{
	return uint32_t(pBytes[0]) | uint32_t(pBytes[1]) << 8 | uint32_t(pBytes[2]) << 16 | uint32_t(pBytes[3]) << 24;
}

// Whether a frame can go out without waiting on the client: one that stops reading fills its
// socket's send buffer, and civetweb would wait on it for seconds, the main thread with it.
// Unknown sockets (-1) are written as before.
bool CanWriteNow(int iSocket)
{
	pollfd Poll = {iSocket, POLLOUT, 0};
	return iSocket < 0 || (poll(&Poll, 1, 0) == 1 && (Poll.revents & POLLOUT) != 0);
}

} // namespace

bool CWebPeer::IsOpen()
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	return m_pConnection != nullptr && !m_bClosing;
}

WebConnection::~WebConnection()
{
	// civetweb's threads are joined here, so no handler runs on a half-destroyed object.
	FreeContext();
}

bool WebConnection::StartServer(const char* szAddress, unsigned short usPort, const char* szDocumentRoot)
{
	if (m_pContext != nullptr)
		return false;
	CHttpServer::InitLibrary();
	const std::string strListen = CHttpServer::ListenText(szAddress, usPort);
	const std::string strRequestTimeout = std::to_string(REQUEST_TIMEOUT_MS);
	// A connection whose request (the upgrade) has not come by then is dropped: a worker thread
	// waits on each. Upgraded connections are not timed by civetweb.
	const std::string strWorkers = std::to_string(WORKER_THREADS);
	std::vector<const char*> Options = {"listening_ports",         strListen.c_str(), "request_timeout_ms",
	                                    strRequestTimeout.c_str(), "num_threads",     strWorkers.c_str()};
	CHttpServer::AddServingOptions(Options, szDocumentRoot);
	Options.push_back(nullptr);

	mg_callbacks Callbacks = {};
	Callbacks.begin_request = OnRequest;
	Callbacks.log_message = CHttpServer::LogMessage;
	Callbacks.connection_close = OnConnectionClosed;
	m_pContext = mg_start(&Callbacks, this, Options.data());
	if (m_pContext == nullptr)
		return false;
	// Idle connections and slow readers would hold its workers as they would the file server's.
	mg_server_port Port = {};
	mg_get_server_ports(m_pContext, 1, &Port);
	m_Unfinished.Start(static_cast<unsigned short>(Port.port));
	return true;
}

void WebConnection::StopServer()
{
	if (m_bPolling)
	{
		m_bStopDeferred = true;
		return;
	}
	FreeContext();
}

void WebConnection::FreeContext()
{
	m_bStopDeferred = false;
	if (m_pContext != nullptr)
	{
		m_Unfinished.EndAll();
		mg_stop(m_pContext);
		m_Unfinished.Stop();
		m_pContext = nullptr;
	}
	std::lock_guard<std::mutex> Lock(m_QueueMutex);
	m_Queue.clear();
	m_Peers.clear();
}

bool WebConnection::Send(CWebPeer* pPeer, Packet* pPacket)
{
	if (m_pContext == nullptr || pPeer == nullptr || pPacket == nullptr)
		return false;
	std::lock_guard<std::mutex> Lock(pPeer->m_Mutex);
	if (pPeer->m_pConnection == nullptr || pPeer->m_bClosing)
		return false;
	// A client that does not take in what it is sent is ended rather than waited for.
	if (!CanWriteNow(pPeer->m_iSocket))
	{
		pPeer->m_bClosing = true;
		shutdown(pPeer->m_iSocket, SHUT_RDWR);
		return false;
	}
	return mg_websocket_write(pPeer->m_pConnection, MG_WEBSOCKET_OPCODE_BINARY,
	                          reinterpret_cast<const char*>(pPacket->GetBuffer()), pPacket->GetLength()) > 0;
}

bool WebConnection::SendPacket(Packet* pPacket)
{
	if (m_pContext == nullptr)
		return false;
	for (const std::shared_ptr<CWebPeer>& pPeer : m_Peers)
		Send(pPeer.get(), pPacket);
	return true;
}

void WebConnection::Close(CWebPeer* pPeer)
{
	std::lock_guard<std::mutex> Lock(pPeer->m_Mutex);
	if (pPeer->m_pConnection == nullptr || pPeer->m_bClosing)
		return;
	pPeer->m_bClosing = true;
	// A client that has stopped reading gets no close frame: both sides end at once.
	if (!CanWriteNow(pPeer->m_iSocket))
	{
		shutdown(pPeer->m_iSocket, SHUT_RDWR);
		return;
	}
	// Status 1008, policy violation.
	const char Status[2] = {0x03, static_cast<char>(0xF0)};
	mg_websocket_write(pPeer->m_pConnection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, Status, sizeof(Status));
	// The read side ends at once: civetweb leaves its read loop and closes the socket (the close
	// frame still goes out), whether or not the other side ever answers. The socket is open while
	// m_pConnection is set: OnClose clears it under the same lock before civetweb closes it.
	if (pPeer->m_iSocket >= 0)
		shutdown(pPeer->m_iSocket, SHUT_RD);
}

void WebConnection::UpdateNetwork()
{
	if (m_pContext == nullptr)
		return;
	{
		std::lock_guard<std::mutex> Lock(m_QueueMutex);
		m_Delivering.swap(m_Queue);
		// What was waiting is taken: the senders get their full share again.
		for (tEvent& Event : m_Delivering)
		{
			Event.m_pPeer->m_iQueuedMessages = 0;
			Event.m_pPeer->m_iQueuedBytes = 0;
		}
	}
	m_bPolling = true;
	for (tEvent& Event : m_Delivering)
	{
		if (m_bStopDeferred)
			break;
		Deliver(Event);
	}
	m_Delivering.clear();
	m_bPolling = false;
	if (m_bStopDeferred)
		FreeContext();
}

void WebConnection::Deliver(tEvent& Event)
{
	CWebPeer* pPeer = Event.m_pPeer.get();
	switch (Event.m_eType)
	{
	case EVENT_CONNECT:
		pPeer->m_bReported = true;
		m_Peers.push_back(Event.m_pPeer);
		OnPlayerConnect(pPeer);
		break;
	case EVENT_MESSAGE:
		if (pPeer->m_bReported && !pPeer->m_bClosing)
			DeliverMessage(pPeer, Event.m_Data);
		break;
	case EVENT_CLOSE:
		// Set before the close was queued, under the queue's lock.
		if (pPeer->m_bOverrun)
			Context::LogWarn("Websocket connection from %s ended: it sent messages faster than the server took them",
			                 pPeer->GetAddress());
		if (!pPeer->m_bReported)
			break;
		m_Peers.erase(std::remove(m_Peers.begin(), m_Peers.end(), Event.m_pPeer), m_Peers.end());
		OnPlayerDisconnect(pPeer);
		break;
	}
}

void WebConnection::DeliverMessage(CWebPeer* pPeer, const std::vector<uint8_t>& Data)
{
	constexpr size_t HEADER = 1 + PACKET_HEADER_SIZE;
	if (Data.size() < HEADER || Data[0] != MESSAGE_MARKER || ReadLE32(&Data[1]) != PACKET_MAGIC)
		return;
	CMemoryStream Stream(const_cast<uint8_t*>(Data.data()), Data.size(), true, false);
	Stream.Seek(HEADER, 0);
	ProcessPacket(pPeer, ReadLE32(&Data[5]), &Stream);
}

void WebConnection::ProcessPacket(CWebPeer*, unsigned int, Stream*)
{
}

void WebConnection::OnPlayerConnect(CWebPeer*)
{
}

void WebConnection::OnPlayerDisconnect(CWebPeer*)
{
}

bool WebConnection::Queue(eEventType eType, const std::shared_ptr<CWebPeer>& pPeer, std::vector<uint8_t> Data)
{
	std::lock_guard<std::mutex> Lock(m_QueueMutex);
	if (eType == EVENT_MESSAGE)
	{
		if (pPeer->m_iQueuedMessages >= MAX_QUEUED_MESSAGES || Data.size() > MAX_QUEUED_BYTES - pPeer->m_iQueuedBytes)
		{
			pPeer->m_bOverrun = true;
			return false;
		}
		pPeer->m_iQueuedMessages++;
		pPeer->m_iQueuedBytes += Data.size();
	}
	m_Queue.push_back({eType, pPeer, std::move(Data)});
	return true;
}

// civetweb worker threads from here on.

int WebConnection::OnRequest(mg_connection* pConnection)
{
	WebConnection* pSelf = static_cast<WebConnection*>(mg_get_user_data(mg_get_context(pConnection)));
	pSelf->m_Unfinished.OnRequest(pConnection);
	const char* szUpgrade = mg_get_header(pConnection, "Upgrade");
	if (szUpgrade != nullptr && strcasecmp(szUpgrade, "websocket") == 0)
		return pSelf->ServeWebsocket(pConnection);
	return CHttpServer::HTTPHandler(pConnection, pSelf->m_Answers);
}

void WebConnection::OnConnectionClosed(const mg_connection* pConnection)
{
	static_cast<WebConnection*>(mg_get_user_data(mg_get_context(pConnection)))->m_Unfinished.OnClose(pConnection);
}

bool WebConnection::TakeAddressSlot(const char* szAddress)
{
	if (m_iMaxPeersPerAddress == 0)
		return true;
	std::lock_guard<std::mutex> Lock(m_AddressMutex);
	size_t& iPeers = m_PeersPerAddress[szAddress];
	if (iPeers >= m_iMaxPeersPerAddress)
		return false;
	iPeers++;
	return true;
}

void WebConnection::ReleaseAddressSlot(const char* szAddress)
{
	if (m_iMaxPeersPerAddress == 0)
		return;
	std::lock_guard<std::mutex> Lock(m_AddressMutex);
	auto Found = m_PeersPerAddress.find(szAddress);
	if (Found != m_PeersPerAddress.end() && --Found->second == 0)
		m_PeersPerAddress.erase(Found);
}

int WebConnection::ServeWebsocket(mg_connection* pConnection)
{
	const char* szKey = mg_get_header(pConnection, "Sec-WebSocket-Key");
	const char* szVersion = mg_get_header(pConnection, "Sec-WebSocket-Version");
	if (szKey == nullptr || szVersion == nullptr || strcmp(szVersion, "13") != 0)
	{
		mg_send_http_error(pConnection, 400, "%s", "Bad Request");
		return 400;
	}
	const char* szAddress = mg_get_request_info(pConnection)->remote_addr;
	// Refused before the upgrade.
	if (!TakeAddressSlot(szAddress))
	{
		mg_printf(pConnection, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
		return 503;
	}
	auto pPeer = std::make_shared<CWebPeer>();
	pPeer->m_pConnection = pConnection;
	pPeer->m_iSocket = FindConnectionSocket(pConnection);
	_strlcpy(pPeer->m_szAddress, szAddress, sizeof(pPeer->m_szAddress));
	if (pPeer->m_iSocket >= 0 &&
	    mg_printf(pConnection,
	              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
	              "Sec-WebSocket-Accept: %s\r\n\r\n",
	              WebSocketAccept(szKey).c_str()) > 0)
	{
		Queue(EVENT_CONNECT, pPeer);
		ReadFrames(pPeer);
		// Sends from the main thread stop here; civetweb closes the socket once this returns.
		{
			std::lock_guard<std::mutex> Lock(pPeer->m_Mutex);
			pPeer->m_pConnection = nullptr;
			pPeer->m_iSocket = -1;
		}
		Queue(EVENT_CLOSE, pPeer);
	}
	ReleaseAddressSlot(pPeer->m_szAddress);
	return 101;
}

void WebConnection::ReadFrames(const std::shared_ptr<CWebPeer>& pPeer)
{
	// The client waits for the 101 before it sends a frame, so nothing of it was read with the
	// request: the frames are read from the socket itself. Bytes not yet parsed: at most a frame
	// header and the largest message.
	std::vector<uint8_t> Buffer;
	uint8_t rgChunk[16384];
	for (;;)
	{
		size_t iUsed = 0;
		for (;;)
		{
			const ptrdiff_t iFrame = TakeFrame(*pPeer, pPeer, Buffer.data() + iUsed, Buffer.size() - iUsed);
			if (iFrame < 0)
				return;
			if (iFrame == 0)
				break;
			iUsed += static_cast<size_t>(iFrame);
		}
		Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<ptrdiff_t>(iUsed));
		// Close and stopping end the read side: the poll returns and the read finds the end.
		pollfd Poll = {pPeer->m_iSocket, POLLIN, 0};
		if (poll(&Poll, 1, -1) < 0 && errno != EINTR)
			return;
		const ssize_t iRead = recv(pPeer->m_iSocket, rgChunk, sizeof(rgChunk), MSG_DONTWAIT);
		if (iRead == 0 || (iRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
			return;
		if (iRead > 0)
			Buffer.insert(Buffer.end(), rgChunk, rgChunk + iRead);
	}
}

ptrdiff_t WebConnection::TakeFrame(CWebPeer& Peer, const std::shared_ptr<CWebPeer>& pPeer, uint8_t* pBytes,
                                   size_t iLength)
{
	if (iLength < 2)
		return 0;
	const bool bFinal = (pBytes[0] & 0x80) != 0;
	const int iOpcode = pBytes[0] & 0x0F;
	const bool bControl = (iOpcode & 0x08) != 0;
	uint64_t ullLength = pBytes[1] & 0x7F;
	// Every client frame is masked, and no extension was agreed that could give the reserved bits
	// a meaning: anything else fails the connection (RFC 6455, section 5).
	if ((pBytes[0] & 0x70) != 0 || (pBytes[1] & 0x80) == 0 || (bControl && (!bFinal || ullLength > 125)))
		return -1;
	size_t iHeader = 2;
	if (ullLength >= 126)
	{
		const size_t iBytes = ullLength == 126 ? 2 : 8;
		if (iLength < 2 + iBytes)
			return 0;
		ullLength = 0;
		for (size_t i = 0; i < iBytes; i++)
			ullLength = ullLength << 8 | pBytes[2 + i];
		iHeader += iBytes;
	}
	// Refused on its header: no frame may make a message larger than the largest.
	if (!bControl && ullLength > MAX_MESSAGE_SIZE - Peer.m_Message.size())
		return -1;
	iHeader += 4;
	if (iLength < iHeader + ullLength)
		return 0;
	uint8_t* pData = pBytes + iHeader;
	const uint8_t* pMask = pData - 4;
	for (size_t i = 0; i < ullLength; i++)
		pData[i] ^= pMask[i % 4];
	const size_t iPayload = static_cast<size_t>(ullLength);
	switch (iOpcode)
	{
	case OPCODE_CLOSE: {
		// Answered with its status, and the connection ends.
		std::lock_guard<std::mutex> Lock(Peer.m_Mutex);
		if (CanWriteNow(Peer.m_iSocket))
			mg_websocket_write(Peer.m_pConnection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE,
			                   reinterpret_cast<const char*>(pData), std::min<size_t>(iPayload, 2));
		return -1;
	}
	case OPCODE_PONG:
		break;
	case OPCODE_PING: {
		// Pongs that the client does not read are not sent: the lock would be held while waiting.
		std::lock_guard<std::mutex> Lock(Peer.m_Mutex);
		if (CanWriteNow(Peer.m_iSocket))
			mg_websocket_write(Peer.m_pConnection, MG_WEBSOCKET_OPCODE_PONG, reinterpret_cast<const char*>(pData),
			                   iPayload);
		break;
	}
	case OPCODE_TEXT:
	case OPCODE_BINARY:
		// A new message while another is unfinished breaks the protocol.
		if (Peer.m_bInMessage)
			return -1;
		Peer.m_bInMessage = true;
		[[fallthrough]];
	case OPCODE_CONTINUATION:
		if (!Peer.m_bInMessage)
			return -1;
		Peer.m_Message.insert(Peer.m_Message.end(), pData, pData + iPayload);
		if (bFinal)
		{
			Peer.m_bInMessage = false;
			const bool bQueued = Queue(EVENT_MESSAGE, pPeer, std::move(Peer.m_Message));
			Peer.m_Message = {};
			if (!bQueued)
				return -1;
		}
		break;
	default:
		return -1;
	}
	return static_cast<ptrdiff_t>(iHeader + iPayload);
}

} // namespace Talvex3D
