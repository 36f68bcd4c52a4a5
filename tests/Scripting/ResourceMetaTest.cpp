/*
 * Checks what a scan reads from a resource's meta.xml and files: the order and kind of scripts and
 * maps on each side, the error for each malformed element, dependency lookup, and the measuring
 * and hash-named copying of client files into htdocs on a server-side manager. It also checks the
 * exact bytes of the client info record and which paths OpenFile and CreateFile accept for folder
 * and archive resources. Most tests write their files and then call Load, which builds a
 * server-side manager on first use and rescans. Tests that need a client-side manager or an early
 * manager set it up themselves.
 */
#include "ResourceFixture.h"

#include <Engine/CRC32Hash.h>
#include <Engine/MemoryStream.h>
#include <Engine/Stream.h>
#include <Engine/UnlimitedStream.h>

#include <gmock/gmock.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// SHA-256 of "abc", the digest of every letter-case form of the name ABC.
const std::string ABC_HASH = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

class ResourceMeta : public ResourceTest
{
  protected:
	// Scans and returns the resource of that name (null when the scan dropped it).
	CResource* Load(const char* szName, bool bServerSide = true)
	{
		// The manager is built only on the first call, so bServerSide matters only then; later
		// calls rescan the same manager.
		if (m_pManager == nullptr)
			MakeManager(bServerSide);
		m_pManager->RefreshResources(false);
		return Find(szName);
	}

	static std::string Describe(const std::vector<CScript>& Scripts)
	{
		std::string strText;
		for (const CScript& Script : Scripts)
		{
			// Gives "<kind>:<path>=<source> " for each script. The source is taken as m_uiSize
			// bytes, so it need not be NUL-terminated, and empty sources still appear.
			strText += std::to_string(Script.m_eKind) + ":" + Script.m_strPath + "=" +
			           std::string(reinterpret_cast<const char*>(Script.m_pSource), Script.m_uiSize) + " ";
		}
		return strText;
	}

	std::string ReadStream(Stream* pStream)
	{
		std::string strText;
		char Buffer[256];
		size_t iCount;
		// Reads until Read returns zero, then releases the stream, so callers must hand over a
		// reference they own.
		while ((iCount = pStream->Read(Buffer, sizeof(Buffer))) > 0)
			strText.append(Buffer, iCount);
		pStream->Release();
		return strText;
	}
};

TEST_F(ResourceMeta, MapsPrecedeScriptsInEachListInDocumentOrder)
{
	WriteResource("resources/game", R"(
		<script src="s1.lua" type="server" language="lua" />
		<map src="m1.xml" type="SERVER" />
		<script src="s2.js" type="client" language="JavaScript" />
		<script src="s3.nut" type="server" language="squirrel" />
		<map src="m2.xml" type="Client" />
		<script src="s4.py" type="server" language="python" />)",
	              {{"s1.lua", "one"},
	               {"m1.xml", "<map/>"},
	               {"s2.js", "two"},
	               {"s3.nut", "three"},
	               {"m2.xml", "<map />"},
	               {"s4.py", ""}});
	CResource* pGame = Load("game");
	ASSERT_NE(pGame, nullptr);
	// Maps come before scripts on each side, and each group stays in document order. Type and
	// language match case-insensitively. The expected kinds show 4 for maps and 0 for an unknown
	// language such as python.
	EXPECT_EQ(Describe(pGame->GetServerScripts()), "4:/resources/game/m1.xml=<map/> 1:/resources/game/s1.lua=one "
	                                               "2:/resources/game/s3.nut=three 0:/resources/game/s4.py= ");
	EXPECT_EQ(Describe(pGame->GetClientScripts()), "4:/resources/game/m2.xml=<map /> 3:/resources/game/s2.js=two ");
}

TEST_F(ResourceMeta, EveryBrokenElementNamesItsFault)
{
	const struct
	{
		const char* m_szElement;
		const char* m_szError;
	} Cases[] = {
	    {R"(<map type="server" />)", "src attribute missing on map element in resource r!"},
	    {R"(<map src="m.xml" />)", "type attribute missing on map element in resource r!"},
	    {R"(<map src="m.xml" type="both" />)", "invalid type in resource r!"},
	    {R"(<map src="nope.xml" type="server" />)", "unable to load map nope.xml in resource r!"},
	    {R"(<script type="server" language="lua" />)", "src attribute missing on script element in resource r!"},
	    {R"(<script src="s.lua" language="lua" />)", "type attribute missing on script element in resource r!"},
	    {R"(<script src="s.lua" type="server" />)", "language attribute missing on script element in resource r!"},
	    {R"(<script src="s.lua" type="shared" language="lua" />)", "invalid type in resource r!"},
	    {R"(<script src="nope.lua" type="server" language="lua" />)", "unable to load script nope.lua in resource r!"},
	    {R"(<file type="client" />)", "src or type attribute missing on file element in resource r!"},
	    {R"(<file src="f.txt" />)", "src or type attribute missing on file element in resource r!"},
	    {R"(<file src="nope.txt" type="client" />)", "unable to load file nope.txt in resource r!"},
	    {R"(<file src="f.txt" type="server" />)", "invalid type in resource r!"},
	};
	MakeManager();
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szElement);
		// The same folder is rewritten for each case, and all three referenced files exist, so
		// only the element itself is at fault.
		WriteResource("resources/r", Case.m_szElement, {{"m.xml", "<map/>"}, {"s.lua", "--"}, {"f.txt", "file"}});
		TakeLog();
		// One bad element drops the whole resource, with the specific error followed by a general
		// warning.
		EXPECT_EQ(Load("r"), nullptr);
		const std::vector<std::string> Log = TakeLog();
		EXPECT_THAT(Log, Contains(std::string("ERROR ") + Case.m_szError));
		EXPECT_THAT(Log, Contains("WARN Failed to load resource r!"));
	}
}

TEST_F(ResourceMeta, UnknownDependencyOnlyWarns)
{
	WriteResource("resources/base", "");
	WriteResource("resources/game", R"(<dependency src="ghost" /><dependency src="BASE" />)");
	CResource* pGame = Load("game");
	ASSERT_NE(pGame, nullptr);
	// Dependency names match case-insensitively, so BASE finds base, while the unknown ghost only
	// warns.
	EXPECT_THAT(pGame->GetDependencies(), ElementsAre(Find("base")));
	EXPECT_THAT(TakeLog(), Contains("WARN Unable to find dependency ghost for resource game!"));
}

TEST_F(ResourceMeta, ServerSideClientFilesAreMeasuredAndCopiedUnderTheirHash)
{
	// The url attribute has no effect. big.bin is just over one MiB to show that size and content
	// survive intact for a large file.
	WriteResource("resources/demo", R"(<file src="ABC" type="client" url="ignored" />
		<file src="big.bin" type="CLIENT" />)",
	              {{"ABC", "123456789"}, {"big.bin", std::string(0x100000 + 7, 'z')}});
	CResource* pDemo = Load("demo");
	ASSERT_NE(pDemo, nullptr);
	ASSERT_EQ(pDemo->GetClientFiles().size(), 2u);
	const tClientFile& File = pDemo->GetClientFiles()[0];
	EXPECT_STREQ(File.m_szName, "ABC");
	EXPECT_EQ(File.m_szHash, ABC_HASH);
	EXPECT_EQ(File.m_uiSize, 9u);
	EXPECT_EQ(File.m_uiCRC, 0xCBF43926u);
	EXPECT_EQ(ReadFile("htdocs/resources/demo/" + ABC_HASH), "123456789");
	const tClientFile& Big = pDemo->GetClientFiles()[1];
	EXPECT_EQ(Big.m_uiSize, 0x100000u + 7);
	EXPECT_EQ(ReadFile(std::string("htdocs/resources/demo/") + Big.m_szHash), std::string(0x100000 + 7, 'z'));
	// Written under a temporary name and renamed: only the two complete files are there.
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Root / "htdocs/resources/demo"),
	                        std::filesystem::directory_iterator()),
	          2);
}

// A rescan reads again only the client files that changed since they were last read (a large
// one would hold the server's frame for seconds), and rewrites only their copies.
TEST_F(ResourceMeta, RescanMeasuresAndCopiesOnlyTheClientFilesThatChanged)
{
	WriteResource("resources/demo", R"(<file src="abc" type="client" /><file src="def" type="client" />)",
	              {{"abc", "123456789"}, {"def", "first"}});
	// A file read within the resolution of the file times of its last change is read again next
	// time; these are older.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	CResource* pDemo = Load("demo");
	ASSERT_NE(pDemo, nullptr);
	const std::filesystem::path Copies = m_Root / "htdocs/resources/demo";
	const std::string strDef = pDemo->GetClientFiles()[1].m_szHash;
	// The inode tells whether a copy was replaced: a rewrite through a temporary name gives a new
	// inode, while an untouched copy keeps its old one.
	auto Inode = [&](const std::string& strName) {
		struct stat Status = {};
		stat((Copies / strName).c_str(), &Status);
		return Status.st_ino;
	};
	auto CRC = [](const std::string& strContent) {
		CRC32Hash Hash;
		Hash.AddBytes(reinterpret_cast<const unsigned char*>(strContent.data()), strContent.size());
		return Hash.GetHash();
	};
	const ino_t abcBefore = Inode(ABC_HASH), defBefore = Inode(strDef);
	ASSERT_NE(abcBefore, 0u);

	// Written again with as many bytes.
	WriteFile("resources/demo/def", "again");
	m_pManager->RefreshResources(false);
	pDemo = Find("demo");
	ASSERT_NE(pDemo, nullptr);
	// The unchanged file's copy keeps its inode, and its CRC stays right without being read again.
	EXPECT_EQ(Inode(ABC_HASH), abcBefore);
	EXPECT_EQ(pDemo->GetClientFiles()[0].m_uiCRC, CRC("123456789"));
	EXPECT_NE(Inode(strDef), defBefore);
	EXPECT_EQ(ReadFile("htdocs/resources/demo/" + strDef), "again");
	EXPECT_EQ(pDemo->GetClientFiles()[1].m_uiCRC, CRC("again"));

	// A copy that went missing is made again.
	std::filesystem::remove(Copies / ABC_HASH);
	// The copy is made again even though its source did not change.
	m_pManager->RefreshResources(false);
	EXPECT_EQ(ReadFile("htdocs/resources/demo/" + ABC_HASH), "123456789");
}

TEST_F(ResourceMeta, ClientSideClientFilesAreNeitherMeasuredNorCopied)
{
	WriteResource("resources/demo", R"(<file src="abc" type="client" />)", {{"abc", "123456789"}});
	CResource* pDemo = Load("demo", false);
	ASSERT_NE(pDemo, nullptr);
	ASSERT_EQ(pDemo->GetClientFiles().size(), 1u);
	// On the client side the name hash is still filled in, but size and CRC stay zero and nothing
	// is written to htdocs.
	EXPECT_EQ(pDemo->GetClientFiles()[0].m_szHash, ABC_HASH);
	EXPECT_EQ(pDemo->GetClientFiles()[0].m_uiSize, 0u);
	EXPECT_EQ(pDemo->GetClientFiles()[0].m_uiCRC, 0u);
	EXPECT_FALSE(std::filesystem::exists(m_Root / "htdocs"));
}

TEST_F(ResourceMeta, ClientInfoRecordIsByteExact)
{
	WriteResource("resources/demo", R"(<script src="c.lua" type="client" language="lua" />
		<script src="s.lua" type="server" language="lua" />
		<map src="m.xml" type="client" />
		<file src="ABC" type="client" />)",
	              {{"c.lua", "x=1"}, {"s.lua", "server only"}, {"m.xml", "<map/>"}, {"ABC", "123456789"}});
	CResource* pDemo = Load("demo");
	ASSERT_NE(pDemo, nullptr);

	Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	ASSERT_TRUE(pDemo->WriteClientInfo(pStream));

	// Only the client map and the client script go into the record, map first as in
	// GetClientScripts; s.lua is absent.
	std::string strExpected;
	strExpected += std::string("\x04", 1) + "demo";
	strExpected += std::string("\x02\x00\x00\x00", 4);
	strExpected += std::string("\x04\x15", 2) + "/resources/demo/m.xml" + std::string("\x06\x00\x00\x00", 4) + "<map/>";
	strExpected += std::string("\x01\x15", 2) + "/resources/demo/c.lua" + std::string("\x03\x00\x00\x00", 4) + "x=1";
	strExpected += std::string("\x01\x00\x00\x00", 4);
	strExpected += std::string("\x03", 1) + "ABC" + std::string("\x40", 1) + ABC_HASH;
	strExpected += std::string("\x09\x00\x00\x00", 4) + std::string("\x26\x39\xF4\xCB", 4);
	// Writing left the position at the end, so the stream is rewound before it is read back.
	pStream->Seek(0, 0);
	// Detach passes the reference to ReadStream, which releases it.
	EXPECT_EQ(ReadStream(pStream.Detach()), strExpected);
}

TEST_F(ResourceMeta, FileAccessStaysInsideThePackage)
{
	WriteResource("resources/folder", "", {{"data/a.txt", "inside"}});
	WriteFile("resources/archive.tar", MakeTar({{"meta.xml", "<meta/>"}, {"data/b.txt", "packed"}}));
	WriteFile("outside.txt", "server file");
	MakeManager();
	m_pManager->RefreshResources(false);
	CResource* pFolder = Find("folder");
	CResource* pArchive = Find("archive");
	ASSERT_NE(pFolder, nullptr);
	ASSERT_NE(pArchive, nullptr);

	EXPECT_EQ(ReadStream(pFolder->OpenFile("data/a.txt", false)), "inside");
	EXPECT_EQ(ReadStream(pArchive->OpenFile("data/b.txt", false)), "packed");
	// A leading slash on a folder resource reads from the server root, but only for reading.
	EXPECT_EQ(ReadStream(pFolder->OpenFile("/outside.txt", false)), "server file");
	for (CResource* pResource : {pFolder, pArchive})
	{
		SCOPED_TRACE(pResource->GetName());
		// Any ".." segment is rejected, even one that would resolve back inside the resource.
		EXPECT_EQ(pResource->OpenFile("../folder/data/a.txt", false), nullptr);
		EXPECT_EQ(pResource->OpenFile("data/../data/a.txt", false), nullptr);
		EXPECT_EQ(pResource->OpenFile("/resources/../outside.txt", false), nullptr);
		EXPECT_EQ(pResource->OpenFile("/outside.txt", true), nullptr);
		EXPECT_EQ(pResource->CreateFile("/made.txt"), nullptr);
		EXPECT_EQ(pResource->CreateFile("../made.txt"), nullptr);
	}

	// An archive resource has no folder to write into, nor to read beside the archive from.
	EXPECT_EQ(pArchive->OpenFile("outside.txt", false), nullptr);
	EXPECT_EQ(pArchive->OpenFile("data/b.txt", true), nullptr);
	EXPECT_EQ(pArchive->CreateFile("made.txt"), nullptr);
	EXPECT_FALSE(std::filesystem::exists(m_Root / "made.txt"));

	// CreateFile makes the missing saves folder on the way.
	Stream* pWritten = pFolder->CreateFile("saves/new.txt");
	ASSERT_NE(pWritten, nullptr);
	EXPECT_EQ(pWritten->Write("saved", 5), 5u);
	pWritten->Release();
	EXPECT_EQ(ReadFile("resources/folder/saves/new.txt"), "saved");
	// Opening for writing keeps the existing content: writing one byte at the start turns "saved"
	// into "Saved".
	Stream* pUpdated = pFolder->OpenFile("saves/new.txt", true);
	ASSERT_NE(pUpdated, nullptr);
	EXPECT_EQ(pUpdated->Write("S", 1), 1u);
	pUpdated->Release();
	EXPECT_EQ(ReadFile("resources/folder/saves/new.txt"), "Saved");
	// Opening for writing does not create a missing file.
	EXPECT_EQ(pFolder->OpenFile("saves/missing.txt", true), nullptr);
}

TEST_F(ResourceMeta, ResourceWithoutPathsHasNoFiles)
{
	MakeManager();
	// A resource made directly, without a scan, has no paths, so it has no file system, no files
	// and no meta.xml.
	Strong<CResource> pLoose = Strong<CResource>::Adopt(m_pManager->NewResource("loose"));
	EXPECT_FALSE(pLoose->LoadFileSystem());
	EXPECT_EQ(pLoose->OpenFile("meta.xml", false), nullptr);
	EXPECT_FALSE(pLoose->LoadMeta(true));
	EXPECT_THAT(TakeLog(), ElementsAre("ERROR unable to load meta.xml in resource loose!"));
}

} // namespace
