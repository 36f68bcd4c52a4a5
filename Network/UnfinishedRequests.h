#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct mg_connection;

namespace Talvex3D
{

// The connections of each remote address whose request has not yet come. civetweb gives each
// connection a worker thread of its own until its request ends, so one address holding many
// idle connections would leave none for anybody else. A few times a second, each address with
// more such connections than the cap has its oldest ones ended, once they have waited longer
// than a request takes to cross a slow link (at once beyond twice the cap): clients that send their request at once, as
// a joining player's does, are served even beside a crowd of idle connections from the same address (a shared router).
// civetweb tells nothing of a connection before its request, so the waiting connections are the process's sockets on
// the server's port, less those whose request came and those with bytes no worker has read yet.
class CUnfinishedRequests
{
  public:
	static constexpr size_t MAX_PER_ADDRESS = 8;
	static constexpr std::chrono::milliseconds GRACE{1000};
	static constexpr std::chrono::milliseconds SWEEP_INTERVAL{200};

	CUnfinishedRequests() = default;
	~CUnfinishedRequests();
	CUnfinishedRequests(const CUnfinishedRequests&) = delete;
	CUnfinishedRequests& operator=(const CUnfinishedRequests&) = delete;

	// Sweeps the connections to the port on a thread of its own until Stop.
	void Start(unsigned short usPort);
	void Stop();
	// A connection's request came in full (civetweb's begin_request).
	void OnRequest(const mg_connection* pConnection);
	// A connection closes (connection_close).
	void OnClose(const mg_connection* pConnection);

  private:
	static std::string KeyOf(const char* szAddress, int iPort);
	// Ends the oldest waiting connections of each address over the cap (m_Mutex held).
	void Sweep();

	std::mutex m_Mutex;
	std::condition_variable m_Wake;
	bool m_bStopping = false;
	std::thread m_Thread;
	unsigned short m_usPort = 0;
	// "address port" of the connections whose request came, until they close.
	std::unordered_set<std::string> m_Requested;
	// When each waiting connection was first seen, by "address port".
	std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_FirstSeen;
};

} // namespace Talvex3D
