#include <Server/Core/FrameClock.h>

#include <Engine/OS.h>

#include <gtest/gtest.h>

using namespace Talvex3D;

TEST(FrameClockTest, CountsFixedStepsAndKeepsTheRemainder)
{
	CFrameClock Clock;
	Clock.Start();
	const uint64_t ullFrequency = OS::g_ullTicksFrequency;
	uint64_t ullNow = OS::GetPerformanceCounter();
	Clock.Update(ullNow);
	// What passed between Start and the read above (microseconds on a loaded machine) stays in.
	const double dStart = Clock.GetAccumulator();

	// 40 ms: two steps of 1/60 s, 6.67 ms left over.
	ullNow += ullFrequency * 40 / 1000;
	Clock.Update(ullNow);
	EXPECT_NEAR(Clock.GetInfo().m_dFrameTime, 0.040, 1e-6);
	EXPECT_EQ(Clock.GetInfo().m_iSteps, 2);
	EXPECT_NEAR(Clock.GetAccumulator(), dStart + 0.040 - 2.0 / 60, 1e-9);

	// 10 ms more: the remainder makes one more step.
	ullNow += ullFrequency * 10 / 1000;
	Clock.Update(ullNow);
	EXPECT_EQ(Clock.GetInfo().m_iSteps, 1);
}

TEST(FrameClockTest, LongFrameIsClamped)
{
	CFrameClock Clock;
	Clock.Start();
	uint64_t ullNow = OS::GetPerformanceCounter();
	Clock.Update(ullNow);
	Clock.Update(ullNow + OS::g_ullTicksFrequency * 5);
	EXPECT_DOUBLE_EQ(Clock.GetInfo().m_dFrameTime, CFrameClock::MAX_FRAME_TIME);
	EXPECT_EQ(Clock.GetInfo().m_iSteps, 3);
}
