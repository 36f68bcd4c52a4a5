// The server's own console commands, run through the command registry as the console and as a
// game client would run them.

#include "../../Engine/LogCapture.h"

#include <Server/Game/RovikServer.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventType.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Talvex3D;

namespace
{

class ServerCommandsTest : public testing::Test
{
  protected:
	// Runs a console line as the client would and returns what was logged.
	// One JavaScript machine per thread: the old server goes before a new one is made.
	void NewServer()
	{
		m_pServer.reset();
		m_pServer = std::make_unique<CRovikServer>(&m_Context);
	}

	std::string Run(const char* szLine, CNetMachine* pClient, bool bFromConsole)
	{
		Testing::CLogCapture Capture;
		m_pServer->GetScripts().GetResourceMgr()->GetCommandHandlers()->ConsoleCommandOnly(szLine, pClient,
		                                                                                   bFromConsole);
		return Capture.Take();
	}

	Strong<CNetMachine> MakeClient(bool bConsole)
	{
		auto pClient = Strong<CNetMachine>::Adopt(m_pServer->NewMachine(m_pServer->GetElementManager()));
		pClient->SetConsole(bConsole);
		pClient->SetName(bConsole ? "Console" : "Player");
		return pClient;
	}

	Context m_Context;
	std::unique_ptr<CRovikServer> m_pServer = std::make_unique<CRovikServer>(&m_Context);
};

} // namespace

TEST_F(ServerCommandsTest, UnknownCommandsAreReportedOnlyToTheConsole)
{
	const char* szReport = "'nosuch' is not recognized as an internal or external command";
	EXPECT_NE(Run("nosuch a b", MakeClient(true), true).find(szReport), std::string::npos);
	EXPECT_NE(Run("nosuch", nullptr, true).find(szReport), std::string::npos);
	// A game client typing an unknown command gets no message.
	EXPECT_EQ(Run("nosuch", MakeClient(false), false), "");
}

TEST_F(ServerCommandsTest, SayChatsAsTheClient)
{
	EXPECT_NE(Run("say hello", MakeClient(true), true).find("Console: hello"), std::string::npos);
	EXPECT_NE(Run("say", MakeClient(false), true).find("Player: \033"), std::string::npos);
	// Without a client nobody speaks.
	EXPECT_EQ(Run("say hello", nullptr, true), "");
}

TEST_F(ServerCommandsTest, QuitAndExitRequestTheStop)
{
	for (const char* szCommand : {"quit", "EXIT"})
	{
		NewServer();
		EXPECT_FALSE(m_pServer->GetFrame().GetStop().IsRequested());
		Run(szCommand, MakeClient(true), true);
		EXPECT_TRUE(m_pServer->GetFrame().GetStop().IsRequested()) << szCommand;
	}
	// A built-in command is the console's alone.
	NewServer();
	Run("quit", MakeClient(false), false);
	EXPECT_FALSE(m_pServer->GetFrame().GetStop().IsRequested());
}

TEST_F(ServerCommandsTest, ServerEventsExist)
{
	const char* rgszEvents[] = {"OnPlayerConnect", "OnPlayerJoin",    "OnPlayerJoined", "OnPlayerQuit",
	                            "OnPlayerChat",    "OnPlayerCommand", "OnProcess",      "OnServerStart"};
	for (size_t i = 0; i < CServerScripts::EVENT_COUNT; i++)
	{
		ASSERT_NE(m_pServer->GetScripts().GetEvent(static_cast<CServerScripts::eServerEvent>(i)), nullptr);
		EXPECT_STREQ(m_pServer->GetScripts().GetEvent(static_cast<CServerScripts::eServerEvent>(i))->GetName(),
		             rgszEvents[i]);
	}
	EXPECT_TRUE(m_pServer->GetScripts().GetEvent(CServerScripts::EVENT_PLAYER_CHAT)->CanPreventDefault());
	EXPECT_FALSE(m_pServer->GetScripts().GetEvent(CServerScripts::EVENT_PROCESS)->CanPreventDefault());
	EXPECT_EQ(m_pServer->GetScripts().GetEvent(CServerScripts::EVENT_PLAYER_COMMAND)->GetRequiredArguments(), 3);
}
