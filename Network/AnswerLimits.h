#pragma once

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct mg_connection;

namespace Talvex3D
{

// The files being sent by one civetweb listener. A worker thread sends each answer to its end, so
// clients that read above the floor on their pace (CUnfinishedRequests) but slowly, from one
// address or a few, would otherwise hold every worker for as long as their files last while
// joining players and the owner wait. An answer starts only
// - while its address has fewer than MAX_PER_ADDRESS answers going (a few players behind one
//   router download at once), and
// - while fewer than MAX_ANSWERS are going in all; at that cap the answer that has run longest
//   of the address with the most answers is ended to make room, when that address has more than
//   the asker's, so that a few addresses cannot keep the answers to themselves.
// Otherwise it is refused at once with 503, and its worker is free again.
class CAnswerLimits
{
  public:
	static constexpr size_t MAX_PER_ADDRESS = 8;
	// Half the file server's workers: the rest read requests and refuse what is over the caps (and,
	// on the remote console's port, hold its connections).
	static constexpr size_t MAX_ANSWERS = 24;

	// Clock tells which answers have run longest; read on civetweb's workers.
	explicit CAnswerLimits(const CClock& Clock) : m_Clock(Clock)
	{
	}

	// Whether the connection may send its answer now; each true is followed by End.
	bool Begin(const mg_connection* pConnection);
	void End(const mg_connection* pConnection);

  private:
	struct tAnswer
	{
		const mg_connection* m_pConnection;
		std::string m_strAddress;
		uint64_t m_ullBegan;
		// Ended to make room: it counts no more, and its worker ends it soon.
		bool m_bEnded;
	};

	// The answers of an address that are not ended (m_Mutex held).
	size_t CountOf(const std::string& strAddress) const;
	// Ends the longest answer of the address with the most, when it has more than iAsker (m_Mutex held).
	bool EndOneOfTheMost(size_t iAsker);

	const CClock& m_Clock;
	std::mutex m_Mutex;
	// At most a little over MAX_ANSWERS: looked through whole.
	std::vector<tAnswer> m_Answers;
};

} // namespace Talvex3D
