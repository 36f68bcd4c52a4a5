// A client's log budget on the server's clock, with the game server in this process: the lines a
// client causes are logged up to the budget, and once the clock has grown it back by a line the
// next one is logged after the count of those held back. Chat is delivered all along.
#include "../Engine/LogCapture.h"
#include "ClockedServer.h"

#include <Engine/LogBudget.h>

using namespace Talvex3D;
using TestClient::CBytes;
using TestClient::CGameClient;

namespace
{

class ClientLogBudgetTest : public ClockedServer
{
  protected:
	static size_t Count(const std::string& strText, const std::string& strPart)
	{
		size_t iCount = 0;
		for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1))
			iCount++;
		return iCount;
	}

	// Sends a chat line and waits until the listener has it: its log line, if any, is written by then.
	void Chat(CGameClient& chatty, CGameClient& listener, const std::string& strText)
	{
		const size_t iBefore = listener.CountOf(6);
		chatty.Send(6, CBytes().U32(uint32_t(strText.size())).Text(strText));
		ASSERT_TRUE(listener.WaitFor([&] {
			chatty.Service();
			return listener.CountOf(6) > iBefore;
		}));
	}

	Testing::CLogCapture m_Log;
};

} // namespace

TEST_F(ClientLogBudgetTest, HeldBackLinesAreCountedOnceTheBudgetGrowsBack)
{
	ASSERT_TRUE(StartServer());
	CGameClient chatty, listener("127.0.0.2");
	ASSERT_TRUE(Join(chatty, "Chatty"));
	ASSERT_TRUE(Join(listener, "Listener"));
	m_Log.Take();

	constexpr size_t SPAM = 40;
	for (size_t i = 0; i < SPAM; ++i)
		Chat(chatty, listener, "spam");
	std::string strLog = m_Log.Take();
	const size_t iLogged = Count(strLog, "Chatty: spam");
	EXPECT_LE(iLogged, size_t(CLogBudget::BURST_LINES)) << strLog;
	EXPECT_GE(iLogged, size_t(CLogBudget::BURST_LINES) - 2) << strLog;

	// A line grows back in half a second, not a millisecond sooner.
	m_Clock.Advance(499);
	Chat(chatty, listener, "more");
	EXPECT_EQ(Count(m_Log.Take(), "Chatty: more"), 0u);
	m_Clock.Advance(1);
	Chat(chatty, listener, "last");
	strLog = m_Log.Take();
	const std::string strNotice = std::to_string(SPAM + 1 - iLogged) + " lines caused by Chatty were not logged";
	const size_t iNotice = strLog.find(strNotice);
	ASSERT_NE(iNotice, std::string::npos) << strLog;
	EXPECT_LT(iNotice, strLog.find("Chatty: last")) << strLog;
}
