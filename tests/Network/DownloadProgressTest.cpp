#include <Network/DownloadProgress.h>

#include <Engine/Clock.h>

#include <gtest/gtest.h>

#include <string>

using namespace Talvex3D;

// A file still being sent keeps its address fresh however long it takes; a full table forgets
// the quietest addresses, never one with a file under way.
TEST(DownloadProgress, AnAnswerUnderWayCountsAllAlongAndIsNeverForgotten)
{
	CManualClock Clock;
	CDownloadProgress Downloads(Clock);
	const uint64_t ullStart = Clock.GetTicks();
	EXPECT_EQ(Downloads.GetLastProgress("10.0.0.1", ullStart), 0u);

	Downloads.Begin("10.0.0.1");
	Downloads.Begin("10.0.0.2");
	Downloads.End("10.0.0.2");
	const uint64_t ullLater = ullStart + 3600 * 1000;
	EXPECT_EQ(Downloads.GetLastProgress("10.0.0.1", ullLater), ullLater);
	// Stamped with the clock it was handed.
	EXPECT_EQ(Downloads.GetLastProgress("10.0.0.2", ullLater), ullStart);

	// Later addresses, enough to fill the table and two more.
	Clock.Advance(2);
	for (size_t i = 0; i < CDownloadProgress::MAX_ADDRESSES; i++)
	{
		const std::string strAddress = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
		Downloads.Begin(strAddress.c_str());
		Downloads.End(strAddress.c_str());
	}
	EXPECT_EQ(Downloads.GetLastProgress("10.0.0.1", ullLater), ullLater);
	EXPECT_EQ(Downloads.GetLastProgress("10.0.0.2", ullLater), 0u);
	Downloads.End("10.0.0.1");
	EXPECT_LT(Downloads.GetLastProgress("10.0.0.1", ullLater), ullLater);
}
