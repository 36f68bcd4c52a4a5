#include <Network/ConnectionSocket.h>

#include <civetweb.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Talvex3D
{

namespace
{

// The port and address text of a socket's end, or false.
bool EndOf(int iSocket, bool bPeer, int& iPort, char (&szAddress)[INET6_ADDRSTRLEN])
{
	sockaddr_storage Address = {};
	socklen_t iLength = sizeof(Address);
	if ((bPeer ? getpeername : getsockname)(iSocket, reinterpret_cast<sockaddr*>(&Address), &iLength) != 0)
		return false;
	const void* pHost;
	if (Address.ss_family == AF_INET)
	{
		const auto* pV4 = reinterpret_cast<const sockaddr_in*>(&Address);
		iPort = ntohs(pV4->sin_port);
		pHost = &pV4->sin_addr;
	}
	else if (Address.ss_family == AF_INET6)
	{
		const auto* pV6 = reinterpret_cast<const sockaddr_in6*>(&Address);
		iPort = ntohs(pV6->sin6_port);
		pHost = &pV6->sin6_addr;
	}
	else
		return false;
	return inet_ntop(Address.ss_family, pHost, szAddress, sizeof(szAddress)) != nullptr;
}

} // namespace

void ForEachConnection(unsigned short usLocalPort, const std::function<void(int, const char*, int)>& Visit)
{
	DIR* pDirectory = opendir("/proc/self/fd");
	if (pDirectory == nullptr)
		return;
	while (dirent* pEntry = readdir(pDirectory))
	{
		const int iSocket = atoi(pEntry->d_name);
		int iPort = 0;
		char szAddress[INET6_ADDRSTRLEN];
		// The own end first: most descriptors are no socket of that port.
		if (iSocket > 2 && iSocket != dirfd(pDirectory) && EndOf(iSocket, false, iPort, szAddress) &&
		    iPort == usLocalPort && EndOf(iSocket, true, iPort, szAddress))
			Visit(iSocket, szAddress, iPort);
	}
	closedir(pDirectory);
}

int FindConnectionSocket(const mg_connection* pConnection)
{
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	int iFound = -1;
	ForEachConnection(static_cast<unsigned short>(pRequest->server_port),
	                  [&](int iSocket, const char* szAddress, int iPort) {
		                  if (iPort == pRequest->remote_port && strcmp(szAddress, pRequest->remote_addr) == 0)
			                  iFound = iSocket;
	                  });
	return iFound;
}

} // namespace Talvex3D
