// What one hostile client can do to the running server, end to end: hold admission, crowd the
// port from one address, send oversized packets.
#include "RunningServer.h"

#include <memory>

using namespace TestClient;
using namespace std::chrono_literals;

namespace
{

class HostileClientTest : public RunningServer
{
  protected:
	// Services every client until done() or the limit.
	static bool WaitForAll(const std::vector<CGameClient*>& clients, const std::function<bool()>& done,
	                       std::chrono::milliseconds limit)
	{
		return clients.front()->WaitFor(
		    [&] {
			    for (CGameClient* pClient : clients)
				    pClient->Service();
			    return done();
		    },
		    limit);
	}

	static std::vector<uint8_t> NetworkEvent(const std::string& strName, size_t iSize)
	{
		return CBytes().Str(strName).U8(1).U8(ARGUMENT_STRING).Str(std::string(iSize, 'x'));
	}
	// The serialised string tag of a script value.
	static constexpr uint8_t ARGUMENT_STRING = 2;
};

} // namespace

TEST_F(HostileClientTest, AdmissionCannotBeHeldPastItsDeadline)
{
	ASSERT_TRUE(StartServer("<maxplayers>3</maxplayers>"));
	CGameClient player;
	ASSERT_TRUE(AdmitAndJoin(player, "Player"));

	// Two peers take the other slots and never answer the file check; one never handshakes.
	CGameClient holder1, holder2, silent;
	tHandshake handshake;
	handshake.m_strNick = "Holder1";
	ASSERT_TRUE(Admit(holder1, handshake));
	handshake.m_strNick = "Holder2";
	ASSERT_TRUE(Admit(holder2, handshake));
	ASSERT_TRUE(silent.Connect(m_usPort));
	const auto connected = std::chrono::steady_clock::now();

	std::vector<CGameClient*> all{&player, &holder1, &holder2, &silent};
	ASSERT_TRUE(WaitForAll(
	    all, [&] { return holder1.m_bDisconnected && holder2.m_bDisconnected && silent.m_bDisconnected; }, 20s));
	const auto held = std::chrono::steady_clock::now() - connected;
	EXPECT_GE(held, 9s);
	EXPECT_LE(held, 15s);
	for (CGameClient* pClient : {&holder1, &holder2, &silent})
		EXPECT_EQ(pClient->m_uiReason, 5u);

	// The joined player stays; the slots are free again.
	EXPECT_FALSE(player.m_bDisconnected);
	CGameClient late1, late2;
	EXPECT_TRUE(AdmitAndJoin(late1, "Late1"));
	EXPECT_TRUE(AdmitAndJoin(late2, "Late2"));
}

TEST_F(HostileClientTest, PeersFromOneAddressAreBounded)
{
	ASSERT_TRUE(StartServer());
	std::vector<std::unique_ptr<CGameClient>> crowd;
	for (int i = 0; i < 32; ++i)
	{
		crowd.push_back(std::make_unique<CGameClient>());
		ASSERT_TRUE(crowd.back()->Connect(m_usPort)) << i;
	}
	CGameClient extra;
	EXPECT_FALSE(extra.Connect(m_usPort, 1500ms));

	// Another address still gets in.
	CGameClient player("127.0.0.2");
	EXPECT_TRUE(AdmitAndJoin(player, "Player"));
}

TEST_F(HostileClientTest, LargePacketsBeforeAdmissionAreRefused)
{
	ASSERT_TRUE(StartServer());
	// Before the handshake, and after it but before the file check.
	CGameClient stranger, unchecked;
	ASSERT_TRUE(stranger.Connect(m_usPort));
	stranger.Send(1, std::vector<uint8_t>(100 * 1024, 1));
	tHandshake handshake;
	handshake.m_strNick = "Unchecked";
	ASSERT_TRUE(Admit(unchecked, handshake));
	unchecked.Send(149, std::vector<uint8_t>(100 * 1024, 1));
	ASSERT_TRUE(WaitForAll(
	    {&stranger, &unchecked}, [&] { return stranger.m_bDisconnected && unchecked.m_bDisconnected; }, 5s));
	EXPECT_EQ(stranger.m_uiReason, 10u);
	EXPECT_EQ(unchecked.m_uiReason, 10u);

	// A joined client's large packets arrive up to the limit; beyond it ENet refuses them and
	// the server goes on.
	CGameClient sender, other;
	ASSERT_TRUE(AdmitAndJoin(sender, "Sender"));
	ASSERT_TRUE(AdmitAndJoin(other, "Other"));
	auto printed = [&](const std::string& strText) {
		return WaitForAll(
		    {&sender, &other}, [&] { return CountOutput(strText) != 0; }, 10s);
	};
	sender.Send(11, NetworkEvent("big", 900 * 1024));
	EXPECT_TRUE(printed("Network event big not bound serverside"));
	sender.Send(11, NetworkEvent("huge", 2 * 1024 * 1024));
	other.Send(6, CBytes().U32(5).Text("after"));
	EXPECT_TRUE(printed("Other: after"));
	WaitForAll(
	    {&sender, &other}, [] { return false; }, 500ms);
	EXPECT_EQ(CountOutput("Network event huge"), 0u);
}
