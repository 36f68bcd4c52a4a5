/*
 * Covers RefreshResources scanning the resources directory. The cases are plain folders, bracketed
 * group folders, tar archives, and entries that must be skipped. Later cases cover rescans that
 * keep, drop or re-path known resources, metas that fail to load, a listing that fails, and
 * ClearAllResources. Passing true to RefreshResources logs each newly found resource; passing
 * false logs only the scan, load and count lines. PathOf reduces a resource to its folder and
 * archive paths, so one string shows where it was loaded from.
 */
#include "ResourceFixture.h"

#include <Engine/FileSystem.h>

#include <gmock/gmock.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

namespace
{

// Meta line declaring a server-side Lua main.lua. Resources written with it also get that file,
// since a declared script that is missing fails the load.
const char* const LUA_SCRIPT = R"(<script src="main.lua" type="server" language="lua" />)";

class ResourceScan : public ResourceTest
{
  protected:
	void SetUp() override
	{
		ResourceTest::SetUp();
		MakeManager();
	}

	// Folder path, then archive path, joined by "|". The empty side shows which kind was found,
	// and "(none)" means the lookup failed.
	std::string PathOf(const char* szName)
	{
		CResource* pResource = Find(szName);
		return pResource == nullptr ? "(none)" : pResource->GetFolderPath() + "|" + pResource->GetArchivePath();
	}
};

// Of nine entries, five become resources: track1 (found through nested groups), freeroam, a folder
// literally named x.tar, Base, and archived. Entries starting with a dot and non-tar files are
// skipped. Base is a folder inside [core] and also a Base.TAR archive at the top level, and the
// folder is kept.
TEST_F(ResourceScan, FindsFoldersGroupsAndArchivesWhereTheFolderWins)
{
	WriteResource("resources/[maps]/[race]/track1", "");
	WriteResource("resources/freeroam", LUA_SCRIPT, {{"main.lua", "-- roam"}});
	WriteResource("resources/.hidden", "");
	WriteFile("resources/.dotted.tar", MakeTar({{"meta.xml", "<meta />"}}));
	WriteResource("resources/x.tar", "");
	WriteFile("resources/Base.TAR", MakeTar({{"meta.xml", "<meta />"}}));
	WriteResource("resources/[core]/Base", "");
	WriteFile("resources/[core]/archived.tar", MakeTar({{"meta.xml", "<meta />"}}));
	WriteFile("resources/notes.txt", "not a resource");

	m_pManager->RefreshResources(true);

	EXPECT_EQ(m_pManager->GetResources().size(), 5u);
	EXPECT_EQ(PathOf("track1"), "/resources/[maps]/[race]/track1|");
	EXPECT_EQ(PathOf("FREEROAM"), "/resources/freeroam|");
	EXPECT_EQ(PathOf("x.tar"), "/resources/x.tar|");
	EXPECT_EQ(PathOf("base"), "/resources/[core]/Base|") << "the folder wins over Base.TAR";
	EXPECT_EQ(PathOf("archived"), "|/resources/[core]/archived.tar");
	EXPECT_EQ(Find(".hidden"), nullptr);
	EXPECT_EQ(Find(".dotted"), nullptr);
	EXPECT_EQ(Find("notes"), nullptr);

	const std::vector<std::string> Log = TakeLog();
	EXPECT_EQ(Log.front(), "INFO Scanning resources...");
	EXPECT_THAT(Log, IsSupersetOf({"INFO Found new resource track1", "INFO Found new resource freeroam",
	                               "INFO Found new resource Base", "INFO Found new resource archived",
	                               "INFO Loading resources..."}));
	EXPECT_EQ(Log.back(), "INFO 5 resources in the resource cache");
}

// A quiet scan logs only the three summary lines. A rescan must return the same object for a known
// resource and must not report it as new.
TEST_F(ResourceScan, QuietScanAndRescanKeepTheSameResources)
{
	WriteResource("resources/freeroam", "");
	m_pManager->RefreshResources(false);
	EXPECT_THAT(TakeLog(), ElementsAre("INFO Scanning resources...", "INFO Loading resources...",
	                                   "INFO 1 resources in the resource cache"));
	CResource* pFirst = Find("freeroam");
	m_pManager->RefreshResources(true);
	EXPECT_EQ(Find("freeroam"), pFirst);
	EXPECT_THAT(TakeLog(), Not(Contains("INFO Found new resource freeroam")));
}

// When a started resource's folder disappears, the rescan stops it and then removes it, while
// other resources stay.
TEST_F(ResourceScan, VanishedFolderIsStoppedAndDropped)
{
	WriteResource("resources/gone", LUA_SCRIPT, {{"main.lua", "-- gone"}});
	WriteResource("resources/stays", "");
	m_pManager->RefreshResources(false);
	ASSERT_TRUE(Find("gone")->Start());
	std::filesystem::remove_all(m_Root / "resources" / "gone");
	TakeLog();

	m_pManager->RefreshResources(true);

	EXPECT_EQ(Find("gone"), nullptr);
	EXPECT_NE(Find("stays"), nullptr);
	EXPECT_THAT(TakeLog(), IsSupersetOf({"INFO Removing resource gone", "INFO STOP: Resource gone stopped.",
	                                     "INFO 1 resources in the resource cache"}));
}

// A folder renamed only in letter case is the same resource: the object and its started state
// survive, and only the stored path takes the new case.
TEST_F(ResourceScan, FolderRenamedInLetterCaseKeepsItsResource)
{
	WriteResource("resources/Race", LUA_SCRIPT, {{"main.lua", "-- race"}});
	m_pManager->RefreshResources(false);
	CResource* pRace = Find("race");
	ASSERT_TRUE(pRace->Start());
	std::filesystem::rename(m_Root / "resources" / "Race", m_Root / "resources" / "race");

	m_pManager->RefreshResources(true);

	ASSERT_EQ(Find("race"), pRace);
	EXPECT_TRUE(pRace->IsStarted());
	EXPECT_EQ(pRace->GetFolderPath(), "/resources/race");
}

// Three cases: a meta naming a missing script, and a folder with no meta.xml at all. Each fails
// only its own resource, leaving one in the cache.
TEST_F(ResourceScan, BrokenMetaDropsOnlyThatResource)
{
	WriteResource("resources/good", "");
	WriteFile("resources/broken/meta.xml",
	          "<meta><script src=\"missing.lua\" type=\"server\" language=\"lua\"/></meta>");
	WriteFile("resources/nometa/readme.txt", "no meta here");
	m_pManager->RefreshResources(false);

	EXPECT_NE(Find("good"), nullptr);
	EXPECT_EQ(Find("broken"), nullptr);
	EXPECT_EQ(Find("nometa"), nullptr);
	EXPECT_THAT(
	    TakeLog(),
	    IsSupersetOf({"ERROR unable to load script missing.lua in resource broken!",
	                  "WARN Failed to load resource broken!", "ERROR unable to load meta.xml in resource nometa!",
	                  "WARN Failed to load resource nometa!", "INFO 1 resources in the resource cache"}));
}

// The resources directory, mounted on its own, whose listing can be made to fail.
class CFailingListing : public CMountedPath
{
  public:
	using CMountedPath::CMountedPath;
	// While failing, this returns false without calling the base listing at all, because &&
	// short-circuits.
	bool Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser) override
	{
		return !m_bFail && CMountedPath::Enumerate(szPath, pfnCallback, pUser);
	}

	bool m_bFail = false;
};

// A listing that fails during a rescan must not drop or re-path known resources, nor stop the one
// that is running.
TEST_F(ResourceScan, FailedListingKeepsEveryKnownResource)
{
	auto* pFailing = new CFailingListing((m_Root / "resources").c_str());
	auto pFileSystem = std::make_unique<CFileSystem>();
	pFileSystem->Mount(pFailing, "resources", true);
	pFileSystem->Mount(new CMountedPath(m_Root.c_str()));
	// The context's file system is replaced before anything is written or scanned, so every scan
	// goes through the failing mount.
	m_pContext->SetFileSystem(std::move(pFileSystem));
	WriteResource("resources/freeroam", LUA_SCRIPT, {{"main.lua", "-- roam"}});
	WriteFile("resources/race.tar", MakeTar({{"meta.xml", "<meta />"}}));
	m_pManager->RefreshResources(false);
	ASSERT_EQ(m_pManager->GetResources().size(), 2u);
	ASSERT_TRUE(Find("freeroam")->Start());

	// Failure is switched on only after the first scan has found both resources.
	pFailing->m_bFail = true;
	m_pManager->RefreshResources(true);

	EXPECT_EQ(PathOf("freeroam"), "/resources/freeroam|");
	EXPECT_EQ(PathOf("race"), "|/resources/race.tar");
	EXPECT_TRUE(Find("freeroam")->IsStarted());
	EXPECT_THAT(TakeLog(), Contains("INFO 2 resources in the resource cache"));
}

// Only started resources log a stop, so b produces no lines. All script environments must be gone
// afterwards, and one garbage collection is recorded.
TEST_F(ResourceScan, ClearAllResourcesStopsTheStartedOnes)
{
	WriteResource("resources/a", LUA_SCRIPT, {{"main.lua", "-- a"}});
	WriteResource("resources/b", "");
	m_pManager->RefreshResources(false);
	ASSERT_TRUE(Find("a")->Start());
	TakeLog();

	m_pManager->ClearAllResources();

	EXPECT_TRUE(m_pManager->GetResources().empty());
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0);
	EXPECT_THAT(TakeLog(), ElementsAre("INFO STOP: Stopping resource a...", "INFO STOP: Resource a stopped."));
	EXPECT_EQ(m_Record.m_iCollections, 1);
}

} // namespace
