#pragma once

#include <Engine/Signalable.h>

#include <memory>
#include <pthread.h>

namespace Talvex3D
{

// A named, joinable thread. Derive and implement Main, or use CThreadCB with a function.
class Thread
{
  public:
	// The name is not copied: the caller keeps it alive. The system shows at most 15 characters
	// of it; a longer name leaves the thread with its inherited name.
	explicit Thread(const char* szName);
	// Detaches a thread that was started and not joined (it is not waited for).
	virtual ~Thread();

	Thread(const Thread&) = delete;
	Thread& operator=(const Thread&) = delete;

	// False if this object already has a thread that was not joined, or the thread cannot be made.
	bool Start();
	// Waits for the thread and returns what Main returned; 0 when there is no thread.
	int Join();
	// True from the moment the thread runs until Main has returned.
	bool IsRunning();

	const char* GetName() const
	{
		return m_szName;
	}

  protected:
	virtual int Main() = 0;

  private:
	struct tStart;
	static void* Trampoline(void* pStart);

	const char* m_szName;
	bool m_bThread = false;
	pthread_t m_Thread{};
	// Shared with the running thread, so a detached thread can still clear it after we are gone.
	std::shared_ptr<Signalable> m_pRunning;
};

// A thread that runs a function: Main returns pfnCallback(this, pUser).
class CThreadCB : public Thread
{
  public:
	typedef int (*Callback)(Thread* pThread, void* pUser);

	CThreadCB(const char* szName, Callback pfnCallback, void* pUser);

  protected:
	int Main() override;

  private:
	Callback m_pfnCallback;
	void* m_pUser;
};

} // namespace Talvex3D
