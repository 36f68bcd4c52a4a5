#include <Server/Admission/BanList.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Talvex3D;

TEST(BanListTest, BanWithoutExpiryLastsUntilLifted)
{
	CBanList Bans;
	Bans.Ban("10.0.0.1", 0);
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
	CBanList Bans;
	const auto banned = std::chrono::steady_clock::now();
	Bans.Ban("10.0.0.2", 50);
	const bool bBanned = Bans.IsBanned("10.0.0.2");
	if (std::chrono::steady_clock::now() - banned >= std::chrono::milliseconds(40))
		GTEST_SKIP() << "a loaded machine held the test off until the ban was over";
	EXPECT_TRUE(bBanned);
	std::this_thread::sleep_for(std::chrono::milliseconds(80));
	EXPECT_EQ(Bans.GetCount(), 1u);
	EXPECT_FALSE(Bans.IsBanned("10.0.0.2"));
	EXPECT_EQ(Bans.GetCount(), 0u);
}

TEST(BanListTest, BanningAgainReplacesTheExpiry)
{
	CBanList Bans;
	Bans.Ban("10.0.0.3", 50);
	Bans.Ban("10.0.0.3", 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(80));
	EXPECT_TRUE(Bans.IsBanned("10.0.0.3"));

	Bans.Ban("10.0.0.4", 0);
	Bans.Ban("10.0.0.4", 50);
	std::this_thread::sleep_for(std::chrono::milliseconds(80));
	EXPECT_FALSE(Bans.IsBanned("10.0.0.4"));

	Bans.Ban("10.0.0.5", 0);
	Bans.Ban("10.0.0.6", 0);
	Bans.UnbanAll();
	EXPECT_FALSE(Bans.IsBanned("10.0.0.5"));
	EXPECT_EQ(Bans.GetCount(), 0u);
}
