#pragma once

// Helpers for tests that talk to a listener on 127.0.0.1: a port nobody uses, and curl run as the
// outside HTTP client (bounded by its own time-out).

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace TestNet
{

// A TCP port that nothing else on the machine is given while this test runs. The probe stays
// bound, without listening, until the process ends: a port freed at once may be handed to another
// test's probe or taken as the local port of some connection before the server under test binds
// it. It is bound on every address, so that a client socket bound to another loopback address
// (127.0.0.2, as the tests of many-address attacks make) is not given it either. A listener that
// sets SO_REUSEADDR, as the servers' HTTP and websocket listeners do, can still bind and listen
// beside the probe.
inline unsigned short FreeTcpPort()
{
	int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const int iReuse = 1;
	setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iReuse, sizeof(iReuse));
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_ANY);
	socklen_t Length = sizeof(Address);
	if (bind(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
	    getsockname(iSocket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
		return ntohs(Address.sin_port);
	close(iSocket);
	return 0;
}

struct tHttpReply
{
	int m_iStatus = 0; // 0 when curl got no answer
	std::string m_strBody;
};

// GET with curl. The path is sent exactly as written (no dot-segment clean-up by curl).
inline tHttpReply CurlGet(unsigned short usPort, const std::string& strPath, const std::string& strExtra = "")
{
	std::string strCommand = "curl -s --max-time 10 --path-as-is " + strExtra +
	                         " -o - -w '\\n%{http_code}' 'http://127.0.0.1:" + std::to_string(usPort) + strPath +
	                         "' 2>/dev/null";
	tHttpReply Reply;
	FILE* pPipe = popen(strCommand.c_str(), "r");
	if (pPipe == nullptr)
		return Reply;
	std::string strOutput;
	char Buffer[65536];
	size_t iRead;
	while ((iRead = fread(Buffer, 1, sizeof(Buffer), pPipe)) > 0)
		strOutput.append(Buffer, iRead);
	pclose(pPipe);
	size_t iLast = strOutput.rfind('\n');
	if (iLast == std::string::npos)
		return Reply;
	Reply.m_iStatus = atoi(strOutput.c_str() + iLast + 1);
	Reply.m_strBody = strOutput.substr(0, iLast);
	return Reply;
}

} // namespace TestNet
