#include <Server/CommandLine.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

tCommandLine Parse(std::vector<const char*> Arguments)
{
	Arguments.insert(Arguments.begin(), "Server");
	tCommandLine CommandLine;
	CommandLine.Parse(static_cast<int>(Arguments.size()), Arguments.data());
	return CommandLine;
}

} // namespace

TEST(CommandLineTest, NothingGivenOverridesNothing)
{
	tCommandLine CommandLine = Parse({});
	EXPECT_EQ(CommandLine.m_strConfigPath, "server.xml");
	EXPECT_FALSE(CommandLine.m_strPort || CommandLine.m_strHTTPPort || CommandLine.m_strRConPort ||
	             CommandLine.m_strMaxPlayers || CommandLine.m_strBindIP);
	EXPECT_FALSE(CommandLine.m_bNoInput);
	EXPECT_FALSE(CommandLine.m_bDumpDoc);
}

TEST(CommandLineTest, EveryOptionIgnoringLetterCase)
{
	tCommandLine CommandLine = Parse({"-CONFIG", "other.xml", "-Port", "22005", "-httpport", "8080", "-rconport",
	                                  "9090", "-maxplayers", "200", "-bindip", "127.0.0.1", "-NoInput", "-dumpdoc"});
	EXPECT_EQ(CommandLine.m_strConfigPath, "other.xml");
	EXPECT_EQ(CommandLine.m_strPort, "22005");
	EXPECT_EQ(CommandLine.m_strHTTPPort, "8080");
	EXPECT_EQ(CommandLine.m_strRConPort, "9090");
	EXPECT_EQ(CommandLine.m_strMaxPlayers, "200");
	EXPECT_EQ(CommandLine.m_strBindIP, "127.0.0.1");
	EXPECT_TRUE(CommandLine.m_bNoInput);
	EXPECT_TRUE(CommandLine.m_bDumpDoc);
}

TEST(CommandLineTest, NumbersAndValues)
{
	struct tCase
	{
		std::vector<const char*> m_Arguments;
		std::optional<std::string> m_strPort;
	};
	// Values are kept as given; the server's settings refuse the ones that are no port.
	const tCase Cases[] = {
	    {{"-port", "70000"}, "70000"},
	    {{"-port"}, std::nullopt},          // no value at the end
	    {{"-port", "-port", "5"}, "-port"}, // the value is taken as it is, even "-port"
	    {{"-unknown", "-port", "7"}, "7"},  // unknown arguments are skipped
	};
	for (const tCase& Case : Cases)
		EXPECT_EQ(Parse(Case.m_Arguments).m_strPort, Case.m_strPort) << Case.m_Arguments.size();

	// A value that looks like an option is still a value.
	tCommandLine CommandLine = Parse({"-config", "-noinput"});
	EXPECT_EQ(CommandLine.m_strConfigPath, "-noinput");
	EXPECT_FALSE(CommandLine.m_bNoInput);
}
