/*
 * Exercises the command registry CCommandHandlers: how a typed line is split into a command name
 * and parameters, which handler receives it, and how script resources add, replace and remove
 * commands through the natives the registry puts into a reflected namespace. Each test starts from
 * a fixture with three native handlers: "say" for anyone, and the console-only "start" and "stop".
 * All three record into one shared log, while a separate log records what falls through to an
 * unhandled handler. Script functions are kept alive by the fixture, so a reference count of 1
 * shows the registry has let go of them.
 */
#include "ScriptingTestHelpers.h"

#include <Scripting/CommandHandlers.h>

#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// What a command handler saw.
struct tExecution
{
	// Command name as the handler received it, in the letter case the line used.
	std::string m_strCommand;
	// "<null>" for no parameters.
	std::string m_strParameters;
	// Compared and printed by address only; the client is never dereferenced here.
	CBaseObject* m_pClient;

	// Member-wise equality lets a whole log be compared with EXPECT_EQ against an expected vector.
	bool operator==(const tExecution&) const = default;
};

// Gives gtest a readable form of each record, so a mismatching log prints as tuples.
std::ostream& operator<<(std::ostream& Stream, const tExecution& Execution)
{
	return Stream << "(" << Execution.m_strCommand << ", [" << Execution.m_strParameters << "], " << Execution.m_pClient
	              << ")";
}

class CRecordingCommand : public CCommandHandler
{
  public:
	// Keeps only a reference to the log, so the vector passed in must outlive every call to
	// Execute; the console-only flag is set on the inherited member after construction.
	CRecordingCommand(std::vector<tExecution>& Log, bool bConsoleOnly) : m_Log(Log)
	{
		m_bConsoleOnly = bConsoleOnly;
	}

	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override
	{
		// A null parameter pointer is logged as "<null>" so a test can tell "no parameters" from
		// an empty string.
		m_Log.push_back({szCommand, szParameters != nullptr ? szParameters : "<null>", pClient});
	}

	std::vector<tExecution>& m_Log;
};

class Commands : public testing::Test
{
  protected:
	void SetUp() override
	{
		// RegisterFunctions puts the script natives (addCommandHandler, consoleCommand and the
		// rest) into m_Global, where CallNative looks them up.
		m_Registry.RegisterFunctions(&m_Global);
		// A successful add hands the handler to the registry; only a refused one stays with the
		// caller, as the duplicate-name test shows.
		ASSERT_TRUE(m_Registry.AddCommandHandler(new CRecordingCommand(m_Log, false), "say"));
		ASSERT_TRUE(m_Registry.AddCommandHandler(new CRecordingCommand(m_Log, true), "start"));
		ASSERT_TRUE(m_Registry.AddCommandHandler(new CRecordingCommand(m_Log, true), "stop"));
		m_Client = Strong<CBaseObject>::Adopt(new CBaseObject());
	}

	void InstallUnhandled(bool bConsoleOnly)
	{
		// Each call installs a new recorder; all of them write into m_Unhandled, so records from
		// earlier installs remain.
		m_Registry.SetUnhandledCommandHandler(new CRecordingCommand(m_Unhandled, bConsoleOnly));
	}

	// The fixture's strong reference keeps the function alive apart from the registry, so
	// GetRefCount tells how many handlers still hold it.
	CRecordingFunction* Function()
	{
		m_Functions.push_back(Strong<CRecordingFunction>::Adopt(new CRecordingFunction()));
		return m_Functions.back();
	}

	ReflectedNamespace m_Global{"global"};
	CCommandHandlers m_Registry{nullptr};
	std::vector<tExecution> m_Log;
	std::vector<tExecution> m_Unhandled;
	Strong<CBaseObject> m_Client;
	std::vector<Strong<CRecordingFunction>> m_Functions;

	// Two fake resources with distinct ids stand as separate owners of script commands.
	CResource* const A = FakeResource(1);
	CResource* const B = FakeResource(2);
};

TEST_F(Commands, LinesReachTheirHandlers)
{
	CBaseObject* pClient = m_Client;
	// m_bFromConsole tells the registry whether the line came from the console, which console-only
	// commands require; m_bResult is what ConsoleCommand must return.
	struct tCase
	{
		std::string m_strLine;
		bool m_bFromConsole;
		bool m_bResult;
		std::vector<tExecution> m_Expected;
	} Cases[] = {
	    {"hello", false, true, {{"say", "hello", pClient}}},
	    {"/START  race", true, true, {{"START", " race", pClient}}},
	    {"/start race\r\n", true, true, {{"start", "race", pClient}}},
	    {"/start\r\n", true, true, {{"start", "", pClient}}},
	    {"/start", true, true, {{"start", "", pClient}}},
	    {"/say  two  spaces ", false, true, {{"say", " two  spaces ", pClient}}},
	    {"/stop", false, false, {}},
	    {"/unknown x", true, false, {}},
	    {"", true, false, {}},
	    {"/", true, false, {}},
	    {std::string(255, 'a'), true, true, {{"say", std::string(255, 'a'), pClient}}},
	    {std::string(256, 'a'), true, false, {}},
	    {"/say " + std::string(250, 'b'), true, true, {{"say", std::string(250, 'b'), pClient}}},
	};
	// Traced cases: "/START  race" splits at the first space only, giving " race"; a trailing
	// "\r\n" is stripped, and a missing parameter part arrives as an empty string; a line without
	// a leading slash is chat and goes whole to "say"; a 255-character line is accepted and a
	// 256-character one refused, both as chat and as "/say " plus 250 characters.
	for (const tCase& Case : Cases)
	{
		m_Log.clear();
		EXPECT_EQ(m_Registry.ConsoleCommand(Case.m_strLine.c_str(), pClient, Case.m_bFromConsole), Case.m_bResult)
		    << Case.m_strLine;
		EXPECT_EQ(m_Log, Case.m_Expected) << Case.m_strLine;
	}
}

TEST_F(Commands, ConsoleInputNeedsNoSlash)
{
	// Without the slash the first word still names the command; the missing client is recorded as
	// null.
	EXPECT_TRUE(m_Registry.ConsoleCommandOnly("stop race", nullptr, true));
	EXPECT_EQ(m_Log, (std::vector<tExecution>{{"stop", "race", nullptr}}));
}

TEST_F(Commands, ParametersOfMaximumLengthAreRefused)
{
	// 255 characters pass and 256 are refused before the handler runs, so the log ends with two
	// records: the 255-character one and "x".
	EXPECT_TRUE(m_Registry.Trigger("say", std::string(255, 'p').c_str(), nullptr, false));
	EXPECT_FALSE(m_Registry.Trigger("say", std::string(256, 'p').c_str(), nullptr, false));
	// The upper-case name still finds "say", and both trailing CR/LF pairs are trimmed from the
	// parameters.
	EXPECT_TRUE(m_Registry.Trigger("SAY", "x\r\n\r\n", nullptr, false));
	EXPECT_EQ(m_Log.back().m_strParameters, "x");
	EXPECT_EQ(m_Log.size(), 2u);
}

TEST_F(Commands, WhatNobodyTakesGoesToTheUnhandledHandler)
{
	CBaseObject* pClient = m_Client;
	InstallUnhandled(true);
	// Console-only: it hears only console lines.
	EXPECT_FALSE(m_Registry.ConsoleCommand("/stop", pClient, false));
	EXPECT_TRUE(m_Unhandled.empty());
	// The unhandled handler runs, yet ConsoleCommand still returns false; a bare "/nothing"
	// reaches it with null parameters, unlike the empty string a registered handler gets.
	EXPECT_FALSE(m_Registry.ConsoleCommand("/nothing here  x", pClient, true));
	EXPECT_FALSE(m_Registry.ConsoleCommand("/nothing", pClient, true));
	EXPECT_EQ(m_Unhandled, (std::vector<tExecution>{{"nothing", "here  x", pClient}, {"nothing", "<null>", pClient}}));

	InstallUnhandled(false);
	// The console-only "stop" refuses this non-console line, so the line falls through to the
	// unhandled handler and "stop" itself never logs.
	EXPECT_FALSE(m_Registry.ConsoleCommand("/stop now", pClient, false));
	EXPECT_EQ(m_Unhandled.back(), (tExecution{"stop", "now", pClient}));
	EXPECT_TRUE(m_Log.empty());

	// Chat without a "say" command is offered as "say".
	ASSERT_TRUE(m_Registry.RemoveCommandHandler(m_Registry.GetCommandHandler("say")));
	EXPECT_FALSE(m_Registry.ConsoleCommand("hi all", pClient, false));
	EXPECT_EQ(m_Unhandled.back(), (tExecution{"say", "hi all", pClient}));
}

TEST_F(Commands, TheEngineUnhandledHandlerReportsThroughTheLogger)
{
	// The engine's own unhandled handler reports through the registry's logger instead of
	// recording.
	m_Registry.SetUnhandledCommandHandler(new CUnhandledCommandHandler());
	CRecordingLogger Recorder;
	// SetLogger returns the previous logger. It is restored before the second line, so that line's
	// error never reaches the recorder, which keeps exactly one line.
	Logger* pPrevious = m_Registry.SetLogger(&Recorder);
	EXPECT_FALSE(m_Registry.ConsoleCommand("/frobnicate now", nullptr, true));
	m_Registry.SetLogger(pPrevious);
	EXPECT_FALSE(m_Registry.ConsoleCommand("/frobnicate", nullptr, true));
	ASSERT_EQ(Recorder.m_Lines.size(), 1u);
	EXPECT_EQ(Recorder.m_Lines[0].first, LOGTYPE_ERROR);
	EXPECT_EQ(Recorder.m_Lines[0].second,
	          "'frobnicate' is not recognized as an internal or external command, operable program or batch file.");
}

TEST_F(Commands, NamesAreTakenOnceIgnoringLetterCase)
{
	std::vector<tExecution> Other;
	CRecordingCommand* pDuplicate = new CRecordingCommand(Other, true);
	// Names compare without letter case, so "SAY" collides with "say" and the add is refused.
	EXPECT_FALSE(m_Registry.AddCommandHandler(pDuplicate, "SAY"));
	// A refused handler is never attached to the registry, so the test deletes it itself.
	EXPECT_EQ(pDuplicate->GetCommandHandlers(), nullptr);
	delete pDuplicate;

	CCommandHandler* pSay = m_Registry.GetCommandHandler("Say");
	ASSERT_NE(pSay, nullptr);
	// The stored name keeps the spelling of the registration, not of the lookup.
	EXPECT_STREQ(pSay->GetName(), "say");
	EXPECT_EQ(pSay->GetCommandHandlers(), &m_Registry);
	EXPECT_EQ(pSay->GetHash(), 0xFCC99C65u); // the standard CRC-32 of "say"
}

TEST_F(Commands, ScriptCommandsReceiveTheCommandAndTheParameters)
{
	CRecordingFunction* pFunction = Function();
	// CallNative runs the native as resource A, so the new script command is owned by A.
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", A, "race", pFunction).Result(), "true");
	// The lookup ignores letter case and owner, so B sees A's command.
	EXPECT_EQ(CallNative(m_Global, "hasCommandHandler", B, "RACE").Result(), "true");
	EXPECT_EQ(CallNative(m_Global, "hasCommandHandler", B, "lap").Result(), "false");
	EXPECT_FALSE(m_Registry.GetCommandHandler("race")->IsConsoleOnly());
	EXPECT_EQ(m_Registry.GetCommandHandler("race")->GetResource(), A);

	// The script function receives the command as typed and then the parameters; a bare "/race"
	// passes null in their place.
	EXPECT_TRUE(m_Registry.ConsoleCommand("/Race go now", m_Client, false));
	EXPECT_TRUE(m_Registry.ConsoleCommand("/race", m_Client, false));
	// With the pass-client flag set, the client becomes a third argument, which is null when the
	// line carries none.
	m_Registry.SetPassClient(true);
	EXPECT_TRUE(m_Registry.ConsoleCommand("/race x", m_Client, false));
	EXPECT_TRUE(m_Registry.ConsoleCommand("/race x", nullptr, true));
	ASSERT_EQ(pFunction->GetCallCount(), 4u);
	EXPECT_EQ(pFunction->m_Calls[0].Text(), "'Race', 'go now'");
	EXPECT_EQ(pFunction->m_Calls[1].Text(), "'race', null");
	EXPECT_EQ(pFunction->m_Calls[2].Text(), "'race', 'x', object");
	EXPECT_EQ(pFunction->m_Calls[2].m_Objects[0].Get(), m_Client.Get());
	EXPECT_EQ(pFunction->m_Calls[3].Text(), "'race', 'x', null");
}

TEST_F(Commands, ReplacingNeedsTheFlagAndTheOwner)
{
	CRecordingFunction* pFirst = Function();
	CRecordingFunction* pSecond = Function();
	ASSERT_EQ(CallNative(m_Global, "addCommandHandler", A, "race", pFirst).Result(), "true");
	// Replacing needs the fourth argument true and the same owner; "say" belongs to no resource,
	// so A cannot replace it either.
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", A, "race", pSecond).Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", A, "race", pSecond, false).Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", B, "race", pSecond, true).Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", A, "say", pSecond, true).Result(), "false");
	m_Registry.ConsoleCommand("/race", nullptr, false);
	EXPECT_EQ(pFirst->GetCallCount(), 1u);

	// The name matches without letter case. Afterwards only pSecond runs, and pFirst's count back
	// at 1 shows the replaced handler released it.
	EXPECT_EQ(CallNative(m_Global, "addCommandHandler", A, "RACE", pSecond, true).Result(), "true");
	m_Registry.ConsoleCommand("/race", nullptr, false);
	EXPECT_EQ(pFirst->GetCallCount(), 1u);
	EXPECT_EQ(pSecond->GetCallCount(), 1u);
	EXPECT_EQ(pFirst->GetRefCount(), 1);

	// A non-function handler or a non-boolean flag makes the native call itself fail, rather than
	// return false.
	EXPECT_FALSE(CallNative(m_Global, "addCommandHandler", A, "lap", "not a function").m_bSucceeded);
	EXPECT_FALSE(CallNative(m_Global, "addCommandHandler", A, "lap", pFirst, 1).m_bSucceeded);
}

TEST_F(Commands, RemovingNeedsTheOwnerOrNoResource)
{
	CRecordingFunction* pFunction = Function();
	CallNative(m_Global, "addCommandHandler", A, "race", pFunction);
	// Only the owning resource may remove a script command; "start" has no owning resource, so B
	// cannot remove it.
	EXPECT_EQ(CallNative(m_Global, "removeCommandHandler", B, "race").Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "removeCommandHandler", A, "nothing").Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "removeCommandHandler", B, "start").Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "removeCommandHandler", A, "Race").Result(), "true");
	EXPECT_EQ(m_Registry.GetCommandHandler("race"), nullptr);
	CallNative(m_Global, "addCommandHandler", A, "race", pFunction);
	// A caller with no resource may remove the command; afterwards only the fixture holds the
	// function.
	EXPECT_EQ(CallNative(m_Global, "removeCommandHandler", nullptr, "race").Result(), "true");
	EXPECT_EQ(pFunction->GetRefCount(), 1);
}

TEST_F(Commands, ScriptLinesAreNotFromTheConsole)
{
	InstallUnhandled(false);
	CRecordingFunction* pFunction = Function();
	CallNative(m_Global, "addCommandHandler", A, "race", pFunction);
	// Lines from consoleCommand count as not from the console. The console-only "start" refuses
	// them, and the line falls to the unhandled handler with a null client while the native
	// returns false.
	EXPECT_EQ(CallNative(m_Global, "consoleCommand", A, "/start race").Result(), "false");
	EXPECT_EQ(m_Unhandled, (std::vector<tExecution>{{"start", "race", nullptr}}));
	EXPECT_EQ(CallNative(m_Global, "consoleCommand", A, "/race 1").Result(), "true");
	// Chat from a script still reaches "say" with a null client.
	EXPECT_EQ(CallNative(m_Global, "consoleCommand", A, "hello").Result(), "true");
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(m_Log, (std::vector<tExecution>{{"say", "hello", nullptr}}));
}

TEST_F(Commands, StoppingAResourceRemovesOnlyItsCommands)
{
	CRecordingFunction* pFunction = Function();
	CallNative(m_Global, "addCommandHandler", A, "race", pFunction);
	CallNative(m_Global, "addCommandHandler", A, "lap", pFunction);
	CallNative(m_Global, "addCommandHandler", B, "pit", pFunction);
	// Only A's two commands go. The native ones have no resource, yet RemoveHandlers(nullptr)
	// removes none of them, so four remain: say, start, stop and pit.
	EXPECT_EQ(m_Registry.RemoveHandlers(A), 2u);
	EXPECT_EQ(m_Registry.RemoveHandlers(nullptr), 0u);
	EXPECT_EQ(m_Registry.GetCommandHandlers().size(), 4u);
	EXPECT_NE(m_Registry.GetCommandHandler("pit"), nullptr);
	EXPECT_EQ(m_Registry.GetCommandHandler("lap"), nullptr);
	// Two references remain: the fixture's and the "pit" handler's.
	EXPECT_EQ(pFunction->GetRefCount(), 2);
}

TEST_F(Commands, ACommandThatRemovesItselfKeepsItsFunctionUntilItReturns)
{
	// Static because the local class's destructor cannot capture locals and needs somewhere to
	// write.
	static bool s_bDestroyed;
	static bool s_bDestroyedDuringCall;
	s_bDestroyed = false;
	class CSelfRemoving : public CRecordingFunction
	{
	  public:
		~CSelfRemoving() override
		{
			s_bDestroyed = true;
		}
	};
	CSelfRemoving* pFunction = new CSelfRemoving();
	// Runs inside the command: it removes its own handler, then notes whether the function was
	// already destroyed.
	pFunction->m_Action = [this](const CArgumentArray&) {
		EXPECT_EQ(m_Registry.RemoveHandlers(A), 1u);
		s_bDestroyedDuringCall = s_bDestroyed;
	};
	CallNative(m_Global, "addCommandHandler", A, "race", static_cast<CFunction*>(pFunction));
	// After this Release the handler holds the only reference. The test expects the function to
	// outlive its own removal during the call and to be destroyed once the call returns.
	pFunction->Release();
	EXPECT_TRUE(m_Registry.ConsoleCommand("/race", nullptr, false));
	EXPECT_FALSE(s_bDestroyedDuringCall);
	EXPECT_TRUE(s_bDestroyed);
}

} // namespace
