// The documentation dump over a resource manager whose API the test extends.
#include "ResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/DumpDocumentation.h>

#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// A native that does nothing and reports success; only the masks and property flags registered
// with it matter to the dump.
bool Nothing(CNativeState*, int, void*)
{
	return true;
}

using DumpDocumentation = ResourceTest;

TEST_F(DumpDocumentation, MasksPropertiesAndRepeatedDumps)
{
	MakeManager();
	// A namespace added to the manager's own global reflection, so the dump sees it beside the
	// engine's namespaces.
	ReflectedNamespace* pTest = m_pManager->GetScripting()->m_Global.AddNamespace("probe");
	struct tMask
	{
		const char* m_szMask;
		int m_iRequired;
	};
	// Each mask with the RequiredArguments count the dump must write for it, e.g. "sc|b" gives 2
	// and "t" gives 0.
	const tMask Masks[] = {{"sc|b", 2}, {"s|x*", 1}, {"tx", 1}, {"t", 0}, {"", 0}, {"ii*", 2}};
	for (size_t i = 0; i < std::size(Masks); ++i)
		pTest->RegisterFunction(("f" + std::to_string(i)).c_str(), Masks[i].m_szMask, Nothing);
	// A getter with no setter must be written as ReadOnly="true", and ARGUMENT_DOUBLE is named
	// "number".
	pTest->AddProperty(nullptr, "readable", ARGUMENT_DOUBLE, Nothing, nullptr);
	pTest->AddProperty(nullptr, "writable", ARGUMENT_TABLE, Nothing, Nothing);

	ASSERT_TRUE(m_pManager->GetCommandHandlers()->AddCommandHandler(
	    new CDumpDocumentationCommandHandler(m_pManager.get()), "dumpdoc"));
	// Run as a console command from the console; success is announced by an INFO line.
	ASSERT_TRUE(m_pManager->GetCommandHandlers()->ConsoleCommand("/dumpdoc", nullptr, true));
	EXPECT_THAT(TakeLog(), testing::Contains("INFO Documentation dumped"));
	// Kept to compare with a second dump: both documents must come out byte for byte the same, so
	// a repeated dump neither adds entries nor reorders them.
	const std::string strFirst = ReadFile("Documentation/Documentation.xml");
	for (size_t i = 0; i < std::size(Masks); ++i)
	{
		const std::string strEntry = "<Function Name=\"f" + std::to_string(i) + "\" Mask=\"" + Masks[i].m_szMask +
		                             "\" RequiredArguments=\"" + std::to_string(Masks[i].m_iRequired) + "\"";
		EXPECT_NE(strFirst.find(strEntry), std::string::npos) << strEntry;
	}
	EXPECT_NE(strFirst.find("<Property Name=\"readable\" ReadOnly=\"true\" Obsolete=\"false\" Type=\"number\" />"),
	          std::string::npos);
	// A type without a name has no Type attribute.
	EXPECT_NE(strFirst.find("<Property Name=\"writable\" ReadOnly=\"false\" Obsolete=\"false\" />"), std::string::npos);
	// The classes are written once, in registration order; the reflection tree comes last.
	EXPECT_LT(strFirst.find("<Class Name=\"Stream\">"), strFirst.find("<Class Name=\"XmlElement\">"));
	// find equals rfind only when the tag occurs exactly once.
	EXPECT_EQ(strFirst.find("<Class Name=\"Stream\">"), strFirst.rfind("<Class Name=\"Stream\">"));
	EXPECT_LT(strFirst.find("<Namespace Name=\"reflection\">"), strFirst.find("<Namespace Name=\"probe\">"));

	const std::string strDefines = ReadFile("Documentation/Defines.xml");
	ASSERT_TRUE(m_pManager->GetCommandHandlers()->ConsoleCommand("/dumpdoc", nullptr, true));
	EXPECT_EQ(ReadFile("Documentation/Documentation.xml"), strFirst);
	EXPECT_EQ(ReadFile("Documentation/Defines.xml"), strDefines);
}

// A document that cannot be written is reported, and the dump is not claimed.
TEST_F(DumpDocumentation, FailureIsReportedInsteadOfSuccess)
{
	MakeManager();
	// A file under "Documentation/Commands.xml/" makes that path a folder, so the dump cannot
	// create Commands.xml there.
	WriteFile("Documentation/Commands.xml/blocker", "a folder where the file should be");
	ASSERT_TRUE(m_pManager->GetCommandHandlers()->AddCommandHandler(
	    new CDumpDocumentationCommandHandler(m_pManager.get()), "dumpdoc"));
	// The command still returns true; the failure shows only in the log, and Documentation.xml is
	// still written.
	ASSERT_TRUE(m_pManager->GetCommandHandlers()->ConsoleCommand("/dumpdoc", nullptr, true));
	std::vector<std::string> Log = TakeLog();
	EXPECT_THAT(Log, testing::Contains(testing::HasSubstr("ERROR Failed to write the documentation file")));
	EXPECT_THAT(Log, testing::Not(testing::Contains(testing::HasSubstr("Documentation dumped"))));
	EXPECT_FALSE(ReadFile("Documentation/Documentation.xml").empty());
}

} // namespace
