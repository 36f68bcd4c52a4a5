#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Talvex3D
{

// Checks passwords against password hashes on a thread of its own ("PasswordCheck"), so that a
// burst of logins (tens of milliseconds of bcrypt each) never holds up the frame. One thread
// submits and takes the results; the checks run one at a time, in the order submitted.
class CPasswordChecker
{
  public:
	struct tResult
	{
		uint64_t m_ullTicket;
		bool m_bMatch;
	};

	CPasswordChecker() = default;
	// Waits for the check under way; the others are dropped.
	~CPasswordChecker();
	CPasswordChecker(const CPasswordChecker&) = delete;
	CPasswordChecker& operator=(const CPasswordChecker&) = delete;

	// The ticket comes back with the result. The thread starts with the first check.
	void Submit(uint64_t ullTicket, std::string strPassword, std::string strHash);
	// Moves the finished checks into Results (appended).
	void TakeResults(std::vector<tResult>& Results);

  private:
	struct tJob
	{
		uint64_t m_ullTicket;
		std::string m_strPassword;
		std::string m_strHash;
	};

	void Run();

	std::mutex m_Mutex;
	std::condition_variable m_Wake;
	std::deque<tJob> m_Jobs;
	std::vector<tResult> m_Done;
	bool m_bStop = false;
	std::thread m_Thread;
};

} // namespace Talvex3D
