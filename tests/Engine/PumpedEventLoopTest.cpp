/*
 * Exercises a two-stage event queue. Producers on any thread Push opaque pointers into a waiting
 * stage, and Flush appends everything waiting behind the events already pumped; the consumer reads
 * those through Count and GetEvent. ReleasePumped hands only the pumped events to the release
 * callback. Clear and the destructor release the waiting events first, then the pumped ones.
 */
#include <Engine/PumpedEventLoop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Talvex3D;

namespace
{
// Records the order in which the loop hands events to its callback. It is shared across tests, so
// each test clears it first.
std::vector<intptr_t> g_Released;

void Release(void* pEvent)
{
	g_Released.push_back(reinterpret_cast<intptr_t>(pEvent));
}

// Turns an integer into an event pointer; the tests only compare these pointers and never
// dereference them.
void* Event(intptr_t iValue)
{
	return reinterpret_cast<void*>(iValue);
}

std::vector<intptr_t> Pumped(const CPumpedEventLoop& Loop)
{
	std::vector<intptr_t> Events;
	for (size_t i = 0; i < Loop.Count(); i++)
		Events.push_back(reinterpret_cast<intptr_t>(Loop.GetEvent(i)));
	return Events;
}
} // namespace

TEST(PumpedEventLoop, EventsAppearOnlyAfterFlushInOrder)
{
	g_Released.clear();
	CPumpedEventLoop Loop(Release);
	Loop.Flush();
	EXPECT_EQ(Loop.Count(), 0u);

	Loop.Push(Event(1));
	Loop.Push(Event(2));
	EXPECT_EQ(Loop.Count(), 0u) << "nothing is pumped before Flush";
	Loop.Flush();
	EXPECT_EQ(Pumped(Loop), (std::vector<intptr_t>{1, 2}));

	// Pushed while the consumer walks the pumped queue: visible after the next Flush, behind.
	Loop.Push(Event(3));
	// Event 3 waits unseen, and the two pumped events stay until they are released.
	EXPECT_EQ(Loop.Count(), 2u);
	Loop.Flush();
	EXPECT_EQ(Pumped(Loop), (std::vector<intptr_t>{1, 2, 3}));
	// An index at or past Count gives nullptr.
	EXPECT_EQ(Loop.GetEvent(3), nullptr);
	EXPECT_TRUE(g_Released.empty());
}

TEST(PumpedEventLoop, ReleasePumpedKeepsEventsPushedMeanwhile)
{
	g_Released.clear();
	CPumpedEventLoop Loop(Release);
	Loop.Push(Event(1));
	Loop.Flush();
	Loop.Push(Event(2));
	Loop.ReleasePumped();
	EXPECT_EQ(g_Released, (std::vector<intptr_t>{1}));
	EXPECT_EQ(Loop.Count(), 0u);
	Loop.Flush();
	EXPECT_EQ(Pumped(Loop), (std::vector<intptr_t>{2}));
}

TEST(PumpedEventLoop, ClearAndDestructionReleaseEverything)
{
	g_Released.clear();
	{
		CPumpedEventLoop Loop(Release);
		Loop.Push(Event(1));
		Loop.Flush();
		Loop.Push(Event(2));
		Loop.Clear();
		EXPECT_EQ(g_Released, (std::vector<intptr_t>{2, 1})) << "waiting events first, then pumped";
		EXPECT_EQ(Loop.Count(), 0u);
		Loop.Flush();
		EXPECT_EQ(Loop.Count(), 0u);

		Loop.Push(Event(3));
	}
	EXPECT_EQ(g_Released, (std::vector<intptr_t>{2, 1, 3}));
}

TEST(PumpedEventLoop, ProducersOnOtherThreadsLoseNothing)
{
	constexpr int PRODUCERS = 4, EVENTS = 2000;
	CPumpedEventLoop Loop(nullptr);
	std::vector<std::thread> Producers;
	for (int p = 0; p < PRODUCERS; p++)
	{
		Producers.emplace_back([&Loop, p] {
			for (int i = 1; i <= EVENTS; i++)
				Loop.Push(Event(p * 100000 + i));
		});
	}
	std::vector<intptr_t> Seen;
	auto Drain = [&] {
		Loop.Flush();
		for (size_t i = 0; i < Loop.Count(); i++)
			Seen.push_back(reinterpret_cast<intptr_t>(Loop.GetEvent(i)));
		Loop.ReleasePumped();
	};
	// Consume while the producers run, then once more after they have all finished.
	for (int i = 0; i < 50; i++)
	{
		Drain();
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	for (auto& Producer : Producers)
		Producer.join();
	Drain();

	ASSERT_EQ(Seen.size(), size_t(PRODUCERS * EVENTS));
	std::vector<intptr_t> Last(PRODUCERS, 0);
	for (intptr_t iValue : Seen)
	{
		int p = int(iValue / 100000);
		ASSERT_EQ(iValue % 100000, Last[p] + 1) << "each producer's events keep their order";
		Last[p] = iValue % 100000;
	}
}
