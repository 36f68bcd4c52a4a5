/*
 * Finds civetweb's sockets by walking /proc/self/fd and reading each descriptor's local and peer
 * ends. ForEachConnection does the walk, and FindConnectionSocket matches a request's remote
 * address and port through it. WakeListener finds the listening socket of a port and opens a brief
 * loopback connection to it.
 */
#include <Network/ConnectionSocket.h>

#include <civetweb.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Talvex3D
{

namespace
{

// The port and address text of a socket's end, or false.
bool EndOf(int iSocket, bool bPeer, int& iPort, char (&szAddress)[INET6_ADDRSTRLEN])
{
	sockaddr_storage Address = {};
	socklen_t iLength = sizeof(Address);
	// getpeername fails on a socket with no peer, so a listener never passes as a connection.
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
	// The array comes by reference, so sizeof gives INET6_ADDRSTRLEN, which is room for either
	// family's text.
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
		// The "." and ".." entries give 0 from atoi and fail the > 2 test along with the standard
		// streams; the directory's own descriptor is skipped as well.
		const int iSocket = atoi(pEntry->d_name);
		// Holds the own end's port for the match, then is overwritten with the peer's port that
		// Visit receives.
		int iPort = 0;
		char szAddress[INET6_ADDRSTRLEN];
		// The own end first: most descriptors are no socket of that port.
		if (iSocket > 2 && iSocket != dirfd(pDirectory) && EndOf(iSocket, false, iPort, szAddress) &&
		    iPort == usLocalPort && EndOf(iSocket, true, iPort, szAddress))
			Visit(iSocket, szAddress, iPort);
	}
	closedir(pDirectory);
}

void WakeListener(unsigned short usLocalPort)
{
	DIR* pDirectory = opendir("/proc/self/fd");
	if (pDirectory == nullptr)
		return;
	sockaddr_storage Listening = {};
	// Stays 0 unless a listener turns up, and the check after the walk reads 0 as none found.
	socklen_t iListening = 0;
	while (dirent* pEntry = readdir(pDirectory))
	{
		const int iSocket = atoi(pEntry->d_name);
		int iAccepting = 0;
		socklen_t iLength = sizeof(iAccepting);
		sockaddr_storage Address = {};
		socklen_t iAddress = sizeof(Address);
		// The port is read through sockaddr_in for IPv6 too, since both layouts keep it at the
		// same place after the family.
		if (iSocket > 2 && iSocket != dirfd(pDirectory) &&
		    getsockopt(iSocket, SOL_SOCKET, SO_ACCEPTCONN, &iAccepting, &iLength) == 0 && iAccepting != 0 &&
		    getsockname(iSocket, reinterpret_cast<sockaddr*>(&Address), &iAddress) == 0 &&
		    (Address.ss_family == AF_INET || Address.ss_family == AF_INET6) &&
		    ntohs(reinterpret_cast<const sockaddr_in*>(&Address)->sin_port) == usLocalPort)
		{
			Listening = Address;
			iListening = iAddress;
			break;
		}
	}
	closedir(pDirectory);
	if (iListening == 0)
		return;
	// A listener on every interface is reached through loopback.
	if (Listening.ss_family == AF_INET)
	{
		auto* pV4 = reinterpret_cast<sockaddr_in*>(&Listening);
		if (pV4->sin_addr.s_addr == htonl(INADDR_ANY))
			pV4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	}
	else
	{
		auto* pV6 = reinterpret_cast<sockaddr_in6*>(&Listening);
		if (IN6_IS_ADDR_UNSPECIFIED(&pV6->sin6_addr))
			pV6->sin6_addr = in6addr_loopback;
	}
	const int iSocket = socket(Listening.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (iSocket < 0)
		return;
	// Connected at once on loopback, or within a moment; never waited on for longer.
	if (connect(iSocket, reinterpret_cast<const sockaddr*>(&Listening), iListening) != 0 && errno == EINPROGRESS)
	{
		pollfd Connecting = {iSocket, POLLOUT, 0};
		// Waits at most 50 ms and does not check the outcome: the socket is closed either way.
		poll(&Connecting, 1, 50);
	}
	close(iSocket);
}

int FindConnectionSocket(const mg_connection* pConnection)
{
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	int iFound = -1;
	// server_port is the local port the request came in on, so only that listener's connections
	// are walked.
	ForEachConnection(static_cast<unsigned short>(pRequest->server_port),
	                  [&](int iSocket, const char* szAddress, int iPort) {
		                  // The walk does not stop at a match; if several match, the last one
		                  // visited is returned.
		                  if (iPort == pRequest->remote_port && strcmp(szAddress, pRequest->remote_addr) == 0)
			                  iFound = iSocket;
	                  });
	return iFound;
}

} // namespace Talvex3D
