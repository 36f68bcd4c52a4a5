#include <Network/UnfinishedRequests.h>

#include <Network/ConnectionSocket.h>

#include <civetweb.h>

#include <algorithm>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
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
		m_bEndingAll = false;
		m_Requested.clear();
		m_FirstSeen.clear();
	}
	m_Thread = std::thread([this] {
		pthread_setname_np(pthread_self(), "HttpSweep");
		std::unique_lock<std::mutex> Lock(m_Mutex);
		// Woken early by EndAll and Stop; a spurious wake only sweeps once more.
		while (!m_bStopping)
		{
			m_Wake.wait_for(Lock, m_bEndingAll ? END_ALL_INTERVAL : SWEEP_INTERVAL);
			if (!m_bStopping)
				Sweep();
		}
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

void CUnfinishedRequests::EndAll()
{
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_bEndingAll = true;
		Sweep();
	}
	m_Wake.notify_all();
}

std::string CUnfinishedRequests::KeyOf(const char* szAddress, int iPort)
{
	return std::string(szAddress) + " " + std::to_string(iPort);
}

void CUnfinishedRequests::EndOldest(tWaiting& Sockets, size_t iCap, uint64_t ullNow)
{
	if (Sockets.size() <= iCap)
		return;
	std::sort(Sockets.begin(), Sockets.end());
	// More than twice the cap is no router's crowd of fresh connections: the oldest go at once.
	const size_t iFlood = Sockets.size() > 2 * iCap ? Sockets.size() - 2 * iCap : 0;
	// Their workers wait in a read, which ends at once; civetweb then closes the connection.
	// Each socket is still open: civetweb calls OnClose, which waits for m_Mutex, before it
	// closes one.
	for (size_t i = 0;
	     i < Sockets.size() - iCap && (i < iFlood || ullNow - Sockets[i].first >= uint64_t(GRACE.count())); i++)
		shutdown(Sockets[i].second, SHUT_RDWR);
}

bool CUnfinishedRequests::IsSlowReader(int iSocket, const std::string& strKey, uint64_t ullNow)
{
	tcp_info Info = {};
	socklen_t iLength = sizeof(Info);
	int iQueued = 0;
	if (getsockopt(iSocket, IPPROTO_TCP, TCP_INFO, &Info, &iLength) != 0 || ioctl(iSocket, SIOCOUTQ, &iQueued) != 0)
		return false;
	tAnswer& Answer = m_Requested[strKey];
	const uint64_t ullElapsed = ullNow - Answer.m_ullSince;
	// With nothing waiting for the client, the pace is the server's own (or the answer is sent):
	// each window is judged on its own, so a fast start buys no hours of trickling after it.
	if (iQueued == 0 || ullElapsed >= uint64_t(SLOW_WINDOW.count()))
	{
		const bool bSlow = iQueued != 0 && Info.tcpi_bytes_acked - Answer.m_ullAckedThen <
		                                       MIN_SEND_RATE * static_cast<uint64_t>(SLOW_WINDOW.count()) / 1000;
		Answer = {ullNow, Info.tcpi_bytes_acked};
		return bSlow;
	}
	return false;
}

void CUnfinishedRequests::Sweep()
{
	if (m_bEndingAll)
	{
		ForEachConnection(m_usPort, [](int iSocket, const char*, int) { shutdown(iSocket, SHUT_RDWR); });
		WakeListener(m_usPort);
		return;
	}
	const uint64_t ullNow = m_Clock.GetTicks();
	// Each address's waiting connections, and all of them: when first seen, and the socket.
	std::unordered_map<std::string, tWaiting> Waiting;
	tWaiting AllWaiting;
	std::unordered_map<std::string, uint64_t> Seen;
	ForEachConnection(m_usPort, [&](int iSocket, const char* szAddress, int iPort) {
		std::string strKey = KeyOf(szAddress, iPort);
		if (m_Requested.contains(strKey))
		{
			if (IsSlowReader(iSocket, strKey, ullNow))
				shutdown(iSocket, SHUT_RDWR);
			return;
		}
		// Bytes that no worker has read yet are a request on its way (a crowd of downloads
		// from one address queued for workers), not a connection left idle.
		int iUnread = 0;
		if (ioctl(iSocket, FIONREAD, &iUnread) == 0 && iUnread > 0)
			return;
		auto Found = m_FirstSeen.find(strKey);
		const uint64_t ullFirstSeen = Found != m_FirstSeen.end() ? Found->second : ullNow;
		Seen.emplace(std::move(strKey), ullFirstSeen);
		Waiting[szAddress].emplace_back(ullFirstSeen, iSocket);
		AllWaiting.emplace_back(ullFirstSeen, iSocket);
	});
	m_FirstSeen = std::move(Seen);
	for (auto& [strAddress, Sockets] : Waiting)
		EndOldest(Sockets, MAX_PER_ADDRESS, ullNow);
	// Those just ended may be ended again here: harmless, the socket is still open.
	EndOldest(AllWaiting, MAX_WAITING, ullNow);
}

void CUnfinishedRequests::OnRequest(const mg_connection* pConnection)
{
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	std::lock_guard<std::mutex> Lock(m_Mutex);
	m_Requested[KeyOf(pRequest->remote_addr, pRequest->remote_port)] = {m_Clock.GetTicks(), 0};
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
