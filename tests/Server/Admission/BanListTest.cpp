/*
 * Drives a ban list on a manual clock. A ban with expiry 0 stays until lifted. A timed ban lapses
 * once the clock reaches the ban's tick plus its duration, and the lookup that finds it lapsed
 * removes it. Banning again restarts the expiry from the current tick.
 */
#include <Server/Admission/BanList.h>

#include <gtest/gtest.h>

using namespace Talvex3D;

TEST(BanListTest, BanWithoutExpiryLastsUntilLifted)
{
	CManualClock Clock;
	CBanList Bans(Clock);
	Bans.Ban("10.0.0.1", 0);
	Clock.Advance(uint64_t(1) << 40);
	EXPECT_TRUE(Bans.IsBanned("10.0.0.1"));
	EXPECT_TRUE(Bans.IsBanned("10.0.0.1"));
	// Addresses are exact texts.
	EXPECT_FALSE(Bans.IsBanned("10.0.0.10"));
	EXPECT_TRUE(Bans.Unban("10.0.0.1"));
	EXPECT_FALSE(Bans.IsBanned("10.0.0.1"));
	EXPECT_FALSE(Bans.Unban("10.0.0.1"));
}

TEST(BanListTest, TimedBanExpiresAndIsRemovedAtTheNextLookup)
{
	CManualClock Clock;
	CBanList Bans(Clock);
	Bans.Ban("10.0.0.2", 50);
	Clock.Advance(49);
	EXPECT_TRUE(Bans.IsBanned("10.0.0.2"));
	Clock.Advance(1);
	EXPECT_EQ(Bans.GetCount(), 1u);
	EXPECT_FALSE(Bans.IsBanned("10.0.0.2"));
	EXPECT_EQ(Bans.GetCount(), 0u);
}

TEST(BanListTest, BanningAgainReplacesTheExpiry)
{
	CManualClock Clock;
	CBanList Bans(Clock);
	Bans.Ban("10.0.0.3", 50);
	Bans.Ban("10.0.0.3", 0);
	Clock.Advance(80);
	EXPECT_TRUE(Bans.IsBanned("10.0.0.3"));

	// The expiry counts from the last ban.
	Bans.Ban("10.0.0.4", 0);
	Bans.Ban("10.0.0.4", 50);
	Bans.Ban("10.0.0.7", 50);
	Clock.Advance(40);
	Bans.Ban("10.0.0.7", 50);
	Clock.Advance(40);
	EXPECT_FALSE(Bans.IsBanned("10.0.0.4"));
	EXPECT_TRUE(Bans.IsBanned("10.0.0.7"));

	Bans.Ban("10.0.0.5", 0);
	Bans.Ban("10.0.0.6", 0);
	Bans.UnbanAll();
	EXPECT_FALSE(Bans.IsBanned("10.0.0.5"));
	EXPECT_EQ(Bans.GetCount(), 0u);
}
