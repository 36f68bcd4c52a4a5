#pragma once

// A websocket client for tests, written from the protocol (masked client frames, the HTTP
// upgrade) so that the server is checked against an implementation that is not its own. Blocking
// socket with a receive time-out: every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestNet
{

struct tFrame
{
	uint8_t m_ucOpcode = 0;
	bool m_bFinal = true;
	std::vector<uint8_t> m_Payload;
};

class CWebSocketTestClient
{
  public:
	~CWebSocketTestClient()
	{
		Disconnect();
	}

	// TCP connection and upgrade; true once the server answered 101.
	bool Connect(unsigned short usPort, const std::string& strPath = "/", const std::string& strExtraHeaders = "")
	{
		m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
		timeval Timeout = {5, 0};
		setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
		int iOne = 1;
		setsockopt(m_iSocket, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof(iOne));
		if (m_iReceiveWindow > 0)
			setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &m_iReceiveWindow, sizeof(m_iReceiveWindow));
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(usPort);
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (!m_strFrom.empty())
		{
			sockaddr_in From = {};
			From.sin_family = AF_INET;
			inet_pton(AF_INET, m_strFrom.c_str(), &From.sin_addr);
			if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&From), sizeof(From)) != 0)
				return false;
		}
		if (connect(m_iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
			return false;
		std::string strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(usPort) +
		                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
		                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
		                         strExtraHeaders + "\r\n";
		if (!SendAll(strRequest.data(), strRequest.size()))
			return false;
		// The answer's headers, byte by byte so that no frame is read with them.
		m_strResponse.clear();
		char c;
		while (m_strResponse.find("\r\n\r\n") == std::string::npos)
		{
			if (recv(m_iSocket, &c, 1, 0) != 1)
				return false;
			m_strResponse += c;
		}
		// The accept value that belongs to the fixed key above (RFC 6455, section 1.3).
		return m_strResponse.rfind("HTTP/1.1 101", 0) == 0 &&
		       m_strResponse.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos;
	}

	// Connects from this loopback address (127.x.y.z) instead of 127.0.0.1.
	void ConnectFrom(const std::string& strAddress)
	{
		m_strFrom = strAddress;
	}
	// Connects with this receive buffer, so that what the client does not read soon fills it.
	void SetReceiveWindow(int iBytes)
	{
		m_iReceiveWindow = iBytes;
	}

	// True when the server ended the TCP connection in time (after a close frame, if any).
	bool WaitForEnd(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		auto End = std::chrono::steady_clock::now() + Timeout;
		while (!m_bEnded && std::chrono::steady_clock::now() < End)
			ReadFrame(std::chrono::milliseconds(200));
		return m_bEnded;
	}

	void Disconnect()
	{
		if (m_iSocket >= 0)
			close(m_iSocket);
		m_iSocket = -1;
	}

	bool SendFrame(uint8_t ucOpcode, const std::vector<uint8_t>& Payload, bool bFinal = true)
	{
		std::vector<uint8_t> Frame;
		Frame.push_back(uint8_t((bFinal ? 0x80 : 0) | ucOpcode));
		const uint64_t ullLength = Payload.size();
		if (ullLength < 126)
			Frame.push_back(uint8_t(0x80 | ullLength));
		else if (ullLength < 65536)
		{
			Frame.push_back(0x80 | 126);
			Frame.push_back(uint8_t(ullLength >> 8));
			Frame.push_back(uint8_t(ullLength));
		}
		else
		{
			Frame.push_back(0x80 | 127);
			for (int i = 7; i >= 0; i--)
				Frame.push_back(uint8_t(ullLength >> (8 * i)));
		}
		const uint8_t rgMask[4] = {0x37, 0xFA, 0x21, 0x3D};
		Frame.insert(Frame.end(), rgMask, rgMask + 4);
		for (size_t i = 0; i < Payload.size(); i++)
			Frame.push_back(Payload[i] ^ rgMask[i % 4]);
		return SendAll(Frame.data(), Frame.size());
	}
	bool SendBinary(const std::vector<uint8_t>& Payload)
	{
		return SendFrame(0x2, Payload);
	}

	// The next frame, or nothing after the time-out or when the connection ended.
	std::optional<tFrame> ReadFrame(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		timeval Value = {static_cast<time_t>(Timeout.count() / 1000),
		                 static_cast<suseconds_t>((Timeout.count() % 1000) * 1000)};
		setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &Value, sizeof(Value));
		uint8_t rgHead[2];
		if (!ReceiveAll(rgHead, 2))
			return std::nullopt;
		tFrame Frame;
		Frame.m_ucOpcode = rgHead[0] & 0x0F;
		Frame.m_bFinal = (rgHead[0] & 0x80) != 0;
		uint64_t ullLength = rgHead[1] & 0x7F;
		if (ullLength >= 126)
		{
			uint8_t rgExtended[8];
			const size_t iBytes = ullLength == 126 ? 2 : 8;
			if (!ReceiveAll(rgExtended, iBytes))
				return std::nullopt;
			ullLength = 0;
			for (size_t i = 0; i < iBytes; i++)
				ullLength = (ullLength << 8) | rgExtended[i];
		}
		if ((rgHead[1] & 0x80) != 0) // servers do not mask
			return std::nullopt;
		Frame.m_Payload.resize(ullLength);
		if (ullLength > 0 && !ReceiveAll(Frame.m_Payload.data(), ullLength))
			return std::nullopt;
		return Frame;
	}

	// True when the server ended the connection (a close frame or the end of the stream) in time.
	bool WaitForClose(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		auto End = std::chrono::steady_clock::now() + Timeout;
		while (std::chrono::steady_clock::now() < End)
		{
			std::optional<tFrame> Frame = ReadFrame(std::chrono::milliseconds(200));
			if (Frame && Frame->m_ucOpcode == 0x8)
				return true;
			if (!Frame && m_bEnded)
				return true;
		}
		return false;
	}

	const std::string& GetResponse() const
	{
		return m_strResponse;
	}

	// Sends Bytes up to iTimes times, never waiting on a server that has stopped taking them (a
	// second without room); how many went out whole.
	size_t SendWhileTaken(const std::vector<uint8_t>& Bytes, size_t iTimes)
	{
		size_t iSent = 0;
		for (auto Last = std::chrono::steady_clock::now();
		     iSent < iTimes && std::chrono::steady_clock::now() - Last < std::chrono::seconds(1);)
		{
			const ssize_t iDone = send(m_iSocket, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
			if (iDone < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
				break;
			if (iDone == static_cast<ssize_t>(Bytes.size()))
			{
				iSent++;
				Last = std::chrono::steady_clock::now();
			}
			// A part sent breaks the stream of frames: nothing more is sent.
			else if (iDone > 0)
				break;
			else
				usleep(1000);
		}
		return iSent;
	}
	// Bytes as they are, for frames no well-behaved client sends; false once the server has ended.
	bool SendAll(const void* pData, size_t iLength)
	{
		const char* p = static_cast<const char*>(pData);
		while (iLength > 0)
		{
			ssize_t iSent = send(m_iSocket, p, iLength, MSG_NOSIGNAL);
			if (iSent <= 0)
				return false;
			p += iSent;
			iLength -= size_t(iSent);
		}
		return true;
	}

  private:
	bool ReceiveAll(void* pData, size_t iLength)
	{
		char* p = static_cast<char*>(pData);
		while (iLength > 0)
		{
			ssize_t iRead = recv(m_iSocket, p, iLength, 0);
			if (iRead == 0 || (iRead < 0 && errno == ECONNRESET))
				m_bEnded = true;
			if (iRead <= 0)
				return false;
			p += iRead;
			iLength -= size_t(iRead);
		}
		return true;
	}

	int m_iSocket = -1;
	bool m_bEnded = false;
	std::string m_strFrom;
	int m_iReceiveWindow = 0;
	std::string m_strResponse;
};

} // namespace TestNet
