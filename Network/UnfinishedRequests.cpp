#include <Network/UnfinishedRequests.h>

#include <Network/ConnectionSocket.h>

#include <civetweb.h>

#include <algorithm>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace Talvex3D
{

CUnfinishedRequests::~CUnfinishedRequests()
{
	Stop();
}

void CUnfinishedRequests::Start(unsigned short usPort)
{
	Stop();
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_usPort = usPort;
		m_bStopping = false;
		m_Requested.clear();
		m_FirstSeen.clear();
	}
	m_Thread = std::thread([this] {
		pthread_setname_np(pthread_self(), "HttpSweep");
		std::unique_lock<std::mutex> Lock(m_Mutex);
		while (!m_Wake.wait_for(Lock, SWEEP_INTERVAL, [this] { return m_bStopping; }))
			Sweep();
	});
}

void CUnfinishedRequests::Stop()
{
	if (!m_Thread.joinable())
		return;
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_bStopping = true;
	}
	m_Wake.notify_all();
	m_Thread.join();
}

std::string CUnfinishedRequests::KeyOf(const char* szAddress, int iPort)
{
	return std::string(szAddress) + " " + std::to_string(iPort);
}

void CUnfinishedRequests::Sweep()
{
	const auto Now = std::chrono::steady_clock::now();
	// Each address's waiting connections: when first seen, and the socket.
	std::unordered_map<std::string, std::vector<std::pair<std::chrono::steady_clock::time_point, int>>> Waiting;
	std::unordered_map<std::string, std::chrono::steady_clock::time_point> Seen;
	ForEachConnection(m_usPort, [&](int iSocket, const char* szAddress, int iPort) {
		std::string strKey = KeyOf(szAddress, iPort);
		// Bytes that no worker has read yet are a request on its way (a crowd of downloads
		// from one address queued for workers), not a connection left idle.
		int iUnread = 0;
		if (m_Requested.contains(strKey) || (ioctl(iSocket, FIONREAD, &iUnread) == 0 && iUnread > 0))
			return;
		auto Found = m_FirstSeen.find(strKey);
		const auto FirstSeen = Found != m_FirstSeen.end() ? Found->second : Now;
		Seen.emplace(std::move(strKey), FirstSeen);
		Waiting[szAddress].emplace_back(FirstSeen, iSocket);
	});
	m_FirstSeen = std::move(Seen);
	for (auto& [strAddress, Sockets] : Waiting)
	{
		if (Sockets.size() <= MAX_PER_ADDRESS)
			continue;
		std::sort(Sockets.begin(), Sockets.end());
		// More than twice the cap is no router's crowd of fresh connections: the oldest go at once.
		const size_t iFlood = Sockets.size() > 2 * MAX_PER_ADDRESS ? Sockets.size() - 2 * MAX_PER_ADDRESS : 0;
		// Their workers wait in a read, which ends at once; civetweb then closes the connection.
		// Each socket is still open: civetweb calls OnClose, which waits for m_Mutex, before it
		// closes one.
		for (size_t i = 0; i < Sockets.size() - MAX_PER_ADDRESS && (i < iFlood || Now - Sockets[i].first >= GRACE); i++)
			shutdown(Sockets[i].second, SHUT_RDWR);
	}
}

void CUnfinishedRequests::OnRequest(const mg_connection* pConnection)
{
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	std::lock_guard<std::mutex> Lock(m_Mutex);
	m_Requested.insert(KeyOf(pRequest->remote_addr, pRequest->remote_port));
}

void CUnfinishedRequests::OnClose(const mg_connection* pConnection)
{
	// Taken even when there is nothing to forget: Sweep must not end a socket closed meanwhile.
	std::lock_guard<std::mutex> Lock(m_Mutex);
	// civetweb gives no request information for some connections that never made one.
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	if (pRequest != nullptr)
		m_Requested.erase(KeyOf(pRequest->remote_addr, pRequest->remote_port));
}

} // namespace Talvex3D
