/*
 * Runs a websocket server on a kernel-chosen loopback port that one test connection at a time can
 * reach through GetPort. Accept takes the next connection, keeps its upgrade request for Header
 * and GetRequest, and answers it. ReadFrame, ReadMessage and SendFrame then share that single
 * connection, so they only work after a successful Accept. The destructor closes both sockets.
 */
#pragma once

// A stand-in for the server-listing service: a websocket server on 127.0.0.1 written from the
// protocol, that takes one connection at a time, keeps the upgrade request for the test to check
// and reads the client's (masked) frames. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFakeListingService
{
  public:
	CFakeListingService()
	{
		m_iListener = socket(AF_INET, SOCK_STREAM, 0);
		int iOne = 1;
		// Address.sin_port is zero from the initializer, so bind lets the kernel pick a port and
		// getsockname reads it back; on any failure m_usPort stays 0.
		setsockopt(m_iListener, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne));
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t Length = sizeof(Address);
		if (bind(m_iListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
		    listen(m_iListener, 4) == 0 &&
		    getsockname(m_iListener, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
			m_usPort = ntohs(Address.sin_port);
	}
	~CFakeListingService()
	{
		CloseConnection();
		close(m_iListener);
	}

	unsigned short GetPort() const
	{
		return m_usPort;
	}

	// Whether a connection waits to be accepted, within the time-out.
	bool WaitForPending(std::chrono::milliseconds Timeout)
	{
		pollfd Poll = {m_iListener, POLLIN, 0};
		// poll returns 1 only when the listener is readable; a time-out (0) or an error (-1) gives
		// false.
		return poll(&Poll, 1, int(Timeout.count())) == 1;
	}

	// Accepts the next connection and answers its upgrade with that subprotocol (none: no header).
	bool Accept(std::chrono::milliseconds Timeout, const std::string& strSubprotocol = "ws_serverlisting3")
	{
		// Any earlier connection is dropped first, which keeps the server at one connection.
		CloseConnection();
		pollfd Poll = {m_iListener, POLLIN, 0};
		if (poll(&Poll, 1, int(Timeout.count())) != 1)
			return false;
		m_iConnection = accept(m_iListener, nullptr, nullptr);
		if (m_iConnection < 0)
			return false;
		// The five-second receive time-out bounds every byte of the header read below.
		timeval Value = {5, 0};
		setsockopt(m_iConnection, SOL_SOCKET, SO_RCVTIMEO, &Value, sizeof(Value));
		m_strRequest.clear();
		char c;
		// Reading one byte at a time stops exactly at the blank line, so no frame bytes after the
		// header are consumed.
		while (m_strRequest.find("\r\n\r\n") == std::string::npos)
		{
			if (recv(m_iConnection, &c, 1, 0) != 1)
				return false;
			m_strRequest += c;
		}
		const std::string strKey = Header("Sec-WebSocket-Key");
		// The fixed GUID from RFC 6455 is appended to the client key; SHA-1 of that, in base64, is
		// the accept value.
		const std::string strSource = strKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
		unsigned char rgDigest[SHA_DIGEST_LENGTH];
		SHA1(reinterpret_cast<const unsigned char*>(strSource.data()), strSource.size(), rgDigest);
		// A 20-byte digest encodes to 28 characters plus a NUL, well inside 64.
		char szAccept[64] = {};
		EVP_EncodeBlock(reinterpret_cast<unsigned char*>(szAccept), rgDigest, SHA_DIGEST_LENGTH);
		std::string strAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
		                        "Sec-WebSocket-Accept: " +
		                        std::string(szAccept) + "\r\n";
		if (!strSubprotocol.empty())
			strAnswer += "Sec-WebSocket-Protocol: " + strSubprotocol + "\r\n";
		strAnswer += "\r\n";
		return SendAll(strAnswer.data(), strAnswer.size());
	}

	const std::string& GetRequest() const
	{
		return m_strRequest;
	}
	// A header of the upgrade request (exact name), or empty.
	std::string Header(const std::string& strName) const
	{
		const size_t iAt = m_strRequest.find("\r\n" + strName + ": ");
		if (iAt == std::string::npos)
			return "";
		// The value starts after "\r\n", the name and ": ", which is 4 + name length bytes past
		// iAt: "Host" gives iAt + 8. The name match is exact and finds the first occurrence only.
		const size_t iValue = iAt + 4 + strName.size();
		return m_strRequest.substr(iValue, m_strRequest.find("\r\n", iValue) - iValue);
	}

	struct tFrame
	{
		uint8_t m_ucOpcode;
		std::vector<uint8_t> m_Payload;
	};

	// The next frame from the server, unmasked; fails on a frame that came without a mask.
	std::optional<tFrame> ReadFrame(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		// Milliseconds are split for timeval: 1500 ms becomes {1, 500000}.
		timeval Value = {static_cast<time_t>(Timeout.count() / 1000),
		                 static_cast<suseconds_t>((Timeout.count() % 1000) * 1000)};
		setsockopt(m_iConnection, SOL_SOCKET, SO_RCVTIMEO, &Value, sizeof(Value));
		uint8_t rgHead[2];
		// Bit 0x80 of the second byte is the mask flag. A frame without it fails here.
		if (!ReceiveAll(rgHead, 2) || (rgHead[1] & 0x80) == 0)
			return std::nullopt;
		uint64_t ullLength = rgHead[1] & 0x7F;
		// 126 announces a 2-byte length and 127 an 8-byte one, both big-endian: bytes 0x01 0x00
		// give 256.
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
		uint8_t rgMask[4];
		// Only the low four bits of the opcode are kept. FIN is ignored, so fragments come back
		// one by one.
		tFrame Frame{uint8_t(rgHead[0] & 0x0F), std::vector<uint8_t>(ullLength)};
		if (!ReceiveAll(rgMask, 4) || (ullLength > 0 && !ReceiveAll(Frame.m_Payload.data(), ullLength)))
			return std::nullopt;
		// Each payload byte is XORed with the mask key, which repeats every four bytes.
		for (size_t i = 0; i < Frame.m_Payload.size(); i++)
			Frame.m_Payload[i] ^= rgMask[i % 4];
		return Frame;
	}

	// The payload of the next binary frame (other frames are skipped).
	std::optional<std::vector<uint8_t>> ReadMessage(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		for (;;)
		{
			std::optional<tFrame> Frame = ReadFrame(Timeout);
			// Text, ping, close and any other non-binary frames are dropped, and each read gets
			// the full time-out again.
			if (!Frame || Frame->m_ucOpcode == 0x2)
				return Frame ? std::optional<std::vector<uint8_t>>(Frame->m_Payload) : std::nullopt;
		}
	}

	// One unmasked frame (payloads under 64 KiB).
	bool SendFrame(uint8_t ucOpcode, const std::vector<uint8_t>& Payload, bool bFinal = true)
	{
		std::vector<uint8_t> Frame = {uint8_t((bFinal ? 0x80 : 0) | ucOpcode)};
		// Sizes up to 125 fit the second byte. Larger ones use 126 and a 16-bit big-endian length,
		// so 300 gives 126, 0x01, 0x2C. No mask bit is set.
		if (Payload.size() < 126)
			Frame.push_back(uint8_t(Payload.size()));
		else
			Frame.insert(Frame.end(), {126, uint8_t(Payload.size() >> 8), uint8_t(Payload.size())});
		Frame.insert(Frame.end(), Payload.begin(), Payload.end());
		// Payloads of 65536 bytes or more return false without sending.
		return Payload.size() < 65536 && SendAll(Frame.data(), Frame.size());
	}
	bool SendMessage(const std::vector<uint8_t>& Payload)
	{
		return SendFrame(0x2, Payload);
	}

	void CloseConnection()
	{
		if (m_iConnection >= 0)
			close(m_iConnection);
		m_iConnection = -1;
	}

  private:
	bool SendAll(const void* pData, size_t iLength)
	{
		// One send call is made, so a partial write counts as failure. MSG_NOSIGNAL keeps a closed
		// peer from raising SIGPIPE.
		return send(m_iConnection, pData, iLength, MSG_NOSIGNAL) == ssize_t(iLength);
	}
	bool ReceiveAll(void* pData, size_t iLength)
	{
		char* p = static_cast<char*>(pData);
		while (iLength > 0)
		{
			// recv may return fewer bytes than asked, so the loop continues. A return of 0 (peer
			// closed) or -1 (time-out or error) fails.
			ssize_t iRead = recv(m_iConnection, p, iLength, 0);
			if (iRead <= 0)
				return false;
			p += iRead;
			iLength -= size_t(iRead);
		}
		return true;
	}

	int m_iListener = -1;
	int m_iConnection = -1;
	unsigned short m_usPort = 0;
	std::string m_strRequest;
};
