// The world clock and weather: its arithmetic, and what joined clients of an IV and a non-IV game
// receive on joining and when Lua and JavaScript scripts change the world.
#include "../ClockedServer.h"
#include "../RunningServer.h"

#include <Server/Game/World.h>

#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Talvex3D;
using namespace TestClient;

namespace
{

struct tClock
{
	uint32_t m_uiDay;
	int32_t m_iHour;
	int32_t m_iMinute;
};

tClock Clock(const CWorld& World)
{
	return {World.GetDay(), World.GetHour(), World.GetMinute()};
}

bool operator==(const tClock& a, const tClock& b)
{
	return a.m_uiDay == b.m_uiDay && a.m_iHour == b.m_iHour && a.m_iMinute == b.m_iMinute;
}

std::ostream& operator<<(std::ostream& out, const tClock& c)
{
	return out << "day " << c.m_uiDay << " " << c.m_iHour << ":" << c.m_iMinute;
}

// A world without a server at 5 days, hh:mm.
Strong<CWorld> WorldAt(int64_t iHour, int64_t iMinute)
{
	Strong<CWorld> pWorld = Strong<CWorld>::Adopt(new CWorld());
	pWorld->SetDay(5);
	pWorld->SetHour(iHour);
	pWorld->SetMinute(iMinute);
	return pWorld;
}

} // namespace

TEST(WorldClock, SettersCarryIntoTheNextUnitBothWays)
{
	struct tCase
	{
		const char* m_szName;
		int64_t m_iHour, m_iMinute;
		tClock m_Expected;
	};
	const tCase Cases[] = {
	    {"hour 25 is 01 of the next day", 25, 0, {6, 1, 0}},
	    {"minute -1 at 00:00 is 23:59 of the day before", 0, -1, {4, 23, 59}},
	    {"hour -1 is 23 of the day before", -1, 0, {4, 23, 0}},
	    {"minute 150 is 2:30 later", 22, 150, {6, 0, 30}},
	    {"minute -61 at 00:00", 0, -61, {4, 22, 59}},
	    {"hour -49", -49, 0, {2, 23, 0}},
	    // The integer edges wrap the day like any other value, without overflowing on the way.
	    {"smallest minute", 0, INT64_MIN, {3913192430u, 5, 52}},
	    {"largest minute", 0, INT64_MAX, {381774875u, 18, 7}},
	    {"smallest hour", INT64_MIN, 0, {2863311535u, 16, 0}},
	    {"largest hour", INT64_MAX, 0, {1431655770u, 7, 0}},
	    {"smallest hour and minute", INT64_MIN, INT64_MIN, {2481536664u, 21, 52}},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szName);
		EXPECT_EQ(Clock(*WorldAt(Case.m_iHour, Case.m_iMinute)), Case.m_Expected);
	}

	// 90 seconds: one more minute, half a minute left over; read back in floating point.
	Strong<CWorld> pWorld = WorldAt(23, 59);
	pWorld->SetSecond(90);
	EXPECT_EQ(Clock(*pWorld), (tClock{6, 0, 0}));
	EXPECT_DOUBLE_EQ(pWorld->GetMinuteFraction(), 500.0);
	EXPECT_DOUBLE_EQ(pWorld->GetSecond(), 30.0);
	// 0.375 s is 6.25 thousandths of a minute: whole thousandths, but not whole seconds.
	pWorld->SetSecond(0.375);
	EXPECT_DOUBLE_EQ(pWorld->GetSecond(), 6 / 1000.0 * 60);
	pWorld->SetSecond(-30);
	EXPECT_EQ(Clock(*pWorld), (tClock{5, 23, 59}));
	EXPECT_DOUBLE_EQ(pWorld->GetSecond(), 30.0);
	// Seconds that cannot be counted in thousandths of a minute change nothing.
	for (double dBad : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()})
		EXPECT_FALSE(pWorld->SetSecond(dBad));
	EXPECT_EQ(Clock(*pWorld), (tClock{5, 23, 59}));
	EXPECT_DOUBLE_EQ(pWorld->GetSecond(), 30.0);
}

TEST(WorldClock, FramesAdvanceTheClockByTheMinuteDuration)
{
	struct tCase
	{
		double m_dMinuteDuration;
		tClock m_Expected;
	};
	// 60 seconds of 10 ms frames from 23:59.
	for (const tCase& Case : {tCase{1.0, {6, 0, 59}}, tCase{2.0, {6, 0, 29}}, tCase{0.25, {6, 3, 59}}})
	{
		SCOPED_TRACE(Case.m_dMinuteDuration);
		Strong<CWorld> pWorld = WorldAt(23, 59);
		ASSERT_TRUE(pWorld->SetMinuteDuration(Case.m_dMinuteDuration));
		for (int i = 0; i < 6000; ++i)
			pWorld->Process(0.01, 0);
		EXPECT_EQ(Clock(*pWorld), Case.m_Expected);
	}

	// One game minute past 23:59 is midnight of the next day.
	Strong<CWorld> pWorld = WorldAt(23, 59);
	pWorld->Process(1.0, 0);
	EXPECT_EQ(Clock(*pWorld), (tClock{6, 0, 0}));

	// A duration that is not above zero is refused and the clock keeps running on the old one; so
	// is one that packet 130 cannot carry in whole milliseconds (none, or beyond 32 bits).
	for (double dBad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 0.0009, 4294967.296})
	{
		EXPECT_FALSE(pWorld->SetMinuteDuration(dBad));
		EXPECT_FALSE(pWorld->InitMinuteDuration(dBad));
	}
	EXPECT_DOUBLE_EQ(pWorld->GetMinuteDuration(), 1.0);
	pWorld->Process(60.0, 0);
	EXPECT_EQ(Clock(*pWorld), (tClock{6, 1, 0}));
	// A frame time below zero, or none at all, leaves the clock where it is.
	pWorld->SetSecond(30);
	for (double dBad : {-0.5, std::nan("")})
		pWorld->Process(dBad, 0);
	EXPECT_EQ(Clock(*pWorld), (tClock{6, 1, 0}));
	EXPECT_DOUBLE_EQ(pWorld->GetSecond(), 30.0);
}

TEST(WorldClock, TimerCountsTickDifferencesAcrossTheWrap)
{
	Strong<CWorld> pWorld = Strong<CWorld>::Adopt(new CWorld());
	pWorld->Process(0, 0xFFFFFFF0u);
	const uint64_t ullStart = pWorld->GetTimer();
	pWorld->Process(0, 0x10u);
	EXPECT_EQ(pWorld->GetTimer() - ullStart, 0x20u);
	// The bridge takes the timer when enabled (1 while the timer is still 0).
	pWorld->SetSSVBridgeEnabled(false);
	EXPECT_FALSE(pWorld->IsSSVBridgeEnabled());
	pWorld->SetSSVBridgeEnabled(true);
	EXPECT_TRUE(pWorld->IsSSVBridgeEnabled());
}

namespace
{

// The ids of the world's packets among those the client received from the index on.
std::vector<uint32_t> WorldIds(const CGameClient& client, size_t from = 0)
{
	static constexpr uint32_t WORLD_IDS[] = {103, 104, 109, 110, 130};
	std::vector<uint32_t> ids;
	for (uint32_t uiId : client.Ids(from))
	{
		for (uint32_t uiWorld : WORLD_IDS)
		{
			if (uiId == uiWorld)
				ids.push_back(uiId);
		}
	}
	return ids;
}

// The first packet of the id from the index on: reliable, on the default channel, with the payload.
void ExpectPacket(const CGameClient& client, uint32_t uiId, size_t from, const std::vector<uint8_t>& payload)
{
	SCOPED_TRACE(uiId);
	const CGameClient::tPacket* pPacket = client.Find(uiId, from);
	ASSERT_NE(pPacket, nullptr);
	EXPECT_EQ(pPacket->m_ucChannel, 0);
	EXPECT_EQ(pPacket->m_uiFlags, 1u);
	EXPECT_EQ(pPacket->m_Payload, payload);
}

class WorldServerTest : public RunningServer
{
  protected:
	void WriteResources()
	{
		m_Server.WriteFile("resources/worldlua/meta.xml",
		                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
		m_Server.WriteFile("resources/worldlua/main.lua", R"(
addCommandHandler('lua', function(command, parameters)
	rovik.time.minuteDuration = 100000
	rovik.time.second = 0
	rovik.time.hour = 25
	game.time.minute = 7
	game.forceWeather(4)
	rovik.ssvBridgeEnabled = false
	io.write('lua ' .. rovik.time.day .. ' ' .. rovik.time.hour .. ':' .. rovik.time.minute .. ' weather ' .. rovik.weather .. '\n')
	io.flush()
end)
addCommandHandler('bad', function(command, parameters)
	for _, f in ipairs({function() rovik.time.minuteDuration = 0 end, function() rovik.time.minuteDuration = 1e-4 end,
			function() rovik.time.second = 1e300 end, function() rovik.time.day = -1e300 end}) do
		local ok, err = pcall(f)
		io.write('bad ' .. tostring(err) .. '\n')
	end
	rovik.time.day = -1.5
	io.write('bad done ' .. rovik.time.minuteDuration .. ' ' .. rovik.time.day .. '\n')
	io.flush()
end)
)");
		m_Server.WriteFile("resources/worldjs/meta.xml",
		                   "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\" /></meta>");
		m_Server.WriteFile("resources/worldjs/main.js", R"(
addCommandHandler('js', function(command, parameters) {
	game.weather = 9;
	rovik.time.second = 90;
});
)");
	}

	static std::vector<uint8_t> Command(const std::string& strName)
	{
		return CBytes().U32(uint32_t(strName.size())).Text(strName).U32(0);
	}

	struct tCase
	{
		const char* m_szGame;
		uint8_t m_ucGame;
		uint32_t m_uiMinuteMs;
		bool m_bBridge;
	};

	// Joins a client of the served game, then changes the world from Lua and JavaScript.
	void Run(const tCase& Case)
	{
		m_strGame = Case.m_szGame;
		WriteResources();
		ASSERT_TRUE(StartServer("<resources><resource src=\"worldlua\"/><resource src=\"worldjs\"/></resources>"));
		ASSERT_TRUE(m_Server.WaitForOutput("START: Resource worldjs started."));

		CGameClient alice;
		tHandshake handshake;
		handshake.m_strNick = "Alice";
		handshake.m_ucGame = Case.m_ucGame;
		ASSERT_TRUE(Admit(alice, handshake));
		ASSERT_TRUE(Join(alice));
		ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(109) != nullptr; }));
		std::vector<uint32_t> joinIds = {130, 103, 104, 109};
		if (Case.m_bBridge)
			joinIds.push_back(110);
		alice.Idle(std::chrono::milliseconds(50));
		EXPECT_EQ(WorldIds(alice), joinIds);
		ExpectPacket(alice, 130, 0, CBytes().U32(Case.m_uiMinuteMs));
		ExpectPacket(alice, 104, 0, CBytes().U8(1).U8(0));
		if (Case.m_bBridge)
			ExpectPacket(alice, 110, 0, CBytes().U64(1));
		// The clock started with the server: hour 0, a few minutes in at most.
		const CGameClient::tPacket* pClock = alice.Find(103);
		ASSERT_EQ(pClock->m_Payload.size(), 4u);
		EXPECT_EQ(pClock->m_Payload[0], 0);
		EXPECT_LT(pClock->m_Payload[1], 10);

		// Lua: the minute duration and the bridge (game 1 only) go out at once, then one clock and
		// one weather packet.
		size_t from = alice.m_Received.size();
		alice.Send(7, Command("lua"));
		ASSERT_TRUE(m_Server.WaitForOutput("lua 1.0 1:7 weather 4"));
		ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(104, from) != nullptr; }));
		alice.Idle(std::chrono::milliseconds(50));
		EXPECT_EQ(WorldIds(alice, from), Case.m_bBridge ? (std::vector<uint32_t>{130, 110, 103, 104})
		                                                : (std::vector<uint32_t>{130, 103, 104}));
		if (Case.m_bBridge)
			ExpectPacket(alice, 110, from, CBytes().U64(0));
		ExpectPacket(alice, 130, from, CBytes().U32(100000000));
		ExpectPacket(alice, 103, from, CBytes().U8(1).U8(7).U16(0));
		ExpectPacket(alice, 104, from, CBytes().U8(1).U8(4));

		// JavaScript: 90 seconds are a minute and a half; plain weather is not forced.
		from = alice.m_Received.size();
		alice.Send(7, Command("js"));
		ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(104, from) != nullptr; }));
		alice.Idle(std::chrono::milliseconds(50));
		EXPECT_EQ(WorldIds(alice, from), (std::vector<uint32_t>{103, 104}));
		ExpectPacket(alice, 103, from, CBytes().U8(1).U8(8).U16(500));
		ExpectPacket(alice, 104, from, CBytes().U8(0).U8(9));

		// A minute duration of 0, or too short to tell in milliseconds, is refused with an error and
		// nothing is sent; so are a second and a day beyond counting. The day is a whole number.
		from = alice.m_Received.size();
		alice.Send(7, Command("bad"));
		ASSERT_TRUE(m_Server.WaitForOutput("bad done 100000.0 4294967295.0")) << m_Server.GetOutput();
		// The same words as server.xml's refusal.
		EXPECT_EQ(CountOutput("The minuteduration must be from 0.001 to 4294967.295 seconds, not 0!"), 1u);
		EXPECT_EQ(CountOutput("The minuteduration must be from 0.001 to 4294967.295 seconds, not 0.0001!"), 1u);
		EXPECT_EQ(CountOutput("The second is out of range"), 1u);
		EXPECT_EQ(CountOutput("The day is out of range"), 1u);
		alice.Idle(std::chrono::milliseconds(50));
		EXPECT_EQ(WorldIds(alice, from), std::vector<uint32_t>{});
	}
};

} // namespace

// Without timesync and weathersync no clock and no weather packet goes out, on joining or after a
// script's change; the rest of the world does.
TEST_F(WorldServerTest, TimeAndWeatherSyncOffSendNeitherClockNorWeather)
{
	WriteResources();
	ASSERT_TRUE(StartServer("<timesync>false</timesync><weathersync>0</weathersync>"
	                        "<resources><resource src=\"worldlua\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource worldlua started."));
	CGameClient alice;
	ASSERT_TRUE(Admit(alice) && Join(alice));
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(110) != nullptr; }));
	size_t from = alice.m_Received.size();
	alice.Send(7, Command("lua"));
	ASSERT_TRUE(m_Server.WaitForOutput("lua 1.0 1:7 weather 4"));
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(130, from) != nullptr; }));
	alice.Idle(std::chrono::milliseconds(100));
	EXPECT_EQ(WorldIds(alice), (std::vector<uint32_t>{130, 109, 110, 130, 110}));
}

namespace
{

class WorldResendTest : public ClockedServer
{
  protected:
	// One frame of the game's, as the main loop makes it, of that many seconds.
	void Frame(double dSeconds)
	{
		FrameTimeInfo Info;
		Info.m_dFrameTime = dSeconds;
		m_pServer->OnProcess(&Info);
	}
};

} // namespace

// Once the frames since the last resend add up to more than ten seconds, the timer, the clock and
// the weather go out again, and nothing else of the world does. The timer counts the server's
// clock, the game clock the frames.
TEST_F(WorldResendTest, TimerClockAndWeatherAreResentEveryTenSeconds)
{
	ASSERT_TRUE(StartServer());
	CGameClient alice;
	ASSERT_TRUE(Join(alice, "Alice"));
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(110) != nullptr; }));
	const size_t from = alice.m_Received.size();
	std::vector<uint8_t> clock;
	Locked([&] {
		// Whatever the frames so far took, this one ends with a resend; from it on the frames
		// between resends are the test's alone.
		Frame(CWorld::RESEND_INTERVAL + 0.5);
		m_Clock.Advance(9000);
		Frame(CWorld::RESEND_INTERVAL);
		m_Clock.Advance(1000);
		Frame(0.001);
		const CWorld* pWorld = m_pServer->GetGameManager()->GetWorld();
		clock = CBytes()
		            .U8(uint8_t(pWorld->GetHour()))
		            .U8(uint8_t(pWorld->GetMinute()))
		            .U16(uint16_t(pWorld->GetMinuteFraction()))
		            .Get();
	});
	ASSERT_TRUE(alice.WaitFor([&] { return WorldIds(alice, from).size() >= 6; }));
	EXPECT_EQ(WorldIds(alice, from), (std::vector<uint32_t>{109, 103, 104, 109, 103, 104}));
	const size_t second = alice.Find(104, from) - alice.m_Received.data() + 1;
	ExpectPacket(alice, 109, from, CBytes().U64(0).Get());
	ExpectPacket(alice, 109, second, CBytes().U64(10000).Get());
	ExpectPacket(alice, 103, second, clock);
	ExpectPacket(alice, 104, second, CBytes().U8(0).U8(0).Get());
}

// Game 1 has the bridge; the IV games have two-second minutes by default.
TEST_F(WorldServerTest, NonIVGameClientReceivesTheWorldAndScriptChanges)
{
	Run({"rovik:iii", 1, 1000, true});
}

TEST_F(WorldServerTest, IVGameClientReceivesTheWorldAndScriptChanges)
{
	Run({"rovik:iv", 5, 2000, false});
}
