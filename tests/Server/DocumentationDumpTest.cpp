// "dumpdoc" in a running server: the four documents on disk describe what every layer registered.
#include "RunningServer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using DocumentationDumpTest = RunningServer;

TEST_F(DocumentationDumpTest, DumpDocumentsEveryLayersApi)
{
	// The empty string leaves the server configuration otherwise empty. The -dumpdoc argument asks
	// for the four documents to be written.
	ASSERT_TRUE(StartServer("", {"-dumpdoc"}));
	// The files are read only after the dump reports itself done.
	ASSERT_TRUE(m_Server.WaitForOutput("Documentation dumped"));

	const std::string strDefines = m_Server.ReadFile("Documentation/Defines.xml");
	// rfind with position 0 is a starts-with check, so the XML header must open the file.
	EXPECT_EQ(strDefines.rfind("<?xml version=\"1.0\" ?>\n<Defines>\n", 0), 0u) << strDefines.substr(0, 80);
	EXPECT_NE(strDefines.find("<Define Name=\"COLOUR_LIME\" Value=\"4278255360\" />"), std::string::npos);
	EXPECT_NE(strDefines.find("<Define Name=\"SEEK_END\" Value=\"2\" />"), std::string::npos);

	const std::string strEvents = m_Server.ReadFile("Documentation/EventTypes.xml");
	EXPECT_NE(strEvents.find("<!--Called when a player chats-->"), std::string::npos);
	// The hash value is not fixed by the test. The attributes that follow it are matched
	// separately on the next line.
	EXPECT_NE(strEvents.find("<EventType Name=\"OnPlayerChat\" Hash=\""), std::string::npos);
	EXPECT_NE(strEvents.find("Arguments=\"2\" CanPreventDefault=\"true\" />"), std::string::npos);

	const std::string strCommands = m_Server.ReadFile("Documentation/Commands.xml");
	EXPECT_NE(strCommands.find("<Command Name=\"dumpdoc\" Hash=\""), std::string::npos);
	EXPECT_NE(strCommands.find("<Command Name=\"refresh\" Hash=\""), std::string::npos);

	const std::string strDocumentation = m_Server.ReadFile("Documentation/Documentation.xml");
	// The Documentation file opens with a comment that lists the mask letters, starting with "b -
	// bool".
	EXPECT_NE(strDocumentation.find("<Documentation>\n    <!--\n        Mask Values\n\n        b - bool\n"),
	          std::string::npos)
	    << strDocumentation.substr(0, 200);
	// One native or class of each layer, with the documented attributes.
	for (const char* szEntry :
	     {"<Namespace Name=\"global\">", "<Function Name=\"collectAllGarbage\" Mask=\"\" RequiredArguments=\"0\"",
	      "<Class Name=\"XmlDocument\">", "<Function Name=\"addEventHandler\" Mask=\"sf\" RequiredArguments=\"2\"",
	      "<Function Name=\"addNetworkHandler\" Mask=\"sc\"",
	      "<Function Name=\"message\" Mask=\"s|i\" RequiredArguments=\"1\" Obsolete=\"false\" />",
	      "<Function Name=\"httpGet\" Mask=\"sscc\" RequiredArguments=\"4\"",
	      "<Function Name=\"triggerNetworkEvent\" Mask=\"sx*\" RequiredArguments=\"2\"", "<Namespace Name=\"server\">",
	      "<Property Name=\"name\" ReadOnly=\"false\" Obsolete=\"false\" Type=\"string\" />",
	      "<Property Name=\"port\" ReadOnly=\"true\" Obsolete=\"false\" Type=\"int\" />",
	      "<Function Name=\"readLine\" Mask=\"t\" RequiredArguments=\"0\" Obsolete=\"true\" />"})
		EXPECT_NE(strDocumentation.find(szEntry), std::string::npos) << szEntry;
}

} // namespace
