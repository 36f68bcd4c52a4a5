/*
 * Tests how CTARArchive reads tar streams, both built by hand and made by the system's tar.
 * CMember writes one ustar header field by field at the standard offsets, can corrupt its checksum
 * or fields, and emits the header followed by data padded to whole 512-byte blocks. Archive joins
 * members and by default appends two zero blocks. tArchiveFixture feeds those bytes through a
 * memory stream to Read and offers helpers that open files and list folders. The tests show that a
 * malformed header fails the whole Read, that a stream cut short keeps the complete members before
 * the cut, and that names are normalized into a tree.
 */
#include "FileTestSupport.h"

#include <Engine/MemoryStream.h>
#include <Engine/StandardStream.h>
#include <Engine/TARArchive.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// One hand-made ustar member: a header with the usual fields, then the data padded to 512.
class CMember
{
  public:
	// Fills the ustar fields: the name at 0, up to 100 bytes and with no NUL when full; mode at
	// 100, uid at 108 and gid at 116; size at 124 as 11 octal digits; mtime at 136; type at 156;
	// magic and version at 257. The default type '0' is a regular file.
	explicit CMember(const std::string& strName, const std::string& strData = "", char cType = '0') : m_strData(strData)
	{
		memcpy(m_Header, strName.data(), std::min<size_t>(strName.size(), 100));
		Field(100, "0000644").Field(108, "0001750").Field(116, "0001750");
		char szNumber[16];
		// For example, 5 data bytes give "00000000005". Field copies only the 11 digits, so the
		// twelfth byte of the size field, 135, keeps its zero from the initializer.
		snprintf(szNumber, sizeof(szNumber), "%011o", unsigned(strData.size()));
		Field(124, szNumber);
		Field(136, "14712533200"); // 1700000000
		m_Header[156] = cType;
		// Splitting the literal keeps "\0" from swallowing the following "00" into one octal
		// escape, and the length of 8 keeps the embedded NUL.
		Field(257, std::string("ustar\0"
		                       "00",
		                       8));
	}

	// Raw bytes at an offset, without a NUL.
	CMember& Field(size_t uOffset, const std::string& strBytes)
	{
		// Has no bound check: the offset plus the length must stay within 512.
		memcpy(m_Header + uOffset, strBytes.data(), strBytes.size());
		return *this;
	}
	// Sums the header bytes as signed chars, so a byte above 127 counts as negative.
	CMember& SignedChecksum()
	{
		m_bSigned = true;
		return *this;
	}
	// Adds iDelta to the correct sum before it is written; 1 gives a checksum that is off by one.
	CMember& Checksum(int iDelta)
	{
		m_iChecksumDelta = iDelta;
		return *this;
	}
	// Stored as given, whatever the sum.
	CMember& RawChecksum(const std::string& strField)
	{
		m_strRawChecksum = strField;
		return *this;
	}

	std::string Bytes() const
	{
		unsigned char Header[512];
		memcpy(Header, m_Header, 512);
		// While summing, the checksum field counts as eight spaces, as ustar requires.
		memset(Header + 148, ' ', 8);
		int iSum = 0;
		for (unsigned char c : Header)
			iSum += m_bSigned ? int(static_cast<signed char>(c)) : int(c);
		// Writes six octal digits and a NUL into bytes 148 to 154; byte 155 keeps its space.
		snprintf(reinterpret_cast<char*>(Header + 148), 8, "%06o", unsigned(iSum + m_iChecksumDelta));
		if (!m_strRawChecksum.empty())
			memcpy(Header + 148, m_strRawChecksum.data(), 8);
		std::string strBytes(reinterpret_cast<const char*>(Header), 512);
		strBytes += m_strData;
		// Pads to the next multiple of 512: 5 bytes get 507 zeros, 1000 get 24, and 0 or 512 get
		// none.
		strBytes.append((512 - m_strData.size() % 512) % 512, '\0');
		return strBytes;
	}

  private:
	unsigned char m_Header[512] = {};
	std::string m_strData;
	bool m_bSigned = false;
	int m_iChecksumDelta = 0;
	std::string m_strRawChecksum;
};

std::string Archive(std::initializer_list<CMember> Members, bool bEndBlocks = true)
{
	std::string strBytes;
	for (const CMember& Member : Members)
		strBytes += Member.Bytes();
	// Two zero blocks of 512 mark the end; false leaves them out, to test streams that simply
	// stop.
	if (bEndBlocks)
		strBytes.append(1024, '\0');
	return strBytes;
}

// Keeps the bytes alive for the archive, which reads them in place.
struct tArchiveFixture
{
	// m_strBytes is declared before m_Archive, so it is built first and destroyed last, outliving
	// the archive that reads it in place.
	explicit tArchiveFixture(const std::string& strBytes, bool bCaseSensitive = true)
	    : m_strBytes(strBytes), m_Archive(bCaseSensitive)
	{
		auto pStream = new CMemoryStream(m_strBytes.data(), m_strBytes.size(), true, false);
		m_bRead = m_Archive.Read(pStream);
		// The archive keeps its own reference to the stream for later opens, so the fixture's
		// reference can be dropped here.
		pStream->Release();
	}

	std::string Read(const char* szPath)
	{
		// Gives "<null>" when Open finds no file, which is the value the tests compare against.
		return ReadAndRelease(m_Archive.Open(szPath, false));
	}

	std::map<std::string, std::string> List(const char* szPath)
	{
		std::map<std::string, std::string> Entries;
		// Entries are keyed by name and marked "f" for a file, "d" for a directory and "?" for
		// anything else.
		bool bResult = m_Archive.Enumerate(
		    szPath,
		    [](const CFileMgr::tDirectoryEntry& Entry, void* pUser) {
			    (*static_cast<std::map<std::string, std::string>*>(pUser))[Entry.m_szName] = Entry.m_bFile        ? "f"
			                                                                                 : Entry.m_bDirectory ? "d"
			                                                                                                      : "?";
			    return true;
		    },
		    &Entries);
		// A failed Enumerate shows up as a "<failed>" key, so a single map comparison covers both
		// outcomes.
		if (!bResult)
			Entries["<failed>"] = "";
		return Entries;
	}

	std::string m_strBytes;
	CTARArchive m_Archive;
	bool m_bRead;
};

std::string Repeat(char c, size_t uCount)
{
	return std::string(uCount, c);
}

// Archives made by the system's tar.
class SystemTarTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		if (std::system("tar --version >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "no tar on this system";
		WriteFile(m_Temp / "src/a.txt", "alpha");
		// 512 bytes fill exactly one block; 513 need two, the second holding one byte.
		WriteFile(m_Temp / "src/dir/b.txt", Repeat('b', 512));
		WriteFile(m_Temp / "src/dir/c.bin", Repeat('c', 513));
		// A member of size zero, which must still open and read as empty.
		WriteFile(m_Temp / "src/dir/Empty.txt", "");
		WriteFile(m_Temp / "src/" + LongName(), "long");
		std::filesystem::create_directories(m_Temp / "src/emptydir");
		std::filesystem::create_symlink("a.txt", m_Temp / "src/link.txt");
		// Sets the mtime that ReadsEveryFormOfHeader expects to find in a.txt's record.
		Run("touch -h -d @1600000000 src/a.txt");
	}

	static std::string LongName()
	{
		// 146 characters of directories and a 99-character file name: only fits with a prefix.
		return "long/" + Repeat('d', 60) + "/" + Repeat('e', 80) + "/" + Repeat('f', 95) + ".txt";
	}

	void Run(const std::string& strCommand)
	{
		// Each command runs inside the temporary directory. An ASSERT here returns only from Run,
		// so the calling test continues after a failed command.
		std::string strFull = "cd '" + m_Temp.Path().string() + "' && " + strCommand;
		ASSERT_EQ(std::system(strFull.c_str()), 0) << strCommand;
	}

	TempDirectory m_Temp;
};

TEST_F(SystemTarTest, ReadsEveryFormOfHeader)
{
	// The "-C src ." case stores names that begin with "./". The second case ends in a space, so
	// the loop appends the long name, and only the cases with bLongName set check that file.
	struct
	{
		const char* szFormat;
		const char* szMembers;
		bool bLongName;
	} Cases[] = {
	    {"ustar", "-C src .", true},
	    {"ustar", "-C src a.txt dir link.txt emptydir " /* + long name */, true},
	    {"gnu", "-C src a.txt dir link.txt emptydir", false},
	    {"v7", "-C src a.txt dir link.txt emptydir", false},
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.szFormat) + " " + Case.szMembers);
		std::string strMembers = Case.szMembers;
		if (strMembers.back() == ' ')
			strMembers += LongName();
		Run(std::string("tar --format=") + Case.szFormat + " -cf test.tar " + strMembers);

		CTARArchive Archive;
		Stream* pFile = CStandardStream::Open((m_Temp / "test.tar").c_str(), "rb");
		ASSERT_NE(pFile, nullptr);
		ASSERT_TRUE(Archive.Read(pFile));
		pFile->Release();

		// Lookups reach the same member with or without a leading slash.
		EXPECT_EQ(ReadAndRelease(Archive.Open("a.txt", false)), "alpha");
		EXPECT_EQ(ReadAndRelease(Archive.Open("/dir/b.txt", false)), Repeat('b', 512));
		EXPECT_EQ(ReadAndRelease(Archive.Open("dir/c.bin", false)), Repeat('c', 513));
		EXPECT_EQ(ReadAndRelease(Archive.Open("dir/Empty.txt", false)), "");
		if (Case.bLongName)
		{
			EXPECT_EQ(ReadAndRelease(Archive.Open(LongName().c_str(), false)), "long");
		}
		// Links and directories are no files; empty folders do not appear.
		EXPECT_FALSE(Archive.Exists("link.txt", true, true));
		EXPECT_FALSE(Archive.Exists("emptydir", true, true));
		// The last two flags of Exists accept files and directories; "dir" matches only when
		// directories are allowed.
		EXPECT_TRUE(Archive.Exists("dir", false, true));
		EXPECT_FALSE(Archive.Exists("dir", true, false));
		EXPECT_TRUE(Archive.Exists("dir/b.txt", true, false));
		// Lowercase "empty.txt" misses "Empty.txt", because archives are case-sensitive by
		// default.
		EXPECT_FALSE(Archive.Exists("dir/empty.txt", true, true));

		bool bFoundTime = false;
		for (size_t i = 0; i < Archive.GetRecordCount(); i++)
		{
			// Matches by suffix so that the check holds whether or not the stored name kept a
			// leading "./".
			if (Archive.GetRecord(i).m_strName.ends_with("a.txt"))
			{
				EXPECT_EQ(Archive.GetRecord(i).m_ullModifiedTime, 1600000000u);
				bFoundTime = true;
			}
		}
		EXPECT_TRUE(bFoundTime);
	}
}

TEST_F(SystemTarTest, ListsFoldersAndServesMembersAsWindows)
{
	Run("tar --format=ustar -cf test.tar -C src a.txt dir");
	CTARArchive Archive;
	Stream* pFile = CStandardStream::Open((m_Temp / "test.tar").c_str(), "rb");
	ASSERT_TRUE(Archive.Read(pFile));
	pFile->Release();

	std::map<std::string, std::string> Entries;
	auto fnCollect = [](const CFileMgr::tDirectoryEntry& Entry, void* pUser) {
		(*static_cast<std::map<std::string, std::string>*>(pUser))[Entry.m_szName] = Entry.m_bFile ? "f" : "d";
		return true;
	};
	EXPECT_TRUE(Archive.Enumerate("/", fnCollect, &Entries));
	EXPECT_EQ(Entries, (std::map<std::string, std::string>{{"a.txt", "f"}, {"dir", "d"}}));
	Entries.clear();
	// dir holds b.txt, c.bin and Empty.txt.
	EXPECT_TRUE(Archive.Enumerate("dir", fnCollect, &Entries));
	EXPECT_EQ(Entries.size(), 3u);
	// Neither a file nor a missing path can be enumerated.
	EXPECT_FALSE(Archive.Enumerate("a.txt", fnCollect, &Entries));
	EXPECT_FALSE(Archive.Enumerate("missing", fnCollect, &Entries));

	// Two opens are independent windows; each keeps the archive's stream alive.
	Stream* pFirst = Archive.Open("dir/c.bin", false);
	Stream* pSecond = Archive.Open("dir/c.bin", false);
	ASSERT_NE(pFirst, nullptr);
	ASSERT_NE(pSecond, nullptr);
	EXPECT_EQ(pFirst->GetLength(), 513u);
	char Buffer[600];
	EXPECT_EQ(pFirst->Read(Buffer, 100), 100u);
	// Close empties the archive, yet both windows keep reading, because each one holds the
	// underlying stream.
	Archive.Close();
	EXPECT_EQ(pSecond->Read(Buffer, sizeof(Buffer)), 513u);
	// The first window resumes at 100, so 513 - 100 = 413 bytes are left.
	EXPECT_EQ(pFirst->Read(Buffer, sizeof(Buffer)), 413u);
	pFirst->Release();
	pSecond->Release();
	// After Close, nothing opens.
	EXPECT_EQ(Archive.Open("dir/c.bin", false), nullptr);
}

TEST(TARArchive, IsReadOnly)
{
	tArchiveFixture Tar(Archive({CMember("a.txt", "alpha")}));
	ASSERT_TRUE(Tar.m_bRead);
	// Opening for write and creating both fail, whether or not the name exists; opening the root
	// directory fails as well.
	EXPECT_EQ(Tar.m_Archive.Open("a.txt", true), nullptr);
	EXPECT_EQ(Tar.m_Archive.Create("a.txt"), nullptr);
	EXPECT_EQ(Tar.m_Archive.Create("new.txt"), nullptr);
	EXPECT_EQ(Tar.m_Archive.Open("/", false), nullptr);
}

TEST(TARArchive, ChecksumsAsUnsignedOrSignedBytes)
{
	// A name with bytes above 127 makes the two sums differ.
	std::string strName = "caf\xc3\xa9.txt";
	tArchiveFixture Signed(Archive({CMember(strName, "s").SignedChecksum()}));
	EXPECT_TRUE(Signed.m_bRead);
	EXPECT_EQ(Signed.Read(strName.c_str()), "s");

	tArchiveFixture Unsigned(Archive({CMember(strName, "u")}));
	EXPECT_TRUE(Unsigned.m_bRead);
	EXPECT_EQ(Unsigned.Read(strName.c_str()), "u");
}

TEST(TARArchive, RefusesLyingHeadersWhole)
{
	struct
	{
		const char* szWhat;
		CMember Bad;
	} Cases[] = {
	    {"checksum one off", CMember("b.txt", "b").Checksum(1)},
	    {"checksum not octal", CMember("b.txt", "b").RawChecksum("12345678")},
	    {"size not octal", CMember("b.txt", "b").Field(124, "0000000001x")},
	    {"size with a digit 8", CMember("b.txt", "b").Field(124, "00000000008")},
	    {"size with text after its end", CMember("b.txt", "b")
	                                         .Field(124, std::string("1\0"
	                                                                 "000000001",
	                                                                 11))},
	};
	// "checksum not octal" contains an 8 and has no terminator. "size with text after its end" has
	// a NUL after "1" followed by more digits, which must be refused rather than read as 1.
	for (auto& Case : Cases)
	{
		// The header is summed after the edits, so only the checksum cases lie about the sum.
		tArchiveFixture Tar(Archive({CMember("a.txt", "alpha"), Case.Bad}));
		EXPECT_FALSE(Tar.m_bRead) << Case.szWhat;
		// A bad second header discards a.txt too: no record survives a refused Read.
		EXPECT_EQ(Tar.m_Archive.GetRecordCount(), 0u) << Case.szWhat;
		EXPECT_FALSE(Tar.m_Archive.Exists("a.txt", true, true)) << Case.szWhat;
	}
}

TEST(TARArchive, TruncatedArchivesKeepTheWholeMembersBefore)
{
	// Without end blocks the layout is a's header 512, a's 5 bytes padded to 512, b's header 512,
	// and b's 1000 bytes padded to 1024, for 2560 bytes in all.
	std::string strFull = Archive({CMember("a.txt", "alpha"), CMember("b.txt", Repeat('b', 1000))}, false);
	struct
	{
		const char* szWhat;
		size_t uLength;
		bool bB;
	} Cases[] = {
	    {"everything, no end blocks", strFull.size(), true},
	    {"b's padding cut", 512 + 512 + 512 + 1000, true},
	    {"b's data cut", 512 + 512 + 512 + 999, false},
	    {"b's header cut", 512 + 512 + 300, false},
	    {"a's data cut", 512 + 4, false},
	};
	// Only b's padding may be missing: 2536 bytes hold all of b's data, while 2535 drop b. a needs
	// 512 + 5 = 517 bytes.
	for (const auto& Case : Cases)
	{
		tArchiveFixture Tar(strFull.substr(0, Case.uLength));
		// Truncation never fails Read; only the incomplete members are dropped.
		EXPECT_TRUE(Tar.m_bRead) << Case.szWhat;
		EXPECT_EQ(Tar.Read("a.txt"), Case.uLength > 512 + 5 ? "alpha" : "<null>") << Case.szWhat;
		EXPECT_EQ(Tar.Read("b.txt"), Case.bB ? Repeat('b', 1000) : "<null>") << Case.szWhat;
	}

	// A valid header whose size runs far past the end of the stream.
	tArchiveFixture Lying(Archive({CMember("a.txt", "alpha"), CMember("b.txt", "b").Field(124, "77777777777")}));
	EXPECT_TRUE(Lying.m_bRead);
	EXPECT_EQ(Lying.Read("a.txt"), "alpha");
	EXPECT_FALSE(Lying.m_Archive.Exists("b.txt", true, true));
	EXPECT_EQ(Lying.m_Archive.GetRecordCount(), 1u);
}

TEST(TARArchive, FullNamesFromNameAndPrefix)
{
	// Both fields are filled to full width, the name to 100 bytes and the prefix to 155, and ustar
	// joins them as prefix "/" name.
	const std::string strName = Repeat('n', 100), strPrefix = Repeat('p', 155);
	tArchiveFixture Tar(Archive({
	    // Both fields fill their width with no NUL: 256 characters in all.
	    CMember(strName, "full").Field(345, strPrefix),
	    // Older headers keep other data where the prefix would be.
	    CMember("gnu.txt", "gnu").Field(257, std::string("ustar  \0", 8)).Field(345, "junk"),
	    CMember("v7.txt", "v7").Field(257, std::string(8, '\0')).Field(345, "junk"),
	}));
	ASSERT_TRUE(Tar.m_bRead);
	EXPECT_EQ(Tar.m_Archive.GetRecord(0).m_strName, strPrefix + "/" + strName);
	EXPECT_EQ(Tar.Read((strPrefix + "/" + strName).c_str()), "full");
	// With the magic "ustar  \0" or an all-zero magic, the "junk" at 345 is not taken as a prefix.
	EXPECT_EQ(Tar.Read("gnu.txt"), "gnu");
	EXPECT_EQ(Tar.Read("v7.txt"), "v7");
}

TEST(TARArchive, NumbersWithSpacesAndNuls)
{
	// The 12-byte size fields cover bytes 124 to 135. Leading and trailing spaces and NULs around
	// "5" read as 5, "4" followed by NULs reads as 4, and an all-NUL mtime reads as 0.
	tArchiveFixture Tar(Archive({
	    CMember("a.txt", "alpha").Field(124, std::string("    5  \0\0\0\0", 12)),
	    CMember("b.txt", "beta")
	        .Field(124, std::string("4\0\0\0\0\0\0\0\0\0\0\0", 12))
	        .Field(136, std::string(12, '\0')),
	}));
	ASSERT_TRUE(Tar.m_bRead);
	EXPECT_EQ(Tar.Read("a.txt"), "alpha");
	EXPECT_EQ(Tar.Read("b.txt"), "beta");
	EXPECT_EQ(Tar.m_Archive.GetRecord(1).m_ullModifiedTime, 0u);
}

TEST(TARArchive, OtherMemberTypesAreSkippedWithTheirData)
{
	// The extended header's data looks like a header but must be stepped over.
	std::string strFake = CMember("fake.txt", "fake").Bytes();
	tArchiveFixture Tar(Archive({
	    CMember("PaxHeader", strFake + Repeat('x', 100), 'x'),
	    CMember("link", "", '2').Field(157, "a.txt"),
	    CMember("dir", "", '5'),
	    CMember("old", "old", '\0'),
	    CMember("a.txt", "alpha"),
	    CMember("fifo", "", '6'),
	    CMember("after.txt", "after"),
	}));
	ASSERT_TRUE(Tar.m_bRead);
	// Of these types, '0' and NUL become files; link '2', directory '5', fifo '6' and pax 'x' do
	// not.
	EXPECT_EQ(Tar.List("/"), (std::map<std::string, std::string>{{"old", "f"}, {"a.txt", "f"}, {"after.txt", "f"}}));
	EXPECT_EQ(Tar.Read("after.txt"), "after");
	EXPECT_EQ(Tar.m_Archive.GetRecordCount(), 4u); // the directory has a record, but no tree entry
	EXPECT_EQ(Tar.m_Archive.GetRecord(1).m_cType, '0');
}

TEST(TARArchive, NamesAsTheTreeTakesThem)
{
	tArchiveFixture Tar(Archive({
	    CMember("twice.txt", "first"),
	    CMember("twice.txt", "second"),
	    CMember("./dot.txt", "dot"),
	    CMember("a//b/./c.txt", "c"),
	    CMember("file", "file"),
	    CMember("file/under.txt", "under"),
	    CMember("d/x.txt", "x"),
	    CMember("d", "shadowed"),
	    CMember("../evil.txt", "evil"),
	    CMember("z/../../evil.txt", "evil"),
	    CMember("olddir/", ""),
	    CMember("Mixed/Case.txt", "mixed"),
	}));
	ASSERT_TRUE(Tar.m_bRead);
	// Of two members with the same name, the first one wins.
	EXPECT_EQ(Tar.Read("twice.txt"), "first");
	EXPECT_EQ(Tar.Read("dot.txt"), "dot");
	EXPECT_EQ(Tar.Read("a/b/c.txt"), "c");
	// ".." in a lookup resolves within the path: /a/x/../b becomes a/b.
	EXPECT_EQ(Tar.Read("/a/x/../b/c.txt"), "c");
	EXPECT_EQ(Tar.Read("file"), "file");
	// "file" is a file, so nothing can sit beneath it.
	EXPECT_EQ(Tar.Read("file/under.txt"), "<null>");
	EXPECT_EQ(Tar.Read("d/x.txt"), "x");
	// "d" had already become a directory through d/x.txt, so the later file of that name is
	// dropped.
	EXPECT_EQ(Tar.Read("d"), "<null>");
	// Names that climb above the root are dropped, whether the ".." leads the name or comes
	// through z/../...
	EXPECT_EQ(Tar.Read("../evil.txt"), "<null>");
	EXPECT_EQ(Tar.Read("evil.txt"), "<null>");
	// A name ending in "/" gives no file.
	EXPECT_FALSE(Tar.m_Archive.Exists("olddir", true, true));
	// Names are case-sensitive by default, so "mixed/case.txt" misses "Mixed/Case.txt".
	EXPECT_EQ(Tar.Read("mixed/case.txt"), "<null>");
	EXPECT_EQ(Tar.List("/"),
	          (std::map<std::string, std::string>{
	              {"twice.txt", "f"}, {"dot.txt", "f"}, {"a", "d"}, {"file", "f"}, {"d", "d"}, {"Mixed", "d"}}));
}

TEST(TARArchive, CaseInsensitiveArchives)
{
	// false makes names case-insensitive. The second member differs only in case, so the first one
	// wins.
	tArchiveFixture Tar(Archive({CMember("data/Handling.cfg", "handling"), CMember("DATA/handling.CFG", "later")}),
	                    false);
	ASSERT_TRUE(Tar.m_bRead);
	EXPECT_EQ(Tar.Read("data/handling.cfg"), "handling");
	EXPECT_EQ(Tar.Read("DATA/HANDLING.CFG"), "handling");
	EXPECT_TRUE(Tar.m_Archive.Exists("Data", false, true));
	// Listed under the name the archive gave first.
	EXPECT_EQ(Tar.List("data"), (std::map<std::string, std::string>{{"Handling.cfg", "f"}}));
}

TEST(TARArchive, ReadingAgainReplacesTheContent)
{
	std::string strFirst = Archive({CMember("one.txt", "1")}), strSecond = Archive({CMember("two.txt", "2")});
	CTARArchive Archive;
	auto pFirst = new CMemoryStream(strFirst.data(), strFirst.size(), true, false);
	auto pSecond = new CMemoryStream(strSecond.data(), strSecond.size(), true, false);
	ASSERT_TRUE(Archive.Read(pFirst));
	// A second Read replaces the content and drops the archive's reference to the first stream,
	// leaving only the test's own.
	ASSERT_TRUE(Archive.Read(pSecond));
	EXPECT_EQ(pFirst->GetRefCount(), 1);
	EXPECT_FALSE(Archive.Exists("one.txt", true, false));
	EXPECT_EQ(ReadAndRelease(Archive.Open("two.txt", false)), "2");
	// A null stream fails the Read, and the archive still releases the second stream.
	EXPECT_FALSE(Archive.Read(nullptr));
	EXPECT_EQ(pSecond->GetRefCount(), 1);
	pFirst->Release();
	pSecond->Release();

	// An empty stream is an empty archive.
	tArchiveFixture Empty("");
	EXPECT_TRUE(Empty.m_bRead);
	EXPECT_EQ(Empty.List("/"), (std::map<std::string, std::string>{}));
}

} // namespace
