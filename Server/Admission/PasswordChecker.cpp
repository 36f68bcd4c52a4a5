/*
 * Checks password hashes on one worker thread, started by the first Submit. Submit queues a job
 * under m_Mutex and wakes the worker. Run takes jobs in order and posts each result to m_Done, and
 * TakeResults drains those results.
 */
#include <Server/Admission/PasswordChecker.h>

#include <Engine/PasswordHash.h>

#include <pthread.h>

namespace Talvex3D
{

CPasswordChecker::~CPasswordChecker()
{
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		// Setting the flag under the mutex keeps the worker from missing it between its predicate
		// check and its wait.
		m_bStop = true;
	}
	m_Wake.notify_all();
	if (m_Thread.joinable())
		m_Thread.join();
}

void CPasswordChecker::Submit(uint64_t ullTicket, std::string strPassword, std::string strHash)
{
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_Jobs.push_back({ullTicket, std::move(strPassword), std::move(strHash)});
	}
	if (!m_Thread.joinable())
		m_Thread = std::thread([this] { Run(); });
	m_Wake.notify_one();
}

void CPasswordChecker::TakeResults(std::vector<tResult>& Results)
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	Results.insert(Results.end(), m_Done.begin(), m_Done.end());
	m_Done.clear();
}

void CPasswordChecker::Run()
{
	pthread_setname_np(pthread_self(), "PasswordCheck");
	std::unique_lock<std::mutex> Lock(m_Mutex);
	for (;;)
	{
		m_Wake.wait(Lock, [this] { return m_bStop || !m_Jobs.empty(); });
		if (m_bStop)
			return;
		tJob Job = std::move(m_Jobs.front());
		m_Jobs.pop_front();
		// The mutex is released during the slow hash check, so Submit and TakeResults never wait
		// on it.
		Lock.unlock();
		const bool bMatch = VerifyPassword(Job.m_strPassword.c_str(), Job.m_strHash.c_str());
		Lock.lock();
		m_Done.push_back({Job.m_ullTicket, bMatch});
	}
}

} // namespace Talvex3D
