/*
 * Tests Context logging: the log file's byte-order mark, start and end banners, ten-character
 * tags, CR LF endings, timestamps, cutting and thread safety. It also tests console colours and
 * capture sinks, the global g_pContext, the user agent string, exception reports and SetError. The
 * LogFile fixture gives each test its own temporary directory. Open creates and initialises a
 * Context there and opens ServerLog.log. Resetting m_pContext closes the log and writes the end
 * banner, and Body strips the mark and start banner so tests compare only the logged lines.
 */
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/Logger.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/utsname.h>
#include <thread>
#include <vector>

using namespace Talvex3D;
using Talvex3D::Testing::CLogCapture;

namespace
{

// The UTF-8 byte-order mark, expected once at the very start of a new file.
const std::string BOM = "\xEF\xBB\xBF";
const std::string RULE(60, '-');

// Built from uname at run time, so the expected banner matches the host's system name and machine.
std::string StartBanner()
{
	utsname Name;
	uname(&Name);
	return RULE + "\r\n--------------------- Logging Started ----------------------\r\n" + RULE +
	       "\r\nTalvex 1.2.0\r\nPlatform: Linux\r\n" + Name.sysname + " " + Name.machine + "\r\n" + RULE + "\r\n";
}

// "<dd/mm/yyyy - hh:mm:ss> ", the default timestamp form.
bool StartsWithStamp(const std::string& strLine)
{
	// A '0' in the form accepts any digit and every other character must match; the form is 24
	// characters long.
	const char* szForm = "<00/00/0000 - 00:00:00> ";
	if (strLine.size() < strlen(szForm))
		return false;
	for (size_t i = 0; szForm[i] != '\0'; i++)
	{
		if (szForm[i] == '0' ? !isdigit(static_cast<unsigned char>(strLine[i])) : strLine[i] != szForm[i])
			return false;
	}
	return true;
}

// Splits only on CR LF, so a lone LF stays inside a line; the text must also end with CR LF.
std::vector<std::string> SplitCrLf(const std::string& strText)
{
	std::vector<std::string> Lines;
	size_t uiStart = 0, uiEnd;
	while ((uiEnd = strText.find("\r\n", uiStart)) != std::string::npos)
	{
		Lines.push_back(strText.substr(uiStart, uiEnd - uiStart));
		uiStart = uiEnd + 2;
	}
	EXPECT_EQ(uiStart, strText.size()) << "the text ends with CR LF";
	return Lines;
}

std::string EndBanner()
{
	return RULE + "\r\n---------------------- Logging Ended -----------------------\r\n" + RULE + "\r\n";
}

// A Context logging into a fresh directory, with the console lines captured.
class LogFile : public testing::Test
{
  protected:
	void SetUp() override
	{
		// The process id and test name keep runs and tests from sharing one log file.
		m_Directory =
		    std::filesystem::temp_directory_path() / ("talvex-log-" + std::to_string(getpid()) + "-" +
		                                              testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::create_directories(m_Directory);
		m_strFile = (m_Directory / "ServerLog.log").string();
	}

	void TearDown() override
	{
		// The context goes first so the log is closed before its directory is removed.
		m_pContext.reset();
		std::filesystem::remove_all(m_Directory);
	}

	void Open(const char* szTimestampFormat)
	{
		m_pContext = std::make_unique<Context>();
		m_pContext->Initialise(szTimestampFormat);
		// A fatal failure here returns only from Open, not from the calling test.
		ASSERT_TRUE(m_pContext->OpenLogFile(m_Directory.c_str()));
	}

	std::string Contents()
	{
		std::ifstream File(m_strFile, std::ios::binary);
		std::stringstream Buffer;
		Buffer << File.rdbuf();
		return Buffer.str();
	}

	// The log lines between the start banner and the end (or the end banner, once closed).
	std::string Body()
	{
		std::string strAll = Contents();
		std::string strStart = BOM + StartBanner();
		EXPECT_EQ(strAll.substr(0, strStart.size()), strStart);
		return strAll.substr(strStart.size());
	}

	std::filesystem::path m_Directory;
	std::string m_strFile;
	std::unique_ptr<Context> m_pContext;
	CLogCapture m_Console;
};

} // namespace

// Tags are padded to ten characters: "[INFO]" plus four spaces, while "[CRITICAL]" already fills
// ten. LOGTYPE_NONE gets no tag. Resetting the context appends the end banner.
TEST_F(LogFile, LinesCarryTenCharacterTagsAndCrLf)
{
	Open("");
	Context::Log("info %d", 1);
	Context::LogWarn("warn %s", "two");
	Context::LogError("error");
	Context::LogMessage(LOGTYPE_NONE, "plain");
	Context::LogMessage(LOGTYPE_VERBOSE, "verbose");
	Context::LogMessage(LOGTYPE_DEBUG, "debug");
	Context::LogMessage(LOGTYPE_CRITICAL, "critical");
	EXPECT_EQ(Body(), "[INFO]    info 1\r\n"
	                  "[WARN]    warn two\r\n"
	                  "[ERROR]   error\r\n"
	                  "plain\r\n"
	                  "[VERBOSE] verbose\r\n"
	                  "[DEBUG]   debug\r\n"
	                  "[CRITICAL]critical\r\n");

	m_pContext.reset();
	EXPECT_EQ(Contents(), BOM + StartBanner() +
	                          "[INFO]    info 1\r\n[WARN]    warn two\r\n[ERROR]   error\r\nplain\r\n"
	                          "[VERBOSE] verbose\r\n[DEBUG]   debug\r\n[CRITICAL]critical\r\n" +
	                          EndBanner());
}

// Only one trailing LF is dropped: "two\n\n" keeps one LF before the CR LF, and inner LFs stay as
// they are.
TEST_F(LogFile, OnlyOneTrailingLineFeedIsRemoved)
{
	Open("");
	Context::Log("one\n");
	Context::Log("two\n\n");
	Context::Log("inner\nline");
	EXPECT_EQ(Body(), "[INFO]    one\r\n[INFO]    two\n\r\n[INFO]    inner\nline\r\n");
}

TEST_F(LogFile, DefaultTimestampPrefixesEveryLine)
{
	Open("%d/%m/%Y - %X");
	Context::LogWarn("careful");
	Context::LogMessage(LOGTYPE_NONE, "untagged");
	m_pContext.reset();

	std::string strAll = Contents();
	ASSERT_EQ(strAll.substr(0, 3), BOM);
	std::vector<std::string> Lines = SplitCrLf(strAll.substr(3));
	ASSERT_EQ(Lines.size(), 7u + 2 + 3);
	const size_t STAMP = 24;
	for (const std::string& strLine : Lines)
		EXPECT_TRUE(StartsWithStamp(strLine)) << "every line, banners too: " << strLine;
	EXPECT_EQ(Lines[4].substr(STAMP), "Platform: Linux");
	EXPECT_EQ(Lines[7].substr(STAMP), "[WARN]    careful");
	EXPECT_EQ(Lines[8].substr(STAMP), "untagged");
}

// A second open appends: a new start banner but no second mark.
TEST_F(LogFile, AppendingAddsNoSecondByteOrderMark)
{
	Open("");
	Context::Log("first run");
	m_pContext.reset();
	Open("");
	Context::Log("second run");
	m_pContext.reset();
	EXPECT_EQ(Contents(), BOM + StartBanner() + "[INFO]    first run\r\n" + EndBanner() + StartBanner() +
	                          "[INFO]    second run\r\n" + EndBanner());
}

// The first message keeps 4095 of 6000 bytes. In the second the LF sits at byte 4095, so once cut
// it is the trailing LF and is removed along with all the 'z's.
TEST_F(LogFile, OverlongMessageIsCutAt4095Bytes)
{
	Open("");
	std::string strLong(6000, 'x');
	Context::Log("%s", strLong.c_str());
	// Cut first, then one trailing line feed removed: a line feed at byte 4095 goes.
	std::string strNewline = std::string(4094, 'y') + "\n" + std::string(100, 'z');
	Context::LogWarn("%s", strNewline.c_str());
	EXPECT_EQ(Body(), "[INFO]    " + std::string(4095, 'x') + "\r\n[WARN]    " + std::string(4094, 'y') + "\r\n");
}

// The trailing %c makes sscanf return 3 for a line with extra text, so merged or split lines fail.
// Per-thread counters check each thread's order, and the final totals check that no line was lost.
TEST_F(LogFile, LinesFromManyThreadsStayWhole)
{
	Open("");
	constexpr int THREADS = 4, LINES = 200;
	std::vector<std::thread> Threads;
	for (int t = 0; t < THREADS; t++)
		Threads.emplace_back([t] {
			for (int i = 0; i < LINES; i++)
				Context::Log("thread %d line %d", t, i);
		});
	for (auto& Thread : Threads)
		Thread.join();

	std::vector<int> Next(THREADS, 0);
	for (const std::string& strLine : SplitCrLf(Body()))
	{
		int t = -1, i = -1;
		char szEnd = 0;
		ASSERT_EQ(sscanf(strLine.c_str(), "[INFO]    thread %d line %d%c", &t, &i, &szEnd), 2) << strLine;
		ASSERT_TRUE(t >= 0 && t < THREADS) << strLine;
		EXPECT_EQ(i, Next[t]++) << "each thread's lines in order";
	}
	EXPECT_EQ(Next, std::vector<int>(THREADS, LINES));
}

// With g_bAsserts on, the report is one ERROR line with embedded LFs. With it off, TALVEX_ASSERT
// adds nothing, so Body holds only the one report. The saved flag is restored for other tests.
TEST_F(LogFile, AssertionReportAndItsSwitch)
{
	Open("");
	bool bAsserts = g_bAsserts;
	g_bAsserts = true;
	_GShowAssert("x > 0", "Thing.cpp", "DoThing", 17);
	g_bAsserts = false;
	TALVEX_ASSERT(1 == 2);
	g_bAsserts = bAsserts;
	EXPECT_EQ(Body(),
	          "[ERROR]   Assertion failed!\n\nFile: Thing.cpp\nFunction: DoThing\nLine: 17\n\nExpression: x > 0\r\n");
}

// A default-built Logger writes into the same log file with the usual tag.
TEST_F(LogFile, LoggerSendsToTheLogByDefault)
{
	Open("");
	Logger Default;
	Default.LogFormatted(LOGTYPE_WARN, "%d items", 3);
	EXPECT_EQ(Body(), "[WARN]    3 items\r\n");
}

// An 80-character format is kept as its first 63 characters.
TEST_F(LogFile, TimestampFormatIsCutAt63Characters)
{
	Open(std::string(80, 'a').c_str());
	EXPECT_EQ(std::string(m_pContext->GetFileLog().GetTimestampFormat()), std::string(63, 'a'));
}

// An empty, null or unusable path returns false and leaves no file open. Logging still reaches the
// console, in green, ending with a colour reset and LF.
TEST(Context, NoLogPathMeansNoLogFile)
{
	Context Engine;
	Engine.Initialise();
	EXPECT_FALSE(Engine.OpenLogFile(""));
	EXPECT_FALSE(Engine.OpenLogFile(nullptr));
	EXPECT_FALSE(Engine.GetFileLog().IsOpen());
	EXPECT_FALSE(Engine.OpenLogFile("/nonexistent-directory/for/sure"));
	EXPECT_FALSE(Engine.GetFileLog().IsOpen());
	CLogCapture Capture;
	Context::Log("console only");
	EXPECT_EQ(Capture.Take(), "\033[32;1mconsole only\033[0;0m\n");
}

// The message's own trailing LF is removed and the console appends the reset code and one LF.
TEST(Context, ConsoleColoursByLevel)
{
	struct
	{
		eLogType eType;
		const char* szColour;
	} Cases[] = {
	    {LOGTYPE_NONE, "\033[32;1m"},      {LOGTYPE_VERBOSE, "\033[32;1m"}, {LOGTYPE_DEBUG, "\033[32;1m"},
	    {LOGTYPE_INFO, "\033[32;1m"},      {LOGTYPE_WARN, "\033[33;1m"},    {LOGTYPE_ERROR, "\033[31;1m"},
	    {LOGTYPE_CRITICAL, "\033[37;41m"},
	};
	for (const auto& Case : Cases)
	{
		CLogCapture Capture;
		Context::LogMessage(Case.eType, "level %d\n", Case.eType);
		EXPECT_EQ(Capture.Take(), std::string(Case.szColour) + "level " + std::to_string(Case.eType) + "\033[0;0m\n");
	}
}

TEST(Context, ConsoleWithoutColoursIsPlainText)
{
	// This switch is process-wide, so it is turned back on right after capturing and later tests
	// see colours again.
	Context::SetConsoleColours(false);
	CLogCapture Capture;
	Context::LogError("plain %s", "line\n");
	Context::LogWarn("second");
	std::string strOutput = Capture.Take();
	Context::SetConsoleColours(true);
	EXPECT_EQ(strOutput, "plain line\nsecond\n");
}

TEST(Context, LogsWithoutAnyContext)
{
	// Depends on no Context being alive; the static log functions still reach the console with
	// g_pContext null.
	ASSERT_EQ(g_pContext, nullptr);
	CLogCapture Capture;
	Context::LogError("no context %s", "yet");
	EXPECT_EQ(Capture.Take(), "\033[31;1mno context yet\033[0;0m\n");
}

// A sink takes the console lines of every thread; one installed over it takes them until it is
// removed, and the first gets them again.
TEST(Context, ASinkTakesTheConsoleLinesOfEveryThread)
{
	// The worker thread's line lands in Outer. Inner, while installed, takes only "inner", and
	// after it goes, Outer receives "after".
	CLogCapture Outer;
	Context::Log("main");
	std::thread([] { Context::LogWarn("worker"); }).join();
	{
		CLogCapture Inner;
		Context::LogError("inner");
		EXPECT_EQ(Inner.Take(), "\033[31;1minner\033[0;0m\n");
	}
	Context::Log("after");
	EXPECT_EQ(Outer.Take(), "\033[32;1mmain\033[0;0m\n\033[33;1mworker\033[0;0m\n\033[32;1mafter\033[0;0m\n");
}

// Constructing alone leaves g_pContext null. Initialise points it at this context and destruction
// clears it.
TEST(Context, GlobalPointerFollowsInitialiseAndDestruction)
{
	{
		Context Engine;
		EXPECT_EQ(g_pContext, nullptr);
		Engine.Initialise();
		EXPECT_EQ(g_pContext, &Engine);
		EXPECT_TRUE(Engine.IsInitialised());
	}
	EXPECT_EQ(g_pContext, nullptr);
}

// An initialised context prefixes the engine name, version and "(sysname machine)", with two
// spaces before the parenthesis. An uninitialised one returns only the added text.
TEST(Context, UserAgent)
{
	utsname Name;
	uname(&Name);
	Context Engine;
	Engine.Initialise();
	Engine.AddUserAgent("MorvaneServer/1.5.6");
	EXPECT_EQ(std::string(Engine.GetUserAgent()),
	          std::string("Talvex3D/1.2.0  (") + Name.sysname + " " + Name.machine + ") MorvaneServer/1.5.6");

	Context Empty;
	Empty.AddUserAgent("Only");
	EXPECT_STREQ(Empty.GetUserAgent(), "Only");
}

// Both forms print in the critical colours. The exception form reports code 0 and takes the file
// and function of the calling site, while the explicit form uses the given type, code, file,
// function and line.
TEST(Context, UnhandledExceptionReport)
{
	CLogCapture Capture;
	Context::ShowExceptionMessage(std::runtime_error("boom"));
	std::string strOut = Capture.Take();
	EXPECT_EQ(strOut.rfind("\033[37;41mAn unhandled exception of type 'std::runtime_error' occurred\n\nCode: 0\n"
	                       "Additional information: boom\nFile: ",
	                       0),
	          0u)
	    << strOut;
	EXPECT_NE(strOut.find("ContextTest.cpp\nFunction: "), std::string::npos) << strOut;

	Context::ShowExceptionMessage("CError", 5, "info", "a.cpp", "Main", 9);
	EXPECT_EQ(Capture.Take(), "\033[37;41mAn unhandled exception of type 'CError' occurred\n\nCode: 5\n"
	                          "Additional information: info\nFile: a.cpp\nFunction: Main\nLine: 9\033[0;0m\n");
}

// SetError always returns false. The formatted text is kept in g_szError up to 1023 characters.
TEST(Error, SetErrorKeeps1023CharactersAndReturnsFalse)
{
	EXPECT_FALSE(SetError("code %d", 7));
	EXPECT_STREQ(GetError(), "code 7");
	std::string strLong(2000, 'e');
	strLong[0] = 'S';
	EXPECT_FALSE(SetError("%s", strLong.c_str()));
	EXPECT_EQ(std::string(g_szError), strLong.substr(0, 1023));
}
