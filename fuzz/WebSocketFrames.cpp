// What a websocket server (the server-listing service, or anyone posing as it) sends our client:
// the first byte says whether a valid upgrade answer comes first, and the rest follows it as they
// are, over a real connection on 127.0.0.1. Whatever arrives, messages stay within their limit and
// the client ends in a state it can leave.
#include <Network/WebSocketClient.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Talvex3D;

namespace
{

class CCheckingEvents : public CWebSocketClientEvents
{
  public:
	void OnOpen() override
	{
	}
	void OnMessage(const uint8_t*, size_t iLength) override
	{
		if (iLength > CWebSocketClient::MAX_MESSAGE_SIZE)
			abort();
	}
	void OnClose(bool) override
	{
	}
};

int Listen(uint16_t& usPort)
{
	const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t iLength = sizeof(Address);
	if (iSocket < 0 || bind(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
	    listen(iSocket, 16) != 0 || getsockname(iSocket, reinterpret_cast<sockaddr*>(&Address), &iLength) != 0)
	{
		perror("listen");
		abort();
	}
	usPort = ntohs(Address.sin_port);
	return iSocket;
}

// The request's key, answered as the protocol asks.
std::string AcceptFor(const std::string& strRequest)
{
	const std::string strName = "Sec-WebSocket-Key: ";
	const size_t iAt = strRequest.find(strName);
	if (iAt == std::string::npos)
		abort();
	const size_t iStart = iAt + strName.size();
	const std::string strSource =
	    strRequest.substr(iStart, strRequest.find("\r\n", iStart) - iStart) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
	uint8_t rgDigest[SHA_DIGEST_LENGTH];
	SHA1(reinterpret_cast<const unsigned char*>(strSource.data()), strSource.size(), rgDigest);
	unsigned char szOut[64];
	EVP_EncodeBlock(szOut, rgDigest, sizeof(rgDigest));
	return reinterpret_cast<const char*>(szOut);
}

void SendAll(int iSocket, const void* pData, size_t iLength)
{
	const auto* pBytes = static_cast<const uint8_t*>(pData);
	while (iLength > 0)
	{
		const ssize_t iSent = send(iSocket, pBytes, iLength, MSG_NOSIGNAL);
		if (iSent <= 0)
			return;
		pBytes += iSent;
		iLength -= size_t(iSent);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static uint16_t s_usPort = 0;
	static const int s_iListener = Listen(s_usPort);
	if (iSize == 0)
		return 0;

	CWebSocketClient Client;
	CCheckingEvents Events;
	const std::string strUrl = "ws://127.0.0.1:" + std::to_string(s_usPort) + "/listing";
	if (!Client.Connect(strUrl.c_str(), "listing", "X-Extra: 1\r\n"))
		abort();
	// Resolving runs on a thread of its own, which a loaded machine may keep waiting.
	while (Client.GetState() == CWebSocketClient::STATE_RESOLVING ||
	       Client.GetState() == CWebSocketClient::STATE_CONNECTING)
	{
		Client.Poll(&Events);
		if (Client.GetState() == CWebSocketClient::STATE_RESOLVING)
			usleep(20);
	}
	if (Client.GetState() != CWebSocketClient::STATE_UPGRADING)
		abort();
	const int iServer = accept4(s_iListener, nullptr, nullptr, SOCK_CLOEXEC);
	if (iServer < 0)
		abort();
	std::string strRequest;
	char Buffer[4096];
	while (strRequest.find("\r\n\r\n") == std::string::npos)
	{
		const ssize_t iRead = recv(iServer, Buffer, sizeof(Buffer), 0);
		if (iRead <= 0)
			abort();
		strRequest.append(Buffer, size_t(iRead));
	}

	if ((pData[0] & 1) != 0)
	{
		const std::string strAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
		                              "Upgrade\r\nSec-WebSocket-Accept: " +
		                              AcceptFor(strRequest) + "\r\nSec-WebSocket-Protocol: listing\r\n\r\n";
		SendAll(iServer, strAnswer.data(), strAnswer.size());
	}
	// Bytes sent on the loopback are all readable once send returns; a poll reads at most one
	// largest frame's worth of them.
	SendAll(iServer, pData + 1, iSize - 1);
	for (size_t i = 0; i <= iSize / CWebSocketClient::MAX_MESSAGE_SIZE; i++)
		Client.Poll(&Events);
	if (Client.GetState() == CWebSocketClient::STATE_OPEN)
		Client.Send(pData, iSize < 64 ? iSize : 64);
	Client.Close();
	close(iServer);
	return 0;
}
