#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";

using ResourceFiles = LanguageResourceTest;

TEST_F(ResourceFiles, ScriptsWriteReadAndFindTheirOwnFiles)
{
	WriteResource("resources/files", LuaMeta,
	              {{"main.lua", R"(
report("save", saveTextFile("data/out.txt", "hello\nworld"))
report("load", loadTextFile("data/out.txt"))
report("exists", fileExists("data/out.txt"), fileExists("data"), fileExists("data", true, false),
	fileExists("data", false, true), fileExists("data/out.txt", false), fileExists("nothing"))
report("meta", fileExists("meta.xml"), fileExists("meta.xml", false), fileExists("meta.xml", true, false))
report("open", openFile("meta.xml"), openFile("missing.txt"), openFile("data/out.txt", true))
local made = createFile("made/new.bin")
made:writeUInt8(65)
made:writeUInt8(66)
made:close()
report("made", fileExists("made/new.bin"), loadTextFile("made/new.bin"))
report("wide", loadTextFile("wide.txt"))
report("marked", loadTextFile("marked.txt"))
)"},
	               {"wide.txt", std::string("\xFE\xFF\0a", 4)},
	               {"marked.txt", "\xEF\xBB\xBFwith a mark"}});
	WriteResource("resources/script", JSMeta, {{"main.js", R"(
report("save", saveTextFile("note.txt", "gr\u00fc\u00dfe \u20ac"), loadTextFile("note.txt"));
report("twice", saveTextFile("note.txt", "short"), loadTextFile("note.txt"));
report("exists", fileExists("note.txt"), fileExists("main.js", true, false));
)"}});
	MakeLanguageManager();
	Start("files");
	Start("script");

	EXPECT_THAT(TakeReports(),
	            ElementsAre("files: save true", "files: load hello\nworld",
	                        "files: exists true true false true false false", "files: meta true false true",
	                        "files: open Stream null Stream", "files: made true AB", "files: wide null",
	                        "files: marked with a mark", "script: save true grüße €", "script: twice true short",
	                        "script: exists true true"));
	// The text writer puts the UTF-8 mark in front.
	EXPECT_EQ(ReadFile("resources/files/data/out.txt"), "\xEF\xBB\xBFhello\nworld");
	EXPECT_EQ(ReadFile("resources/script/note.txt"), "\xEF\xBB\xBFshort");
	EXPECT_EQ(ReadFile("resources/files/made/new.bin"), "AB");
}

// Whatever a script names, it gets nothing outside its own package and leaves everything else alone.
TEST_F(ResourceFiles, NamesOutsideTheResourceAreRefused)
{
	WriteFile("server.xml", "<server/>");
	WriteResource("resources/files", LuaMeta, {{"main.lua", R"(
for _, name in ipairs({"../other/meta.xml", "/server.xml", "/resources/files/meta.xml", "data/../meta.xml",
	"..", "\\server.xml", "a/../../server.xml", "/resources/new.txt"}) do
	report(name, openFile(name), openFile(name, true), loadTextFile(name), fileExists(name), fileExists(name, true, false),
		createFile(name), saveTextFile(name, "x"))
end
)"}});
	WriteResource("resources/other", "");
	MakeLanguageManager();
	Start("files");

	std::vector<std::string> Reports = TakeReports();
	ASSERT_EQ(Reports.size(), 8u);
	for (const std::string& strReport : Reports)
		EXPECT_EQ(strReport.substr(strReport.find(' ', 7)), " null null null false false null null") << strReport;
	EXPECT_EQ(ReadFile("server.xml"), "<server/>");
	EXPECT_EQ(ReadFile("resources/other/meta.xml"), "<meta>\n\n</meta>\n");
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "new.txt"));
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "files" / "\\server.xml"));
}

TEST_F(ResourceFiles, AnArchiveResourceReadsItsMembersAndWritesNothing)
{
	WriteFile("server.xml", "<server/>");
	WriteFile("resources/packed.tar", MakeTar({{"meta.xml", std::string("<meta>") + LuaMeta + "</meta>"},
	                                           {"main.lua", R"(
report("read", loadTextFile("notes/a.txt"), fileExists("meta.xml"), fileExists("main.lua", false))
report("write", createFile("x.txt"), saveTextFile("x.txt", "a"), openFile("x.txt", true))
report("beside", fileExists("server.xml"), loadTextFile("server.xml"), fileExists("packed.tar"))
)"},
	                                           {"notes/a.txt", "from the archive"}}));
	MakeLanguageManager();
	Start("packed");
	EXPECT_THAT(TakeReports(), ElementsAre("packed: read from the archive true false", "packed: write null null null",
	                                       "packed: beside false null false"));
	EXPECT_FALSE(std::filesystem::exists(m_Root / "x.txt"));
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "x.txt"));
}

} // namespace
