/*
 * Tests path normalisation, CMountedPath (a disk directory seen as a tree), CFileSystem (root
 * mounts tried in order, plus named mounts that take a first path component), a TAR archive
 * mounted beside directories, and the file system a Context sets up. Fixtures build files under a
 * per-test TempDirectory. tListing gathers what Enumerate reports and fails if a name comes twice.
 * Many cases check that ".." never climbs above a mount's top, and that leading slashes and
 * absolute disk paths are taken relative to the mount.
 */
#include "FileTestSupport.h"

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/MountedPath.h>
#include <Engine/TARArchive.h>

#include <map>
#include <set>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// Collects what an enumeration reports: name -> "f" (file) or "d" (directory).
struct tListing
{
	std::map<std::string, std::string> m_Entries;
	std::vector<std::string> m_Paths;
	size_t m_uStopAfter = SIZE_MAX;

	// Records each entry as "f", "d" or "?" and returns false, which stops the enumeration, once
	// m_uStopAfter names are held. The default SIZE_MAX never stops it.
	static bool Callback(const CFileMgr::tDirectoryEntry& Entry, void* pUser)
	{
		auto pListing = static_cast<tListing*>(pUser);
		EXPECT_FALSE(Entry.m_bFile && Entry.m_bDirectory);
		EXPECT_EQ(pListing->m_Entries.count(Entry.m_szName), 0u) << "reported twice: " << Entry.m_szName;
		pListing->m_Entries[Entry.m_szName] = Entry.m_bFile ? "f" : Entry.m_bDirectory ? "d" : "?";
		pListing->m_Paths.push_back(Entry.m_szPath);
		return pListing->m_Entries.size() < pListing->m_uStopAfter;
	}
};

TEST(PathNormalisation, StaysInsideTheTop)
{
	// Leading, repeated and trailing slashes and "." are dropped, and ".." removes the previous
	// component. A ".." with nothing left to remove refuses the whole path. "..." and "..a" are
	// ordinary names.
	struct
	{
		const char* szIn;
		const char* szOut; // null: refused
	} Cases[] = {
	    {"", ""},
	    {"/", ""},
	    {"a.txt", "a.txt"},
	    {"/a.txt", "a.txt"},
	    {"//a//b/", "a/b"},
	    {"./a/./b", "a/b"},
	    {"a/../b", "b"},
	    {"a/b/../../c", "c"},
	    {"a/..", ""},
	    {"...", "..."},
	    {"..a/b..", "..a/b.."},
	    {"..", nullptr},
	    {"/..", nullptr},
	    {"../a", nullptr},
	    {"a/../../b", nullptr},
	    {"./../a", nullptr},
	    {"a/b/../../../etc/passwd", nullptr},
	};
	for (const auto& Case : Cases)
	{
		// Pre-filled with "junk" so a successful call shows it overwrites the output. The output
		// is only checked on success.
		std::string strOut = "junk";
		bool bResult = CFileMgr::NormalisePath(Case.szIn, strOut);
		EXPECT_EQ(bResult, Case.szOut != nullptr) << Case.szIn;
		if (bResult && Case.szOut != nullptr)
		{
			EXPECT_EQ(strOut, Case.szOut) << Case.szIn;
		}
	}
}

class MountedPathTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		WriteFile(m_Temp / "root/a.txt", "inside");
		WriteFile(m_Temp / "root/sub/b.txt", "deeper");
		WriteFile(m_Temp / "outside.txt", "secret");
		WriteFile(m_Temp / "elsewhere/a.txt", "elsewhere");
		std::filesystem::create_directories(m_Temp / "elsewhere/deep");
		// root/link points to elsewhere/deep, so following the link before applying ".." would
		// leave the mount's tree.
		std::filesystem::create_directory_symlink(m_Temp / "elsewhere/deep", m_Temp / "root/link");
	}

	TempDirectory m_Temp;
	// m_Temp is declared first because the mount is built from its path, and member construction
	// follows declaration order.
	CMountedPath m_Mount{(m_Temp / "root").c_str()};
};

TEST_F(MountedPathTest, RelativeAndAbsolutePathsReachTheSameFile)
{
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("a.txt", false)), "inside");
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("/a.txt", false)), "inside");
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("sub/b.txt", false)), "deeper");
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("missing.txt", false)), "<null>");
}

TEST_F(MountedPathTest, PathsThatClimbOutReachNothing)
{
	const std::string aszPaths[] = {
	    "../outside.txt",   "/../outside.txt",         "sub/../../outside.txt",   "./../outside.txt",
	    "//../outside.txt", "sub/./../../outside.txt", "a.txt/../../outside.txt", "..",
	};
	// Every kind of access must fail for each climbing path, and enumeration must report nothing.
	for (const std::string& strPath : aszPaths)
	{
		EXPECT_EQ(m_Mount.Open(strPath.c_str(), false), nullptr) << strPath;
		EXPECT_EQ(m_Mount.Open(strPath.c_str(), true), nullptr) << strPath;
		EXPECT_EQ(m_Mount.Create(strPath.c_str()), nullptr) << strPath;
		EXPECT_FALSE(m_Mount.Exists(strPath.c_str(), true, true)) << strPath;
		tListing Listing;
		EXPECT_FALSE(m_Mount.Enumerate(strPath.c_str(), tListing::Callback, &Listing)) << strPath;
		EXPECT_TRUE(Listing.m_Entries.empty());
	}
	EXPECT_EQ(ReadFile(m_Temp / "outside.txt"), "secret");
	// The failed Create calls must not have made a copy inside the mount either.
	EXPECT_FALSE(std::filesystem::exists(m_Temp.Path() / "root/outside.txt"));
}

TEST_F(MountedPathTest, AbsoluteDiskPathsStayInsideTheMount)
{
	const std::string strOutside = m_Temp / "outside.txt";
	// The disk path, with and without an extra leading slash, is read as a path below the mount's
	// top.
	for (const std::string& strPath : {strOutside, "/" + strOutside})
	{
		EXPECT_EQ(m_Mount.Open(strPath.c_str(), false), nullptr) << strPath;
		EXPECT_FALSE(m_Mount.Exists(strPath.c_str(), true, false)) << strPath;
		// Creating makes the file under the mount's directory, not at the disk path.
		ReadAndRelease(m_Mount.Create(strPath.c_str()));
		EXPECT_TRUE(std::filesystem::exists(m_Temp.Path() / "root" / strOutside.substr(1))) << strPath;
		// Removes the first component of the disk path made under root, so the next pass starts
		// clean.
		std::filesystem::remove_all(m_Temp.Path() / "root" / strOutside.substr(1, strOutside.find('/', 1)));
	}
	EXPECT_EQ(ReadFile(strOutside), "secret");
}

TEST_F(MountedPathTest, DotDotIsResolvedWithoutFollowingLinks)
{
	// On disk, link/.. would be the "elsewhere" folder; in the tree it is the mount's top.
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("link/../a.txt", false)), "inside");
	EXPECT_EQ(ReadAndRelease(m_Mount.Open("sub/../a.txt", false)), "inside");
}

TEST_F(MountedPathTest, OpeningForWritingNeverCreates)
{
	EXPECT_EQ(m_Mount.Open("new.txt", true), nullptr);
	EXPECT_FALSE(std::filesystem::exists(m_Temp / "root/new.txt"));

	Stream* pStream = m_Mount.Open("a.txt", true);
	ASSERT_NE(pStream, nullptr);
	EXPECT_EQ(pStream->Write("OUT", 3), 3u);
	pStream->Release();
	// Opening for writing does not truncate, so three bytes overwrite "ins" and the rest of
	// "inside" stays.
	EXPECT_EQ(ReadFile(m_Temp / "root/a.txt"), "OUTide");
}

TEST_F(MountedPathTest, CreateMakesDirectoriesAndTruncates)
{
	// Create makes the missing directories logs and logs/2026 on the way.
	Stream* pStream = m_Mount.Create("logs/2026/x.txt");
	ASSERT_NE(pStream, nullptr);
	EXPECT_EQ(pStream->Write("hello", 5), 5u);
	pStream->Release();
	EXPECT_TRUE(m_Mount.Exists("logs", false, true));
	EXPECT_TRUE(m_Mount.Exists("logs/2026", false, true));
	EXPECT_EQ(ReadFile(m_Temp / "root/logs/2026/x.txt"), "hello");

	pStream = m_Mount.Create("/logs/2026/x.txt");
	ASSERT_NE(pStream, nullptr);
	// Creating an existing file truncates it to length 0.
	EXPECT_EQ(pStream->GetLength(), 0u);
	pStream->Release();
	EXPECT_EQ(ReadFile(m_Temp / "root/logs/2026/x.txt"), "");

	// A trailing slash names a directory, so no file is created.
	EXPECT_EQ(m_Mount.Create("logs/"), nullptr);
}

TEST_F(MountedPathTest, ExistsTellsFilesFromDirectories)
{
	struct
	{
		const char* szPath;
		bool bFile, bDirectory, bExpected;
	} Cases[] = {
	    {"a.txt", true, false, true},   {"a.txt", false, true, false}, {"sub", false, true, true},
	    {"sub", true, false, false},    {"/", false, true, true},      {"", false, true, true},
	    {"missing", true, true, false}, {"link", false, true, true},
	};
	for (const auto& Case : Cases)
		EXPECT_EQ(m_Mount.Exists(Case.szPath, Case.bFile, Case.bDirectory), Case.bExpected) << Case.szPath;
}

TEST_F(MountedPathTest, EnumerateListsEntriesAndStopsOnRequest)
{
	tListing Listing;
	EXPECT_TRUE(m_Mount.Enumerate("/", tListing::Callback, &Listing));
	EXPECT_EQ(Listing.m_Entries, (std::map<std::string, std::string>{{"a.txt", "f"}, {"sub", "d"}, {"link", "d"}}));

	tListing Stopped;
	Stopped.m_uStopAfter = 1;
	// When the callback stops the enumeration, Enumerate returns false. A missing directory
	// returns true with no entries.
	EXPECT_FALSE(m_Mount.Enumerate("/", tListing::Callback, &Stopped));
	EXPECT_EQ(Stopped.m_Entries.size(), 1u);

	tListing Missing;
	EXPECT_TRUE(m_Mount.Enumerate("nowhere", tListing::Callback, &Missing));
	EXPECT_TRUE(Missing.m_Entries.empty());
}

class FileSystemTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		WriteFile(m_Temp / "one/a.txt", "one-a");
		WriteFile(m_Temp / "one/res/missing", "root-copy");
		WriteFile(m_Temp / "one/shared/x", "one-x");
		WriteFile(m_Temp / "two/b.txt", "two-b");
		WriteFile(m_Temp / "two/a.txt", "two-a");
		WriteFile(m_Temp / "two/shared/x", "two-x");
		WriteFile(m_Temp / "two/shared/y", "two-y");
		WriteFile(m_Temp / "named/inner.txt", "named");
		// Both are root mounts: one without a name and one with the empty name. They are tried in
		// mount order, so "one" comes first.
		m_FileSystem.Mount(new CMountedPath((m_Temp / "one").c_str()));
		m_FileSystem.Mount(new CMountedPath((m_Temp / "two").c_str()), "");
	}

	TempDirectory m_Temp;
	CFileSystem m_FileSystem;
};

TEST_F(FileSystemTest, RootMountsAreTriedInMountOrder)
{
	// a.txt exists in both roots and the first mount wins, while b.txt is found only in the
	// second.
	EXPECT_EQ(ReadAndRelease(m_FileSystem.Open("a.txt", false)), "one-a");
	EXPECT_EQ(ReadAndRelease(m_FileSystem.Open("/b.txt", false)), "two-b");
	EXPECT_EQ(ReadAndRelease(m_FileSystem.Open("/nothing", false)), "<null>");
	EXPECT_TRUE(m_FileSystem.Exists("/shared/y", true, false));
	EXPECT_FALSE(m_FileSystem.Exists("/shared/y", false, true));
	// Refused before any mount is tried, since it climbs above the top.
	EXPECT_EQ(m_FileSystem.Open("../one/a.txt", false), nullptr);

	// Create goes to the first root that can make the file.
	ReadAndRelease(m_FileSystem.Create("made/new.txt"));
	EXPECT_TRUE(std::filesystem::exists(m_Temp.Path() / "one/made/new.txt"));
}

TEST_F(FileSystemTest, EnumerateReportsEachNameOnce)
{
	tListing Listing;
	// x exists under both roots but must be reported once.
	EXPECT_TRUE(m_FileSystem.Enumerate("/shared", tListing::Callback, &Listing));
	EXPECT_EQ(Listing.m_Entries, (std::map<std::string, std::string>{{"x", "f"}, {"y", "f"}}));

	tListing Stopped;
	Stopped.m_uStopAfter = 1;
	EXPECT_FALSE(m_FileSystem.Enumerate("/", tListing::Callback, &Stopped));
	EXPECT_EQ(Stopped.m_Entries.size(), 1u);
}

TEST_F(FileSystemTest, NamedMountsTakeTheirFirstComponent)
{
	struct
	{
		bool bExclusive;
		const char* szMissing; // what res/missing gives
	} Cases[] = {{true, "<null>"}, {false, "root-copy"}};
	for (const auto& Case : Cases)
	{
		CFileSystem FileSystem;
		FileSystem.Mount(new CMountedPath((m_Temp / "one").c_str()));
		FileSystem.Mount(new CMountedPath((m_Temp / "named").c_str()), "res", Case.bExclusive);
		EXPECT_EQ(ReadAndRelease(FileSystem.Open("res/inner.txt", false)), "named");
		EXPECT_EQ(ReadAndRelease(FileSystem.Open("/res/inner.txt", false)), "named");
		EXPECT_EQ(ReadAndRelease(FileSystem.Open("res/missing", false)), Case.szMissing);
		EXPECT_EQ(FileSystem.Exists("res/missing", true, false), Case.bExclusive == false);
		// Mount names are case-sensitive.
		EXPECT_EQ(ReadAndRelease(FileSystem.Open("RES/inner.txt", false)), "<null>");
		// A named mount cannot be left through ".."; the roots see the whole path.
		EXPECT_EQ(ReadAndRelease(FileSystem.Open("res/../a.txt", false)), Case.bExclusive ? "<null>" : "one-a");
		// Two ".." above "res" climb past the top, so this is refused whether or not the mount is
		// exclusive.
		EXPECT_EQ(FileSystem.Open("res/../../a.txt", false), nullptr);
	}
}

TEST_F(FileSystemTest, ResolvePathGivesTheRootDirectory)
{
	std::string strOut;
	EXPECT_TRUE(m_FileSystem.ResolvePath("", strOut));
	// The first root's directory, with a trailing slash.
	EXPECT_EQ(strOut, (m_Temp / "one") + "/");

	CFileSystem Empty;
	EXPECT_FALSE(Empty.ResolvePath("", strOut));

	// A root whose directory is gone is passed over.
	CFileSystem Gone;
	Gone.Mount(new CMountedPath((m_Temp / "gone").c_str()));
	// The trailing slash in "two/" still yields a single slash in the result.
	Gone.Mount(new CMountedPath((m_Temp / "two/").c_str()));
	EXPECT_TRUE(Gone.ResolvePath("", strOut));
	EXPECT_EQ(strOut, (m_Temp / "two") + "/");
}

TEST_F(FileSystemTest, ArchivesMountBesideDirectories)
{
	// One member, "b.txt" holding "tar-b", in a hand-made ustar archive.
	static unsigned char Archive[3 * 512] = {};
	memcpy(Archive, "b.txt", 5);
	memcpy(Archive + 124, "00000000005", 11);
	// The type flag and marker bytes, copied as a nine-byte literal.
	memcpy(Archive + 156, "0ustar\00000", 9);
	// The checksum is summed over the header with its own field counted as spaces, then written as
	// six octal digits and a NUL.
	memset(Archive + 148, ' ', 8);
	unsigned int uSum = 0;
	for (int i = 0; i < 512; i++)
		uSum += Archive[i];
	snprintf(reinterpret_cast<char*>(Archive + 148), 8, "%06o", uSum);
	// The member's five bytes fill the second block, and the third stays zero.
	memcpy(Archive + 512, "tar-b", 5);

	auto pTar = new CTARArchive();
	auto pStream = new CMemoryStream(Archive, sizeof(Archive), true, false);
	ASSERT_TRUE(pTar->Read(pStream));
	// The test's own reference to the stream is dropped after the archive has read it.
	pStream->Release();

	CFileSystem FileSystem;
	FileSystem.Mount(pTar);
	FileSystem.Mount(new CMountedPath((m_Temp / "two").c_str()));
	EXPECT_EQ(ReadAndRelease(FileSystem.Open("/b.txt", false)), "tar-b");
	EXPECT_EQ(ReadAndRelease(FileSystem.Open("/a.txt", false)), "two-a");
	// The archive cannot be written, so writing falls through to the directory.
	EXPECT_EQ(ReadAndRelease(FileSystem.Open("/b.txt", true)), "two-b");
}

TEST(ContextFileSystem, RootIsTheExecutablesDirectory)
{
	Context Engine;
	// No file system exists until Initialise runs.
	EXPECT_EQ(Engine.GetFileSystem(), nullptr);
	Engine.Initialise();
	ASSERT_NE(Engine.GetFileSystem(), nullptr);
	std::string strRoot;
	ASSERT_TRUE(Engine.GetFileSystem()->ResolvePath("", strRoot));
	// /proc/self/exe is the Linux link to the running executable, so the root must be its
	// directory.
	std::string strExecutable = std::filesystem::read_symlink("/proc/self/exe").string();
	EXPECT_EQ(strRoot, strExecutable.substr(0, strExecutable.rfind('/') + 1));
	std::string strName = strExecutable.substr(strExecutable.rfind('/') + 1);
	EXPECT_TRUE(Engine.GetFileSystem()->Exists(strName.c_str(), true, false));
}

} // namespace
