/*
 * Tests the Thread class through CThreadCB, which runs a callback with a user pointer, and through
 * a subclass that overrides Main. GatedMain records the thread's OS name, flags that it has
 * entered, then blocks on the tGate's Release signal. This lets a test inspect the running thread
 * before letting it finish and return 42. Eventually polls atomics for such state changes under a
 * two-second limit. The tests cover Start and Join results, second starts, naming, and deleting a
 * running thread.
 */
#include <Engine/Error.h>
#include <Engine/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Talvex3D;

namespace
{

// Polls a condition for up to two seconds.
template <typename Predicate> bool Eventually(Predicate Condition)
{
	auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	// Checks every millisecond; false means the condition never held within the time.
	while (!Condition())
	{
		if (std::chrono::steady_clock::now() > Deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

struct tGate
{
	Signalable Release;
	std::atomic<bool> bEntered{false};
	std::atomic<bool> bDone{false};
	std::string strName;
};

int GatedMain(Thread*, void* pUser)
{
	tGate* pGate = static_cast<tGate*>(pUser);
	char szName[32] = {};
	// The name is read from inside the thread, so it is the one the OS holds for it.
	pthread_getname_np(pthread_self(), szName, sizeof(szName));
	pGate->strName = szName;
	pGate->bEntered = true;
	pGate->Release.WaitForSignal();
	pGate->bDone = true;
	return 42;
}

} // namespace

TEST(Thread, RunsNamedAndJoinReturnsMainResult)
{
	tGate Gate;
	CThreadCB Thread("Worker", GatedMain, &Gate);
	EXPECT_FALSE(Thread.IsRunning());
	ASSERT_TRUE(Thread.Start());
	// Waiting for bEntered first makes IsRunning and the name check look at a thread that is
	// really inside GatedMain.
	ASSERT_TRUE(Eventually([&] { return Gate.bEntered.load(); }));
	EXPECT_TRUE(Thread.IsRunning());
	EXPECT_EQ(Gate.strName, "Worker");

	Gate.Release.Signal();
	EXPECT_EQ(Thread.Join(), 42);
	EXPECT_FALSE(Thread.IsRunning());
	EXPECT_EQ(Thread.Join(), 0) << "a second join has no thread";
}

TEST(Thread, SecondStartFailsAndLeavesTheRunningThreadAlone)
{
	bool bAsserts = g_bAsserts;
	// g_bAsserts is cleared for the run and restored at the end, around the Start that is expected
	// to fail.
	g_bAsserts = false;
	tGate Gate;
	CThreadCB Thread("Worker", GatedMain, &Gate);
	ASSERT_TRUE(Thread.Start());
	ASSERT_TRUE(Eventually([&] { return Gate.bEntered.load(); }));
	EXPECT_FALSE(Thread.Start());
	EXPECT_TRUE(Thread.IsRunning());
	Gate.Release.Signal();
	EXPECT_EQ(Thread.Join(), 42);

	// Once joined, the object may be started again.
	Gate.Release.Reset();
	ASSERT_TRUE(Thread.Start());
	Gate.Release.Signal();
	EXPECT_EQ(Thread.Join(), 42);
	g_bAsserts = bAsserts;
}

TEST(Thread, JoinWithoutStartReturnsZero)
{
	// The user pointer is null, but the thread is never started, so GatedMain never dereferences
	// it.
	CThreadCB Thread("Idle", GatedMain, nullptr);
	EXPECT_EQ(Thread.Join(), 0);
}

TEST(Thread, OverlongNameKeepsInheritedNameAndStillStarts)
{
	char szParent[32] = {};
	pthread_getname_np(pthread_self(), szParent, sizeof(szParent));
	tGate Gate;
	// 22 characters exceed the 15 that Linux allows for a thread name, so setting the name fails
	// and the thread keeps the name inherited from its parent.
	CThreadCB Thread("AThreadNameOverFifteen", GatedMain, &Gate);
	ASSERT_TRUE(Thread.Start());
	Gate.Release.Signal();
	EXPECT_EQ(Thread.Join(), 42);
	EXPECT_EQ(Gate.strName, szParent);
}

TEST(Thread, DestroyedWhileRunningDetachesAndTheThreadEndsSafely)
{
	static tGate s_Gate; // outlives the detached thread
	CThreadCB* pThread = new CThreadCB("Detached", GatedMain, &s_Gate);
	ASSERT_TRUE(pThread->Start());
	ASSERT_TRUE(Eventually([&] { return s_Gate.bEntered.load(); }));
	delete pThread;
	// After delete the thread still runs, and it finishes once released.
	s_Gate.Release.Signal();
	EXPECT_TRUE(Eventually([&] { return s_Gate.bDone.load(); }));
}

namespace
{
class CCountingThread : public Thread
{
  public:
	CCountingThread() : Thread("Counting")
	{
	}
	int m_iCount = 0;

  protected:
	int Main() override
	{
		for (int i = 0; i < 1000; i++)
			m_iCount++;
		// Join returns this value, 1000 after the loop.
		return m_iCount;
	}
};
} // namespace

TEST(Thread, SubclassMainRuns)
{
	CCountingThread Thread;
	ASSERT_TRUE(Thread.Start());
	EXPECT_EQ(Thread.Join(), 1000);
}
