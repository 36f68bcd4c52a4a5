/*
 * Tests the recursive lock, its scoped guard, the condition variable and the signalable event.
 * Every ownership check goes through TryFromOtherThread, because a recursive lock always succeeds
 * on the thread that already holds it.
 */
#include <Engine/ConditionVariable.h>
#include <Engine/Lockable.h>
#include <Engine/Signalable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Talvex3D;
using Clock = std::chrono::steady_clock;

// Tries a non-blocking lock on a fresh thread and releases it at once if taken, so the probe
// leaves the lock as it found it; join makes bGot safe to read.
static bool TryFromOtherThread(CLockable& Lock)
{
	bool bGot = false;
	std::thread Other([&] {
		bGot = Lock.Lock(false);
		if (bGot)
			Lock.Unlock();
	});
	Other.join();
	return bGot;
}

// Two locks need two unlocks: after the first Unlock the lock is still held once.
TEST(Lockable, IsRecursiveAndExcludesOtherThreads)
{
	CLockable Lock;
	ASSERT_TRUE(Lock.Lock());
	ASSERT_TRUE(Lock.Lock(false)) << "the holder may lock again";
	EXPECT_FALSE(TryFromOtherThread(Lock));
	Lock.Unlock();
	EXPECT_FALSE(TryFromOtherThread(Lock)) << "still held once";
	Lock.Unlock();
	EXPECT_TRUE(TryFromOtherThread(Lock));
}

TEST(Lockable, ScopedGuardUnlocksAndAcceptsNull)
{
	CLockable Lock;
	{
		CLockable::CLock Guard(&Lock);
		EXPECT_TRUE(Guard.IsLocked());
		EXPECT_FALSE(TryFromOtherThread(Lock));
	}
	EXPECT_TRUE(TryFromOtherThread(Lock));

	// A guard built on null locks nothing and reports not locked.
	CLockable::CLock None(nullptr);
	EXPECT_FALSE(None.IsLocked());
}

TEST(ConditionVariable, WaitTimeoutExpiresAndRetakesTheLock)
{
	CLockable Lock;
	CConditionVariable Condition;
	Lock.Lock();
	auto Start = Clock::now();
	// False means the wait timed out. The lower bound of 45 ms allows for timer granularity on a
	// 50 ms wait; the 2 s upper bound catches a wait that never returns.
	EXPECT_FALSE(Condition.WaitTimeout(Lock, 50));
	auto Elapsed = Clock::now() - Start;
	EXPECT_GE(Elapsed, std::chrono::milliseconds(45));
	EXPECT_LT(Elapsed, std::chrono::seconds(2));
	EXPECT_FALSE(TryFromOtherThread(Lock)) << "the waiter holds the lock again";
	Lock.Unlock();
}

TEST(ConditionVariable, SignalWithoutWaitersReturnsAtOnce)
{
	CConditionVariable Condition;
	auto Start = Clock::now();
	Condition.Signal();
	Condition.Broadcast();
	EXPECT_LT(Clock::now() - Start, std::chrono::milliseconds(100));
}

TEST(ConditionVariable, BroadcastWakesEveryWaiter)
{
	constexpr int WAITERS = 4;
	CLockable Lock;
	CConditionVariable Condition;
	int iEntered = 0;
	std::atomic<int> iWoken{0};
	std::vector<std::thread> Threads;
	for (int i = 0; i < WAITERS; i++)
	{
		Threads.emplace_back([&] {
			Lock.Lock();
			iEntered++;
			// True only when woken by the broadcast; the 5 s timeout keeps a missed broadcast from
			// hanging the test.
			if (Condition.WaitTimeout(Lock, 5000))
				iWoken++;
			Lock.Unlock();
		});
	}
	// A waiter counts itself before it lets go of the lock, so once all have entered, all are counted.
	for (auto Deadline = Clock::now() + std::chrono::seconds(2); Clock::now() < Deadline;)
	{
		// Polls under the lock for at most 2 s; if the deadline passes, the broadcast goes out
		// anyway and the final count shows the shortfall.
		CLockable::CLock Guard(&Lock);
		if (iEntered == WAITERS)
			break;
	}
	Condition.Broadcast();
	for (auto& Thread : Threads)
		Thread.join();
	EXPECT_EQ(iWoken.load(), WAITERS);
}

TEST(ConditionVariable, TimeoutsRacingSignalsNeverStrandTheSignaller)
{
	CLockable Lock;
	CConditionVariable Condition;
	std::atomic<bool> bStop{false};
	// Signals continuously while the main thread repeats 1 ms waits that keep timing out. The test
	// passes simply by finishing, and it would hang if Signal blocked after a waiter had timed
	// out.
	std::thread Signaller([&] {
		while (!bStop)
			Condition.Signal();
	});
	for (int i = 0; i < 300; i++)
	{
		Lock.Lock();
		Condition.WaitTimeout(Lock, 1);
		Lock.Unlock();
	}
	bStop = true;
	Signaller.join();
	SUCCEED();
}

TEST(Signalable, AutoAndManualReset)
{
	// Default construction is manual reset; Signalable(true) is auto reset.
	Signalable Manual;
	EXPECT_FALSE(Manual.IsSignalled());
	Manual.Signal();
	EXPECT_TRUE(Manual.IsSignalled());
	EXPECT_TRUE(Manual.IsSignalled()) << "manual reset keeps the flag";
	Manual.Reset();
	EXPECT_FALSE(Manual.IsSignalled());

	Signalable Auto(true);
	Auto.Signal();
	EXPECT_TRUE(Auto.IsSignalled());
	EXPECT_FALSE(Auto.IsSignalled()) << "auto reset clears on the first test";
}

TEST(Signalable, WaitForSignalIsWokenFromAnotherThread)
{
	Signalable Event(true);
	std::atomic<bool> bWoken{false};
	std::thread Waiter([&] {
		Event.WaitForSignal();
		bWoken = true;
	});
	// 20 ms gives the waiter time to block, so the check below expects it not to have woken yet.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(bWoken.load());
	Event.Signal();
	Waiter.join();
	EXPECT_TRUE(bWoken.load());
	// The auto-reset signal was consumed by the waiter, not by this check.
	EXPECT_FALSE(Event.IsSignalled()) << "the waiter took the auto-reset signal";
}

TEST(Signalable, WaitForSignalReturnsAtOnceWhenAlreadySet)
{
	Signalable Event;
	Event.Signal();
	// A manual-reset event already set returns at once and stays set.
	Event.WaitForSignal();
	EXPECT_TRUE(Event.IsSignalled());
}
