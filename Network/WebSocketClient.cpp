/*
 * Drives a non-blocking websocket client through its states, one Poll call at a time. Connect
 * parses the address, builds the upgrade request and starts a background getaddrinfo_a look-up.
 * Poll then starts the TCP connect, waits for it, sends the request, checks the 101 answer and
 * reads frames. Outgoing bytes wait in m_In's twin m_Out until Flush sends them, incoming bytes
 * gather in m_In through Receive, and fragments join in m_Message. Fail closes and reports
 * OnClose, while Close tears down without an event. Callbacks may call Close, so the state is
 * rechecked after each.
 */
#include <Network/WebSocketAccept.h>
#include <Network/WebSocketClient.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Talvex3D
{

namespace
{

// The largest frame a server may send, header (at most 10 bytes) included: a poll reads no more,
// so a server that sends faster than we read neither holds up the frame nor grows the buffer.
constexpr size_t MAX_BUFFERED_IN = CWebSocketClient::MAX_MESSAGE_SIZE + 10;
// Pongs and messages that a server does not take in: beyond this it is left, not buffered for.
constexpr size_t MAX_PENDING_OUT = 4 * CWebSocketClient::MAX_MESSAGE_SIZE;

// The value of a header line in the upgrade answer (names without regard to case), or empty.
std::string HeaderValue(const std::string& strHead, const char* szName)
{
	const size_t iNameLength = strlen(szName);
	// The search starts at the first CRLF, so the status line is never taken for a header.
	size_t iAt = strHead.find("\r\n");
	while (iAt != std::string::npos && iAt + 2 < strHead.size())
	{
		const size_t iLine = iAt + 2;
		const size_t iEnd = strHead.find("\r\n", iLine);
		if (iEnd == std::string::npos)
			break;
		// The name must be followed directly by a colon, so "Upgrade" does not match "Upgrade-Foo:
		// x".
		if (iEnd - iLine > iNameLength && strHead[iLine + iNameLength] == ':' &&
		    strncasecmp(strHead.c_str() + iLine, szName, iNameLength) == 0)
		{
			size_t iValue = iLine + iNameLength + 1;
			while (iValue < iEnd && (strHead[iValue] == ' ' || strHead[iValue] == '\t'))
				iValue++;
			size_t iValueEnd = iEnd;
			while (iValueEnd > iValue && (strHead[iValueEnd - 1] == ' ' || strHead[iValueEnd - 1] == '\t'))
				iValueEnd--;
			// Blanks around the value are cut: "Upgrade:  websocket \r\n" yields "websocket".
			return strHead.substr(iValue, iValueEnd - iValue);
		}
		iAt = iEnd;
	}
	return "";
}

} // namespace

CWebSocketClient::~CWebSocketClient()
{
	Close();
}

bool CWebSocketClient::Connect(const char* szUrl, const char* szSubprotocol, const char* szExtraHeaders)
{
	// Only a closed client may connect, so a Connect during any stage returns false.
	if (m_eState != STATE_CLOSED || szUrl == nullptr)
		return false;
	std::string strUrl = szUrl;
	if (strncasecmp(strUrl.c_str(), "ws://", 5) == 0)
		strUrl.erase(0, 5);
	const size_t iPathAt = strUrl.find('/');
	const std::string strPath = iPathAt == std::string::npos ? "/" : strUrl.substr(iPathAt);
	const std::string strAuthority = strUrl.substr(0, iPathAt);
	// The last colon splits host and port: "game.local:8080/chat" gives host "game.local", port
	// "8080" and path "/chat". Without a colon the port is 80.
	const size_t iColon = strAuthority.rfind(':');
	m_strHost = strAuthority.substr(0, iColon);
	m_strPort = iColon == std::string::npos ? "80" : strAuthority.substr(iColon + 1);
	// The path is pasted into the request line, so CR, LF or a space in it is refused.
	if (m_strHost.empty() || m_strPort.empty() || m_strPort.find_first_not_of("0123456789") != std::string::npos ||
	    strPath.find_first_of("\r\n ") != std::string::npos)
		return false;

	uint8_t rgKey[16];
	if (RAND_bytes(rgKey, sizeof(rgKey)) != 1)
		return false;
	const std::string strKey = EncodeBase64(rgKey, sizeof(rgKey));
	// The value the server must return is worked out now from the 24-character key.
	m_strExpectedAccept = WebSocketAccept(strKey);
	m_strSubprotocol = szSubprotocol != nullptr ? szSubprotocol : "";
	m_strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: " + strAuthority +
	               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + strKey +
	               "\r\nSec-WebSocket-Version: 13\r\n";
	if (!m_strSubprotocol.empty())
		m_strRequest += "Sec-WebSocket-Protocol: " + m_strSubprotocol + "\r\n";
	// Extra headers are appended as given, so each must already end in CRLF.
	if (szExtraHeaders != nullptr)
		m_strRequest += szExtraHeaders;
	m_strRequest += "\r\n";

	// The name is looked up in the background; Poll picks the answer up.
	m_pResolve = new gaicb{};
	// ar_name and ar_service point into m_strHost and m_strPort, which must not change until the
	// look-up is released.
	auto* pHints = new addrinfo{};
	pHints->ai_family = AF_UNSPEC;
	pHints->ai_socktype = SOCK_STREAM;
	m_pResolve->ar_name = m_strHost.c_str();
	m_pResolve->ar_service = m_strPort.c_str();
	m_pResolve->ar_request = pHints;
	gaicb* rgRequests[1] = {m_pResolve};
	if (getaddrinfo_a(GAI_NOWAIT, rgRequests, 1, nullptr) != 0)
	{
		delete pHints;
		delete m_pResolve;
		m_pResolve = nullptr;
		return false;
	}
	// The timeout counts from here, across resolving, connecting and upgrading.
	m_ullStarted = m_Clock.GetTicks();
	m_eState = STATE_RESOLVING;
	return true;
}

void CWebSocketClient::Close()
{
	if (m_pResolve != nullptr)
	{
		// A look-up still running keeps pointers into the request: wait for it to let go.
		gaicb* rgRequests[1] = {m_pResolve};
		// A running look-up cannot be cancelled, so gai_suspend blocks until it finishes before
		// its memory is freed.
		if (gai_cancel(m_pResolve) == EAI_NOTCANCELED)
			gai_suspend(rgRequests, 1, nullptr);
		if (m_pResolve->ar_result != nullptr)
			freeaddrinfo(m_pResolve->ar_result);
		delete m_pResolve->ar_request;
		delete m_pResolve;
		m_pResolve = nullptr;
	}
	if (m_iSocket >= 0)
		close(m_iSocket);
	m_iSocket = -1;
	m_eState = STATE_CLOSED;
	m_In.clear();
	m_Out.clear();
	m_Message.clear();
	m_bInMessage = false;
}

void CWebSocketClient::Fail(CWebSocketClientEvents* pEvents)
{
	// The state is read before Close resets it, so OnClose can tell a dropped connection from one
	// never made.
	const bool bWasOpen = m_eState == STATE_OPEN;
	Close();
	if (pEvents != nullptr)
		pEvents->OnClose(bWasOpen);
}

bool CWebSocketClient::StartConnect()
{
	// Only the first resolved address is tried.
	const addrinfo* pAddress = m_pResolve->ar_result;
	if (pAddress == nullptr)
		return false;
	// The socket is non-blocking, so connect returns EINPROGRESS at once and Poll checks
	// completion later.
	m_iSocket = socket(pAddress->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (m_iSocket < 0)
		return false;
	int iOne = 1;
	setsockopt(m_iSocket, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof(iOne));
	if (connect(m_iSocket, pAddress->ai_addr, pAddress->ai_addrlen) != 0 && errno != EINPROGRESS)
		return false;
	// The request is only queued here; Flush sends it once the socket is connected.
	m_Out.assign(m_strRequest.begin(), m_strRequest.end());
	return true;
}

void CWebSocketClient::Poll(CWebSocketClientEvents* pEvents)
{
	if (m_eState == STATE_CLOSED)
		return;
	// With 10000 ms, a client still upgrading 10001 ms after Connect fails.
	if (m_eState != STATE_OPEN && m_Clock.GetTicks() - m_ullStarted > CONNECT_TIMEOUT_MS)
		return Fail(pEvents);

	if (m_eState == STATE_RESOLVING)
	{
		const int iResult = gai_error(m_pResolve);
		if (iResult == EAI_INPROGRESS)
			return;
		// StartConnect runs before the result list is freed, because it reads the address from
		// that list.
		const bool bStarted = iResult == 0 && StartConnect();
		if (m_pResolve->ar_result != nullptr)
			freeaddrinfo(m_pResolve->ar_result);
		delete m_pResolve->ar_request;
		delete m_pResolve;
		m_pResolve = nullptr;
		if (!bStarted)
			return Fail(pEvents);
		m_eState = STATE_CONNECTING;
	}
	if (m_eState == STATE_CONNECTING)
	{
		// Writable means connected, or failed (SO_ERROR tells).
		int iError = 0;
		socklen_t iSize = sizeof(iError);
		// A set SO_ERROR means the connect failed; a pending connect still reports 0.
		if (getsockopt(m_iSocket, SOL_SOCKET, SO_ERROR, &iError, &iSize) != 0 || iError != 0)
			return Fail(pEvents);
		sockaddr_storage Peer;
		socklen_t iPeerSize = sizeof(Peer);
		// getpeername fails until the connect completes, so Poll tries again next time, bounded by
		// the timeout.
		if (getpeername(m_iSocket, reinterpret_cast<sockaddr*>(&Peer), &iPeerSize) != 0)
			return;
		m_eState = STATE_UPGRADING;
	}
	if (!Flush() || !Receive())
		return Fail(pEvents);
	if (m_eState == STATE_UPGRADING)
	{
		// The head ends at the first blank line; any bytes after it are frames and stay in m_In.
		const size_t iEnd = std::string(m_In.begin(), m_In.end()).find("\r\n\r\n");
		if (iEnd == std::string::npos)
		{
			if (m_In.size() > 16 * 1024)
				return Fail(pEvents);
			return;
		}
		if (!ReadUpgradeAnswer())
			return Fail(pEvents);
		// Frame bytes that arrived with the answer are read further down in this same Poll.
		m_In.erase(m_In.begin(), m_In.begin() + ptrdiff_t(iEnd + 4));
		m_eState = STATE_OPEN;
		if (pEvents != nullptr)
			pEvents->OnOpen();
		// OnOpen may have closed the client.
		if (m_eState != STATE_OPEN)
			return;
	}
	// The Flush after reading sends the pongs that ReadFrames queued.
	if (m_eState == STATE_OPEN && (!ReadFrames(pEvents) || !Flush()))
		Fail(pEvents);
}

bool CWebSocketClient::ReadUpgradeAnswer()
{
	const std::string strHead(m_In.begin(), m_In.end());
	if (strHead.rfind("HTTP/1.1 101", 0) != 0)
		return false;
	if (strcasecmp(HeaderValue(strHead, "Upgrade").c_str(), "websocket") != 0 ||
	    HeaderValue(strHead, "Sec-WebSocket-Accept") != m_strExpectedAccept)
		return false;
	// A subprotocol other than the one asked for is refused; none at all is taken as agreement.
	const std::string strProtocol = HeaderValue(strHead, "Sec-WebSocket-Protocol");
	return strProtocol.empty() || strProtocol == m_strSubprotocol;
}

bool CWebSocketClient::ReadFrames(CWebSocketClientEvents* pEvents)
{
	// iAt walks over complete frames, and the consumed bytes are erased once at the end.
	size_t iAt = 0;
	while (m_eState == STATE_OPEN)
	{
		const size_t iAvailable = m_In.size() - iAt;
		if (iAvailable < 2)
			break;
		const uint8_t* p = m_In.data() + iAt;
		const uint8_t ucOpcode = p[0] & 0x0F;
		const bool bFinal = (p[0] & 0x80) != 0;
		// A server never masks, and no extension is agreed.
		if ((p[1] & 0x80) != 0 || (p[0] & 0x70) != 0)
			return false;
		// 126 means a 16-bit big-endian length follows, and 127 a 64-bit one: 0x7E 0x01 0x00 gives
		// 256 with a 4-byte header.
		uint64_t ullLength = p[1] & 0x7F;
		size_t iHeader = 2;
		if (ullLength >= 126)
		{
			iHeader = ullLength == 126 ? 4 : 10;
			if (iAvailable < iHeader)
				break;
			ullLength = 0;
			for (size_t i = 2; i < iHeader; i++)
				ullLength = (ullLength << 8) | p[i];
		}
		// The size is checked before waiting for the payload, so an oversized frame fails at once.
		if (ullLength > MAX_MESSAGE_SIZE)
			return false;
		// An incomplete frame stays in m_In for the next Poll.
		if (iAvailable < iHeader + ullLength)
			break;
		const uint8_t* pPayload = p + iHeader;
		const size_t iLength = size_t(ullLength);
		iAt += iHeader + iLength;
		switch (ucOpcode)
		{
		case 0x8: // close: answered, then the connection ends
			QueueFrame(0x8, pPayload, iLength < 2 ? iLength : 2);
			// The reply is flushed now because the caller closes the socket right after.
			Flush();
			return false;
		case 0x9:
			QueueFrame(0xA, pPayload, iLength);
			break;
		case 0xA:
			break;
		case 0x1:
		case 0x2:
		case 0x0:
			// A continuation frame is allowed only inside a message, and a text or binary frame
			// only outside one.
			if ((ucOpcode == 0x0) != m_bInMessage)
				return false;
			// Written as a subtraction so the sum cannot overflow.
			if (iLength > MAX_MESSAGE_SIZE - m_Message.size())
				return false;
			if (ucOpcode != 0x0)
				m_Message.clear();
			m_Message.insert(m_Message.end(), pPayload, pPayload + iLength);
			m_bInMessage = !bFinal;
			if (bFinal && pEvents != nullptr)
				pEvents->OnMessage(m_Message.data(), m_Message.size());
			break;
		default:
			return false;
		}
	}
	// A Close from a callback has already emptied m_In.
	if (m_eState == STATE_OPEN)
		m_In.erase(m_In.begin(), m_In.begin() + ptrdiff_t(iAt));
	return true;
}

bool CWebSocketClient::Receive()
{
	uint8_t Buffer[16 * 1024];
	while (m_In.size() < MAX_BUFFERED_IN)
	{
		const ssize_t iRead = recv(m_iSocket, Buffer, std::min(sizeof(Buffer), MAX_BUFFERED_IN - m_In.size()), 0);
		if (iRead > 0)
		{
			m_In.insert(m_In.end(), Buffer, Buffer + iRead);
			continue;
		}
		if (iRead == 0)
			return false;
		// An empty socket is not an error; any other errno is.
		return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
	}
	return true;
}

bool CWebSocketClient::Flush()
{
	while (!m_Out.empty())
	{
		const ssize_t iSent = send(m_iSocket, m_Out.data(), m_Out.size(), MSG_NOSIGNAL);
		if (iSent < 0)
			return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && m_Out.size() <= MAX_PENDING_OUT;
		m_Out.erase(m_Out.begin(), m_Out.begin() + iSent);
	}
	return true;
}

void CWebSocketClient::QueueFrame(uint8_t ucOpcode, const uint8_t* pData, size_t iLength)
{
	// Every frame is sent final. The 0x80 in the length byte marks the frame as masked: 300 bytes
	// give 0xFE, 0x01, 0x2C.
	m_Out.push_back(uint8_t(0x80 | ucOpcode));
	if (iLength < 126)
		m_Out.push_back(uint8_t(0x80 | iLength));
	else if (iLength < 65536)
	{
		m_Out.push_back(0x80 | 126);
		m_Out.push_back(uint8_t(iLength >> 8));
		m_Out.push_back(uint8_t(iLength));
	}
	else
	{
		m_Out.push_back(0x80 | 127);
		for (int i = 7; i >= 0; i--)
			m_Out.push_back(uint8_t(uint64_t(iLength) >> (8 * i)));
	}
	// Client frames are masked (RFC 6455, section 5.3).
	uint8_t rgMask[4];
	// A fresh mask is drawn for each frame, and payload byte i is XORed with mask byte i % 4.
	RAND_bytes(rgMask, sizeof(rgMask));
	m_Out.insert(m_Out.end(), rgMask, rgMask + 4);
	for (size_t i = 0; i < iLength; i++)
		m_Out.push_back(pData[i] ^ rgMask[i % 4]);
}

bool CWebSocketClient::Send(const uint8_t* pData, size_t iLength)
{
	if (m_eState != STATE_OPEN)
		return false;
	// Whatever Flush cannot send yet stays queued for later Polls.
	QueueFrame(0x2, pData, iLength);
	return Flush();
}

} // namespace Talvex3D
