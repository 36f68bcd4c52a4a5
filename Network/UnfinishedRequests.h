#pragma once

#include <Engine/Clock.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct mg_connection;

namespace Talvex3D
{

// The connections that hold a worker without using it. civetweb gives each connection a worker
// thread of its own until its answer is sent, so connections left idle, or answers read at a
// trickle, would leave none for anybody else. A few times a second:
// - each address with more connections waiting for their request than the cap has its oldest
//   ones ended, once they have waited longer than a request takes to cross a slow link (at once
//   beyond twice the cap), and so do the oldest beyond the overall cap, whatever their addresses:
//   clients that send their request at once, as a joining player's does, are served even beside
//   a crowd of idle connections from the same address (a shared router) or from many;
// - an answer whose client acknowledges less than MIN_SEND_RATE over a SLOW_WINDOW while more of
//   it waits to go is ended: a client on the slowest link still gets its files, one that reads a
//   few bytes now and then, to hold the worker for hours, does not.
// civetweb tells nothing of a connection before its request, so the waiting connections are the process's sockets on
// the server's port, less those whose request came and those with bytes no worker has read yet.
class CUnfinishedRequests
{
  public:
	static constexpr size_t MAX_PER_ADDRESS = 8;
	static constexpr size_t MAX_WAITING = 16;
	// Bytes a second; 4 KB/s is a slow modem's pace.
	static constexpr uint64_t MIN_SEND_RATE = 4096;
	static constexpr std::chrono::milliseconds SLOW_WINDOW{5000};
	static constexpr std::chrono::milliseconds GRACE{1000};
	static constexpr std::chrono::milliseconds SWEEP_INTERVAL{200};
	static constexpr std::chrono::milliseconds END_ALL_INTERVAL{20};

	// Clock times the waits and windows; the sweeps themselves come every SWEEP_INTERVAL of real time.
	explicit CUnfinishedRequests(const CClock& Clock) : m_Clock(Clock)
	{
	}
	~CUnfinishedRequests();
	CUnfinishedRequests(const CUnfinishedRequests&) = delete;
	CUnfinishedRequests& operator=(const CUnfinishedRequests&) = delete;

	// Sweeps the connections to the port on a thread of its own until Stop.
	void Start(unsigned short usPort);
	void Stop();
	// Ends every connection to the port and wakes its listener, now and every END_ALL_INTERVAL until
	// Stop: civetweb's workers notice that their server stops only between waits of seconds in
	// their reads, and its accept loop only once a second.
	void EndAll();
	// A connection's request came in full (civetweb's begin_request).
	void OnRequest(const mg_connection* pConnection);
	// A connection closes (connection_close).
	void OnClose(const mg_connection* pConnection);

  private:
	static std::string KeyOf(const char* szAddress, int iPort);
	// Ends the connections over the caps and the answers read too slowly, or all of them after
	// EndAll (m_Mutex held).
	void Sweep();
	// Ends the oldest of Sockets beyond iCap (sorted by first seen) that waited GRACE, at once beyond twice iCap.
	using tWaiting = std::vector<std::pair<uint64_t, int>>;
	static void EndOldest(tWaiting& Sockets, size_t iCap, uint64_t ullNow);
	// Whether the client of an answered connection takes it in too slowly (m_Mutex held).
	bool IsSlowReader(int iSocket, const std::string& strKey, uint64_t ullNow);

	const CClock& m_Clock;
	std::mutex m_Mutex;
	std::condition_variable m_Wake;
	bool m_bStopping = false;
	bool m_bEndingAll = false;
	std::thread m_Thread;
	unsigned short m_usPort = 0;
	// Where the answer of each connection whose request came stood: since when (ticks) the client has had
	// its bytes acknowledged, and how many then; by "address port", until the connection closes.
	struct tAnswer
	{
		uint64_t m_ullSince = 0;
		uint64_t m_ullAckedThen = 0;
	};
	std::unordered_map<std::string, tAnswer> m_Requested;
	// When each waiting connection was first seen (the clock's ticks), by "address port".
	std::unordered_map<std::string, uint64_t> m_FirstSeen;
};

} // namespace Talvex3D
