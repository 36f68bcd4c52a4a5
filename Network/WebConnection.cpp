#include <Network/WebConnection.h>

#include <Network/ConnectionSocket.h>
#include <Network/HttpServer.h>
#include <Network/Packet.h>

#include <Engine/Context.h>
#include <Engine/MemoryStream.h>
#include <Engine/StringManager.h>

#include <civetweb.h>

#include <algorithm>
#include <cstring>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Talvex3D
{

namespace
{

uint32_t ReadLE32(const uint8_t* pBytes)
{
	return uint32_t(pBytes[0]) | uint32_t(pBytes[1]) << 8 | uint32_t(pBytes[2]) << 16 | uint32_t(pBytes[3]) << 24;
}

// The bytes that civetweb has taken from a socket: what came, less what waits unread; 0 when
// unknown.
uint64_t TakenBytes(int iSocket)
{
	tcp_info Info = {};
	socklen_t iLength = sizeof(Info);
	int iUnread = 0;
	if (iSocket < 0 || getsockopt(iSocket, IPPROTO_TCP, TCP_INFO, &Info, &iLength) != 0 ||
	    ioctl(iSocket, FIONREAD, &iUnread) != 0 || Info.tcpi_bytes_received < static_cast<uint64_t>(iUnread))
		return 0;
	return Info.tcpi_bytes_received - static_cast<uint64_t>(iUnread);
}

// Whether a frame can go out without waiting on the client: one that stops reading fills its
// socket's send buffer, and civetweb would wait on it for seconds, the main thread with it.
// Unknown sockets (-1) are written as before.
bool CanWriteNow(int iSocket)
{
	pollfd Poll = {iSocket, POLLOUT, 0};
	return iSocket < 0 || (poll(&Poll, 1, 0) == 1 && (Poll.revents & POLLOUT) != 0);
}

std::shared_ptr<CWebPeer>* PeerOf(const mg_connection* pConnection)
{
	return static_cast<std::shared_ptr<CWebPeer>*>(mg_get_user_connection_data(pConnection));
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
	// Every path upgrades.
	mg_set_websocket_handler(m_pContext, "**", OnUpgradeRequest, OnReady, OnFrame, OnClose, this);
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
	else
		EndOverlongFrames();
}

void WebConnection::EndOverlongFrames()
{
	for (const std::shared_ptr<CWebPeer>& pPeer : m_Peers)
	{
		bool bOverlong;
		{
			std::lock_guard<std::mutex> Lock(pPeer->m_Mutex);
			if (pPeer->m_pConnection == nullptr || pPeer->m_bClosing)
				continue;
			// The socket is open while m_pConnection is set.
			const uint64_t ullTaken = TakenBytes(pPeer->m_iSocket);
			bOverlong =
			    ullTaken > pPeer->m_ullTaken && ullTaken - pPeer->m_ullTaken > MAX_MESSAGE_SIZE + OVERLONG_SLACK;
		}
		if (bOverlong)
			Close(pPeer.get());
	}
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

int WebConnection::OnUpgradeRequest(const mg_connection* pConnection, void* pUser)
{
	WebConnection* pSelf = static_cast<WebConnection*>(pUser);
	const char* szAddress = mg_get_request_info(pConnection)->remote_addr;
	if (pSelf->m_iMaxPeersPerAddress != 0)
	{
		std::lock_guard<std::mutex> Lock(pSelf->m_AddressMutex);
		size_t& iPeers = pSelf->m_PeersPerAddress[szAddress];
		// Refused before the upgrade: civetweb ends the connection.
		if (iPeers >= pSelf->m_iMaxPeersPerAddress)
			return 1;
		iPeers++;
	}
	auto* pHolder = new std::shared_ptr<CWebPeer>(std::make_shared<CWebPeer>());
	(*pHolder)->m_pConnection = const_cast<mg_connection*>(pConnection);
	(*pHolder)->m_iSocket = FindConnectionSocket(pConnection);
	_strlcpy((*pHolder)->m_szAddress, szAddress, sizeof((*pHolder)->m_szAddress));
	mg_set_user_connection_data(pConnection, pHolder);
	return 0;
}

void WebConnection::OnReady(mg_connection* pConnection, void* pUser)
{
	if (std::shared_ptr<CWebPeer>* pHolder = PeerOf(pConnection))
	{
		(*pHolder)->m_ullTaken = TakenBytes((*pHolder)->m_iSocket);
		static_cast<WebConnection*>(pUser)->Queue(EVENT_CONNECT, *pHolder);
	}
}

int WebConnection::OnFrame(mg_connection* pConnection, int iBits, char* pData, size_t iLength, void* pUser)
{
	std::shared_ptr<CWebPeer>* pHolder = PeerOf(pConnection);
	if (pHolder == nullptr)
		return 0;
	CWebPeer& Peer = **pHolder;
	Peer.m_ullTaken = TakenBytes(Peer.m_iSocket);
	const int iOpcode = iBits & 0x0F;
	const bool bFinal = (iBits & 0x80) != 0;
	// No extension was agreed, so a reserved bit fails the connection.
	if ((iBits & 0x70) != 0)
		return 0;
	switch (iOpcode)
	{
	case MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE:
	case MG_WEBSOCKET_OPCODE_PONG:
		return 1;
	case MG_WEBSOCKET_OPCODE_PING: {
		// Pongs that the client does not read are not sent: the lock would be held while waiting.
		std::lock_guard<std::mutex> Lock(Peer.m_Mutex);
		if (CanWriteNow(Peer.m_iSocket))
			mg_websocket_write(pConnection, MG_WEBSOCKET_OPCODE_PONG, pData, iLength);
		return 1;
	}
	case MG_WEBSOCKET_OPCODE_TEXT:
	case MG_WEBSOCKET_OPCODE_BINARY:
		// A new message while another is unfinished breaks the protocol.
		if (Peer.m_bInMessage)
			return 0;
		Peer.m_Message.clear();
		Peer.m_bInMessage = true;
		break;
	case MG_WEBSOCKET_OPCODE_CONTINUATION:
		if (!Peer.m_bInMessage)
			return 0;
		break;
	default:
		return 0;
	}
	if (iLength > MAX_MESSAGE_SIZE - Peer.m_Message.size())
		return 0;
	Peer.m_Message.insert(Peer.m_Message.end(), pData, pData + iLength);
	if (bFinal)
	{
		Peer.m_bInMessage = false;
		const bool bQueued =
		    static_cast<WebConnection*>(pUser)->Queue(EVENT_MESSAGE, *pHolder, std::move(Peer.m_Message));
		Peer.m_Message = {};
		return bQueued ? 1 : 0;
	}
	return 1;
}

void WebConnection::OnClose(const mg_connection* pConnection, void* pUser)
{
	std::shared_ptr<CWebPeer>* pHolder = PeerOf(pConnection);
	if (pHolder == nullptr)
		return;
	{
		std::lock_guard<std::mutex> Lock((*pHolder)->m_Mutex);
		(*pHolder)->m_pConnection = nullptr;
		(*pHolder)->m_iSocket = -1;
	}
	WebConnection* pSelf = static_cast<WebConnection*>(pUser);
	if (pSelf->m_iMaxPeersPerAddress != 0)
	{
		std::lock_guard<std::mutex> Lock(pSelf->m_AddressMutex);
		auto Found = pSelf->m_PeersPerAddress.find((*pHolder)->m_szAddress);
		if (Found != pSelf->m_PeersPerAddress.end() && --Found->second == 0)
			pSelf->m_PeersPerAddress.erase(Found);
	}
	pSelf->Queue(EVENT_CLOSE, *pHolder);
	mg_set_user_connection_data(pConnection, nullptr);
	delete pHolder;
}

int WebConnection::OnRequest(mg_connection* pConnection)
{
	WebConnection* pSelf = static_cast<WebConnection*>(mg_get_user_data(mg_get_context(pConnection)));
	pSelf->m_Unfinished.OnRequest(pConnection);
	return CHttpServer::HTTPHandler(pConnection, pSelf->m_Answers);
}

void WebConnection::OnConnectionClosed(const mg_connection* pConnection)
{
	static_cast<WebConnection*>(mg_get_user_data(mg_get_context(pConnection)))->m_Unfinished.OnClose(pConnection);
	// A connection whose upgrade failed after it was counted never reached OnClose.
	if (PeerOf(pConnection) != nullptr)
		OnClose(pConnection, mg_get_user_data(mg_get_context(pConnection)));
}

} // namespace Talvex3D
