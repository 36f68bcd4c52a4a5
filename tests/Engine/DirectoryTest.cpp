/*
 * Tests Directory, a package of files laid out in fixed-size blocks after a header and entry
 * table. SetUp writes four files with Directory::Write into a growable stream and copies the bytes
 * out. Each test reads them back through a memory stream over a string, so cases can patch or
 * truncate the bytes first. The tests cover lookup by exact name, the block layout, streams of
 * loaded files that outlive the package, refusal of corrupted tables, the name length limit, and
 * the worker thread that loads requested files.
 */
#include "FileTestSupport.h"

#include <Engine/Directory.h>
#include <Engine/MemoryStream.h>
#include <Engine/OS.h>
#include <Engine/UnlimitedStream.h>

#include <cstring>
#include <thread>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// Writes the value little-endian over four existing bytes. The caller keeps uOffset + 4 within the
// string.
void PutUInt32(std::string& strBytes, size_t uOffset, uint32_t uiValue)
{
	for (int i = 0; i < 4; i++)
		strBytes[uOffset + i] = char(uiValue >> (8 * i));
}

class DirectoryTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		// The large file needs two blocks, and its last byte differs so a short read would show.
		m_strBig = std::string(5000, 'x');
		m_strBig[4999] = 'z';
		// The two main.lua names differ only in case, to show that lookups match names exactly.
		const Directory::tFile Files[] = {
		    {"scripts/main.lua", "print(1)", 8},
		    {"empty.txt", "", 0},
		    {"big.bin", m_strBig.data(), uint32_t(m_strBig.size())},
		    {"Scripts/main.lua", "other", 5},
		};
		auto pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
		ASSERT_TRUE(Directory::Write(pOut, Files, std::size(Files)));
		// Rewinds so the whole written package can be read back from the start.
		pOut->Seek(0, SEEK_SET);
		m_strPackage.resize(pOut->GetLength());
		ASSERT_EQ(pOut->Read(m_strPackage.data(), m_strPackage.size()), m_strPackage.size());
	}

	bool Read(Directory& Package, const std::string& strBytes)
	{
		// The stream reads the caller's bytes in place. The const_cast only satisfies the
		// constructor's non-const pointer.
		auto pStream =
		    Strong<Stream>::Adopt(new CMemoryStream(const_cast<char*>(strBytes.data()), strBytes.size(), true, false));
		return Package.Read(pStream);
	}

	std::string m_strBig;
	std::string m_strPackage;
};

TEST_F(DirectoryTest, EmptyFindsNothing)
{
	Directory Package;
	EXPECT_EQ(Package.GetEntryCount(), 0u);
	EXPECT_EQ(Package.FindEntry("main.lua"), -1);
	EXPECT_EQ(Package.OpenFile("main.lua"), nullptr);
	EXPECT_FALSE(Package.LoadFile(0));
}

TEST_F(DirectoryTest, WrittenPackagesReadBack)
{
	// Header and table take one block; the files take 1, 0, 2 and 1 blocks.
	EXPECT_EQ(m_strPackage.size(), 5u * Directory::BLOCK_SIZE);
	Directory Package;
	ASSERT_TRUE(Read(Package, m_strPackage));
	ASSERT_EQ(Package.GetEntryCount(), 4u);
	EXPECT_STREQ(Package.GetEntry(2)->GetName(), "big.bin");
	// Block 0 holds header and table, main.lua takes block 1 and empty.txt takes none, so big.bin
	// starts at block 2 and spans 2 and 3, leaving block 4 for the last file.
	EXPECT_EQ(Package.GetEntry(2)->m_uiFirstBlock, 2u);
	EXPECT_EQ(Package.GetEntry(2)->m_iBlockCount, 2);

	EXPECT_EQ(ReadAndRelease(Package.OpenFile("scripts/main.lua")), "print(1)");
	EXPECT_EQ(ReadAndRelease(Package.OpenFile("Scripts/main.lua")), "other");
	EXPECT_EQ(ReadAndRelease(Package.OpenFile("empty.txt")), "");
	EXPECT_EQ(ReadAndRelease(Package.OpenFile("big.bin")), m_strBig);
	// Names match exactly.
	EXPECT_EQ(Package.OpenFile("SCRIPTS/main.lua"), nullptr);
	EXPECT_EQ(Package.OpenFile("/scripts/main.lua"), nullptr);
}

TEST_F(DirectoryTest, LoadedFilesGiveIndependentReadOnlyStreams)
{
	Stream* pFirst;
	Stream* pSecond;
	{
		Directory Package;
		ASSERT_TRUE(Read(Package, m_strPackage));
		pFirst = Package.OpenFile("big.bin");
		ASSERT_NE(pFirst, nullptr);
		// Opening loads the entry: m_Loaded is set and m_Loading is clear afterwards.
		EXPECT_TRUE(Package.GetEntry(2)->m_Loaded.IsSignalled());
		EXPECT_FALSE(Package.GetEntry(2)->m_Loading.IsSignalled());
		pSecond = Package.OpenFile("big.bin");
		ASSERT_NE(pSecond, nullptr);
		// Loading again (as a request would) leaves the open streams their bytes.
		EXPECT_TRUE(Package.LoadFile(2));
	}
	// Both outlive the package.
	char Buffer[10];
	EXPECT_EQ(pFirst->Read(Buffer, 10), 10u);
	// The streams are read-only, so a write reports zero bytes.
	EXPECT_EQ(pFirst->Write("abc", 3), 0u);
	EXPECT_EQ(pSecond->GetLength(), 5000u);
	EXPECT_EQ(ReadAndRelease(pSecond), m_strBig);
	// Each stream has its own position: the first already read 10 bytes, so it yields the rest.
	EXPECT_EQ(ReadAndRelease(pFirst), m_strBig.substr(10));
}

TEST_F(DirectoryTest, RefusesMalformedTables)
{
	// Offsets follow the layout these cases use: a 16-byte header (magic 0, version 4, block size
	// 8, entry count 12), then 128-byte entries whose first block is at 116, block count at 120
	// and size at 124. For example, 16 + 128 + 120 is the second entry's block count.
	struct
	{
		const char* szWhat;
		size_t uOffset;
		uint32_t uiValue;
		size_t uLength;
	} Cases[] = {
	    {"magic", 0, 0x52494455, 0},
	    {"version", 4, 2, 0},
	    {"block size", 8, 512, 0},
	    {"more entries than the table holds", 12, 1000, 0},
	    {"entry count near 2^32", 12, 0xFFFFFFFF, 0},
	    {"first block past the end", 16 + 116, 5, 0},
	    {"block count negative", 16 + 128 + 116 + 4, 0xFFFFFFFF, 0},
	    {"block count past the end", 16 + 2 * 128 + 116 + 4, 4, 0},
	    {"size larger than its blocks", 16 + 116 + 8, 4097, 0},
	    {"stream cut inside the data", 0, 0, 4 * Directory::BLOCK_SIZE + 1},
	    {"stream cut inside the table", 0, 0, 100},
	    {"name without its NUL", SIZE_MAX, 0, 0},
	};
	for (const auto& Case : Cases)
	{
		std::string strBytes = m_strPackage;
		// A non-zero length truncates. SIZE_MAX fills the second entry's whole name field with 'A'
		// so it has no terminator. Otherwise one word is patched.
		if (Case.uLength != 0)
			strBytes.resize(Case.uLength);
		else if (Case.uOffset != SIZE_MAX)
			PutUInt32(strBytes, Case.uOffset, Case.uiValue);
		else
			strBytes.replace(16 + 128, Directory::NAME_SIZE, Directory::NAME_SIZE, 'A');
		Directory Package;
		EXPECT_FALSE(Read(Package, strBytes)) << Case.szWhat;
		// A failed read must leave the package empty, not half filled.
		EXPECT_EQ(Package.GetEntryCount(), 0u) << Case.szWhat;
		EXPECT_EQ(Package.OpenFile("big.bin"), nullptr) << Case.szWhat;
	}
}

TEST_F(DirectoryTest, WriteRefusesNamesThatDoNotFit)
{
	// A name of 116 characters is refused by Write, while SetName cuts it to 115 so a terminator
	// still fits.
	std::string strLong(116, 'n');
	const Directory::tFile Files[] = {{strLong.c_str(), "", 0}};
	auto pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	EXPECT_FALSE(Directory::Write(pOut, Files, 1));

	Directory::Entry Entry;
	Entry.SetName(strLong.c_str());
	EXPECT_EQ(strlen(Entry.GetName()), 115u);
}

TEST_F(DirectoryTest, WorkerLoadsTheRequestedFiles)
{
	Directory Package;
	ASSERT_TRUE(Read(Package, m_strPackage));
	// The request is made before the worker starts, so the worker must pick up a pending request.
	// The loop then waits up to 5000 ticks.
	Package.RequestFile(2);
	ASSERT_TRUE(Package.StartWorkerThread());
	uint64_t ullStart = OS::GetTicks();
	while (!Package.GetEntry(2)->m_Loaded.IsSignalled() && OS::GetTicks() - ullStart < 5000)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_TRUE(Package.GetEntry(2)->m_Loaded.IsSignalled());
	// Once loaded, the request flag is cleared, and the entry that was never requested stays
	// unloaded.
	EXPECT_FALSE(Package.GetEntry(2)->m_Request.IsSignalled());
	EXPECT_FALSE(Package.GetEntry(0)->m_Loaded.IsSignalled());
	// The package is destroyed with the worker still to be joined.
	Package.RequestFile(0);
	EXPECT_TRUE(Package.StartWorkerThread());
}

} // namespace
