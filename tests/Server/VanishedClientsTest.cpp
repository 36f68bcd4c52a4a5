// Clients that vanish without a word (their host stops servicing and is destroyed, no disconnect)
// while a game mode keeps sending to every client and reading their pings and addresses each
// tick: the server's frames go on, newcomers still join, and what was queued for the vanished
// is freed once they time out.
#include "RunningServer.h"

#include <fstream>
#include <memory>

using namespace TestClient;
using namespace std::chrono_literals;

namespace
{

class VanishedClientsTest : public RunningServer
{
  protected:
	long ResidentKiB()
	{
		std::ifstream status("/proc/" + std::to_string(m_Server.GetPid()) + "/status");
		std::string strLine;
		while (std::getline(status, strLine))
		{
			if (strLine.rfind("VmRSS:", 0) == 0)
				return std::atol(strLine.c_str() + 6);
		}
		return -1;
	}

	// Services every client until done() or the limit.
	static bool WaitForAll(const std::vector<std::unique_ptr<CGameClient>>& clients, const std::function<bool()>& done,
	                       std::chrono::milliseconds limit)
	{
		const auto deadline = std::chrono::steady_clock::now() + limit;
		for (;;)
		{
			// The bursts are some 5,000 packets a second a client: kept, they would grow this
			// process by gigabytes, and its pauses to copy them would silence the clients that stay.
			for (const std::unique_ptr<CGameClient>& pClient : clients)
			{
				pClient->Service();
				pClient->m_Received.clear();
			}
			if (done())
				return true;
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			std::this_thread::sleep_for(1ms);
		}
	}
};

// Every 20 ms, once all 24 clients have joined (the test services only the joining client while
// it joins the next, and on a fast machine the bursts would outgrow the earlier ones' limit): a
// burst of small reliable events to every client, and each client's ping and address read a few
// times, as game modes do; every second the count of those frames.
const char* const GameMode = R"(
local update, ticks, sending = string.rep('u', 200), 0, false
setInterval(function()
	ticks = ticks + 1
	sending = sending or #getClients() >= 24
	if not sending then return end
	for i = 1, 100 do triggerNetworkEvent('tick', nil, i, update) end
	for _, client in ipairs(getClients()) do
		for i = 1, 5 do local p, a = client.ping, client.ip end
	end
end, 20)
setInterval(function() print('frames ' .. ticks) ticks = 0 end, 1000)
addEventHandler('OnPlayerQuit', function(event, client, reason) print('quit ' .. client.name) end)
)";

} // namespace

TEST_F(VanishedClientsTest, NewcomersStillJoinAndTheVanishedLeaveNothingBehind)
{
	WriteResource("mode", "main.lua", GameMode);
	ASSERT_TRUE(StartServer("<maxplayers>64</maxplayers><resources><resource src=\"mode\"/></resources>"));

	constexpr size_t JOINED = 24, VANISHING = 20;
	std::vector<std::unique_ptr<CGameClient>> clients;
	for (size_t i = 0; i < JOINED; ++i)
	{
		clients.push_back(std::make_unique<CGameClient>("127.0.0.2"));
		ASSERT_TRUE(AdmitAndJoin(*clients.back(), "Player" + std::to_string(i))) << i;
	}
	// The bursts begin with the 24th client: the footprint is measured once they run.
	WaitForAll(
	    clients, [] { return false; }, 3s);
	[[maybe_unused]] const long lBeforeKiB = ResidentKiB();

	// They stop answering at once; the server keeps sending to them until they are dropped. Its
	// frames go on meanwhile, and a newcomer joins at once.
	clients.erase(clients.begin(), clients.begin() + VANISHING);
	const size_t framesBefore = CountOutput("frames ");
	WaitForAll(
	    clients, [] { return false; }, 6s);
	EXPECT_GE(CountOutput("frames ") - framesBefore, 4u);

	CGameClient newcomer("127.0.0.3");
	const auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(AdmitAndJoin(newcomer, "Newcomer"));
	const auto joinTime = std::chrono::steady_clock::now() - start;
	EXPECT_LT(joinTime, 5s) << std::chrono::duration<double>(joinTime).count() << " s";

	// A vanished client's queue is freed at its drop, a few seconds after it went silent; its quit
	// comes when ENet stops waiting for the disconnect to be acknowledged, which on a loaded
	// machine (long measured round trips) can take up to ENet's 30 s peer timeout after the drop.
	ASSERT_TRUE(WaitForAll(
	    clients,
	    [&] {
		    newcomer.Service();
		    newcomer.m_Received.clear();
		    return CountOutput("quit Player") >= VANISHING;
	    },
	    45s))
	    << CountOutput("quit Player");
	WaitForAll(
	    clients, [] { return false; }, 1s);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
	const long lAfterKiB = ResidentKiB();
	// What each vanished client held is bounded (4 MB once silent) and freed at its drop; the
	// allocator may keep some pages, but nothing like the 20 x 32 MB an unbounded queue reaches.
	EXPECT_LT(lAfterKiB, lBeforeKiB + 48 * 1024) << lBeforeKiB << " KiB before, " << lAfterKiB << " KiB after";
#endif
	// The clients that stayed were never dropped.
	for (const std::unique_ptr<CGameClient>& pClient : clients)
		EXPECT_FALSE(pClient->m_bDisconnected) << "reason " << pClient->m_uiReason;
	EXPECT_FALSE(newcomer.m_bDisconnected);
}
