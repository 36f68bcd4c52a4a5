#include <Engine/Error.h>
#include <Engine/Thread.h>

#include <cstdint>
#include <cstring>

namespace Talvex3D
{

struct Thread::tStart
{
	Thread* pThread;
	std::shared_ptr<Signalable> pRunning;
	char szName[16]; // the system keeps at most 15 characters
};

Thread::Thread(const char* szName) : m_szName(szName), m_pRunning(std::make_shared<Signalable>())
{
}

Thread::~Thread()
{
	if (m_bThread)
		pthread_detach(m_Thread);
}

void* Thread::Trampoline(void* pArgument)
{
	tStart* pStart = static_cast<tStart*>(pArgument);
	std::shared_ptr<Signalable> pRunning = std::move(pStart->pRunning);
	Thread* pThread = pStart->pThread;
	// The thread names itself before any of its code runs, so nothing it does sees the old name.
	// An empty name (none given, or one over 15 characters) keeps the inherited name.
	if (pStart->szName[0] != '\0')
		pthread_setname_np(pthread_self(), pStart->szName);
	delete pStart;

	pRunning->Signal();
	intptr_t iResult = pThread->Main();
	pRunning->Reset();
	return reinterpret_cast<void*>(iResult);
}

bool Thread::Start()
{
	if (m_bThread)
	{
		_GShowAssert("!m_bThread", __FILE__, __func__, __LINE__);
		return false;
	}

	pthread_attr_t Attributes;
	if (pthread_attr_init(&Attributes) != 0)
		return false;
	pthread_attr_setdetachstate(&Attributes, PTHREAD_CREATE_JOINABLE);

	tStart* pStart = new tStart{this, m_pRunning, {}};
	if (m_szName != nullptr && std::strlen(m_szName) < sizeof(pStart->szName))
		std::strcpy(pStart->szName, m_szName);
	int iResult = pthread_create(&m_Thread, &Attributes, Trampoline, pStart);
	pthread_attr_destroy(&Attributes);
	if (iResult != 0)
	{
		delete pStart;
		return false;
	}

	m_bThread = true;
	return true;
}

int Thread::Join()
{
	if (!m_bThread)
		return 0;
	void* pResult = nullptr;
	pthread_join(m_Thread, &pResult);
	m_bThread = false;
	return static_cast<int>(reinterpret_cast<intptr_t>(pResult));
}

bool Thread::IsRunning()
{
	return m_pRunning->IsSignalled();
}

CThreadCB::CThreadCB(const char* szName, Callback pfnCallback, void* pUser)
    : Thread(szName), m_pfnCallback(pfnCallback), m_pUser(pUser)
{
}

int CThreadCB::Main()
{
	return m_pfnCallback(this, m_pUser);
}

} // namespace Talvex3D
