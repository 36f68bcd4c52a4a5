/*
 * Checks the file natives that a script uses on its own resource: saveTextFile, loadTextFile,
 * fileExists, openFile and createFile. Names resolve inside the calling resource's folder or
 * archive. A name that reaches outside, through "..", a root, a backslash or a symbolic link,
 * yields null or false and changes nothing on disk. Each test checks both the scripts' reports and
 * the real files.
 */
#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
	// fileExists's later arguments say whether files and folders count. "data" is a folder, so
	// (true, false) gives false and (false, true) gives true, and the file "data/out.txt" with
	// false gives false. openFile with true gives a Stream for an existing file, and a missing
	// file opens as null. wide.txt's leading bytes make it load as null, while marked.txt loses
	// its UTF-8 mark.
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
	// Saving shorter text over note.txt leaves no tail of the longer text, as the file check below
	// shows.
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
	// Only the mark and "short" remain after the second save.
	EXPECT_EQ(ReadFile("resources/script/note.txt"), "\xEF\xBB\xBFshort");
	EXPECT_EQ(ReadFile("resources/files/made/new.bin"), "AB");
}

// Whatever a script names, it gets nothing outside its own package and leaves everything else alone.
TEST_F(ResourceFiles, NamesOutsideTheResourceAreRefused)
{
	// server.xml lies in the server root, outside every resource.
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
	// other's meta still holds what WriteResource wrote for an empty meta.
	EXPECT_EQ(ReadFile("resources/other/meta.xml"), "<meta>\n\n</meta>\n");
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "new.txt"));
	// The backslash name created no file of that name inside the folder either.
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "files" / "\\server.xml"));
}

TEST_F(ResourceFiles, AnArchiveResourceReadsItsMembersAndWritesNothing)
{
	WriteFile("server.xml", "<server/>");
	// packed.tar in the resources folder becomes the resource packed, read from its members.
	WriteFile("resources/packed.tar", MakeTar({{"meta.xml", std::string("<meta>") + LuaMeta + "</meta>"},
	                                           {"main.lua", R"(
report("read", loadTextFile("notes/a.txt"), fileExists("meta.xml"), fileExists("main.lua", false))
report("write", createFile("x.txt"), saveTextFile("x.txt", "a"), openFile("x.txt", true))
report("beside", fileExists("server.xml"), loadTextFile("server.xml"), fileExists("packed.tar"))
)"},
	                                           {"notes/a.txt", "from the archive"}}));
	MakeLanguageManager();
	Start("packed");
	// fileExists("main.lua", false) is false because files are not counted. Every write is
	// refused, and files beside the archive are not visible.
	EXPECT_THAT(TakeReports(), ElementsAre("packed: read from the archive true false", "packed: write null null null",
	                                       "packed: beside false null false"));
	EXPECT_FALSE(std::filesystem::exists(m_Root / "x.txt"));
	EXPECT_FALSE(std::filesystem::exists(m_Root / "resources" / "x.txt"));
}

} // namespace

namespace
{

// Symbolic links in a resource folder may point anywhere: what a resource reads, writes, tests
// for or publishes must really lie inside its own folder.
TEST_F(ResourceFiles, LinksOutOfTheFolderAreRefused)
{
	// Outside lies in m_Directory, the parent of m_Root, as ReadFile("../outside/secret.txt")
	// below relies on.
	const std::filesystem::path Outside = m_Directory / "outside";
	std::filesystem::create_directories(Outside);
	{
		std::ofstream(Outside / "secret.txt") << "secret";
	}
	WriteResource("resources/files", LuaMeta,
	              {{"main.lua", R"(
for _, name in ipairs({"up", "up/secret.txt", "up/new.txt", "secret.txt", "dangling", "sibling/meta.xml",
	"up/deeper/new.txt"}) do
	report(name, openFile(name) == nil, openFile(name, true) == nil, loadTextFile(name) == nil,
		not fileExists(name), createFile(name) == nil, not saveTextFile(name, "x"))
end
report("inside", loadTextFile("inner/in.txt"), saveTextFile("inner/out.txt", "o"), fileExists("inner/out.txt"))
)"},
	               {"data/in.txt", "in"}});
	WriteResource("resources/other", "");
	const std::filesystem::path Folder = m_Root / "resources" / "files";
	std::filesystem::create_directory_symlink(Outside, Folder / "up");
	// The relative target climbs from resources/files: three ".." steps reach the parent of
	// m_Root, then outside/secret.txt.
	std::filesystem::create_symlink("../../../outside/secret.txt", Folder / "secret.txt");
	// The target does not exist, so writing through the link would create a file outside.
	std::filesystem::create_symlink(Outside / "made-through-a-link.txt", Folder / "dangling");
	std::filesystem::create_directory_symlink("../other", Folder / "sibling");
	// inner points at data inside the same folder, which stays allowed: the script reads
	// data/in.txt as inner/in.txt.
	std::filesystem::create_directory_symlink("data", Folder / "inner");

	// A client file that links out would be copied where every client can fetch it.
	WriteResource("resources/publish", R"(<file src="leak.txt" type="client"/>)");
	std::filesystem::create_symlink(Outside / "secret.txt", m_Root / "resources" / "publish" / "leak.txt");

	MakeLanguageManager();
	Start("files");
	EXPECT_THAT(
	    TakeReports(),
	    ElementsAre("files: up true true true true true true", "files: up/secret.txt true true true true true true",
	                "files: up/new.txt true true true true true true",
	                "files: secret.txt true true true true true true", "files: dangling true true true true true true",
	                "files: sibling/meta.xml true true true true true true",
	                "files: up/deeper/new.txt true true true true true true", "files: inside in true true"));
	EXPECT_EQ(ReadFile("../outside/secret.txt"), "secret");
	// Outside still holds only secret.txt, so no write through up or dangling created anything.
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Outside), {}), 1);
	EXPECT_EQ(ReadFile("resources/other/meta.xml"), "<meta>\n\n</meta>\n");

	// The client file links outside, so publish fails to load with the message below, and nothing
	// is copied to htdocs.
	EXPECT_EQ(Find("publish"), nullptr);
	ASSERT_NE(m_pManager->GetLoadFailure("publish"), nullptr);
	EXPECT_STREQ(m_pManager->GetLoadFailure("publish"), "unable to load file leak.txt in resource publish!");
	EXPECT_FALSE(std::filesystem::exists(m_Root / "htdocs" / "resources" / "publish"));
}

} // namespace
