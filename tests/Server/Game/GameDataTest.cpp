/*
 * Checks the game data that MountGameData puts into a CFileSystem in two ways. Each member read
 * back through the file system must equal its file in the source tree, and the embedded
 * g_rgGameDataArchive bytes are walked directly as ustar headers to check their fields, the member
 * order and where the archive ends. The last test feeds every enum header through CDefineHandlers
 * and requires that nothing is logged.
 */
#include "../../Engine/LogCapture.h"

#include <Server/Game/GameData.h>

#include <Engine/DefineHandlers.h>
#include <Engine/FileSystem.h>
#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

// Appends 4096-byte chunks until Read returns 0, so the whole stream ends up in one string; a
// stream that stops early just gives a shorter string, which then fails the comparison.
std::string ReadAll(Stream* pStream)
{
	std::string strData;
	char Buffer[4096];
	size_t iRead;
	while ((iRead = pStream->Read(Buffer, sizeof(Buffer))) > 0)
		strData.append(Buffer, iRead);
	return strData;
}

std::string ReadSourceFile(const std::string& strPath)
{
	// Source paths are taken from the directory above TEST_SOURCE_DIR; a file that cannot be
	// opened yields an empty string rather than an error.
	std::ifstream File(std::string(TEST_SOURCE_DIR) + "/../" + strPath, std::ios::binary);
	std::ostringstream Contents;
	Contents << File.rdbuf();
	return Contents.str();
}

} // namespace

TEST(GameDataTest, MembersAppearUnderTheRootWithTheirCommittedBytes)
{
	CFileSystem FileSystem;
	ASSERT_TRUE(MountGameData(&FileSystem));
	// Archive names are rooted at "/" and differ from the source paths: headers keep their
	// RovikInterface directory, while colour files sit at the root but come from gamedata/.
	const std::vector<std::pair<std::string, std::string>> Members = {
	    {"/RovikInterface/RovikIIIEnums.h", "RovikInterface/RovikIIIEnums.h"},
	    {"/RovikInterface/RovikDuskportEnums.h", "RovikInterface/RovikDuskportEnums.h"},
	    {"/RovikInterface/RovikTamsorEnums.h", "RovikInterface/RovikTamsorEnums.h"},
	    {"/RovikInterface/RovikIVEnums.h", "RovikInterface/RovikIVEnums.h"},
	    {"/vehiclecolours.conf", "gamedata/vehiclecolours.conf"},
	    {"/vehiclecolours_duskport.conf", "gamedata/vehiclecolours_duskport.conf"},
	    {"/vehiclecolours_tamsor.conf", "gamedata/vehiclecolours_tamsor.conf"},
	    {"/vehiclecolours_iv.conf", "gamedata/vehiclecolours_iv.conf"},
	};
	for (const auto& [strMember, strSource] : Members)
	{
		Strong<Stream> pStream = Strong<Stream>::Adopt(FileSystem.Open(strMember.c_str(), false));
		ASSERT_NE(pStream, nullptr) << strMember;
		std::string strExpected = ReadSourceFile(strSource);
		// Without this, a missing source file and an empty member would compare equal as two empty
		// strings.
		ASSERT_FALSE(strExpected.empty()) << strSource;
		EXPECT_EQ(ReadAll(pStream), strExpected) << strMember;
	}
	// The archive is read-only and case-sensitive.
	EXPECT_EQ(FileSystem.Open("/VehicleColours.conf", false), nullptr);
	EXPECT_EQ(FileSystem.Create("/new.conf"), nullptr);
}

TEST(GameDataTest, ArchiveIsPlainUstarWithFixedOwnerAndTime)
{
	// Two 512-byte zero blocks close any ustar archive, so 1024 bytes is the least possible size,
	// and every record fills whole 512-byte blocks.
	ASSERT_GE(g_uiGameDataArchiveSize, 1024u);
	EXPECT_EQ(g_uiGameDataArchiveSize % 512, 0u);
	// First header: ustar magic, owner 0 and modification time 0, so the bytes do not depend on
	// who built the program or when.
	const char* pHeader = reinterpret_cast<const char*>(g_rgGameDataArchive);
	// Fixed ustar header offsets: magic at 257, uid at 108 and mtime at 136 as octal text (hence
	// base 8), type flag at 156.
	EXPECT_EQ(std::string(pHeader + 257, 5), "ustar");
	EXPECT_EQ(strtol(pHeader + 108, nullptr, 8), 0); // uid
	EXPECT_EQ(strtol(pHeader + 136, nullptr, 8), 0); // mtime
	EXPECT_EQ(pHeader[156], '0');                    // a regular file, no extended header first
}

TEST(GameDataTest, NineMembersInTheirOrderAndNothingAfterTheTwoZeroBlocks)
{
	// Walk the ustar headers: names in archive order, the spare colour file a copy of the Tamsor
	// one, and the archive ends right after the two zero blocks that close it.
	const std::vector<std::string> Expected = {
	    "RovikInterface/RovikIIIEnums.h",      "RovikInterface/RovikIVEnums.h", "RovikInterface/RovikTamsorEnums.h",
	    "RovikInterface/RovikDuskportEnums.h", "vehiclecolours.conf",           "vehiclecolours_iv.conf",
	    "vehiclecolours_tamsor.conf",          "vehiclecolours_spare.conf",     "vehiclecolours_duskport.conf"};
	const char* pArchive = reinterpret_cast<const char*>(g_rgGameDataArchive);
	std::vector<std::string> Names;
	std::string strTamsor, strSpare;
	size_t uiOffset = 0;
	// Stops at the first header whose name starts with a zero byte, which is where the closing
	// blocks begin, or when less than one block remains.
	while (uiOffset + 512 <= g_uiGameDataArchiveSize && pArchive[uiOffset] != '\0')
	{
		std::string strName(pArchive + uiOffset, strnlen(pArchive + uiOffset, 100));
		// The 12-byte octal size field is copied into its own string so strtoul cannot read past
		// it into the next field.
		size_t uiSize = strtoul(std::string(pArchive + uiOffset + 124, 12).c_str(), nullptr, 8);
		std::string strData(pArchive + uiOffset + 512, uiSize);
		if (strName == "vehiclecolours_tamsor.conf")
			strTamsor = strData;
		if (strName == "vehiclecolours_spare.conf")
			strSpare = strData;
		Names.push_back(strName);
		// Data is padded to whole blocks: a 700-byte member gives (700 + 511) / 512 * 512 = 1024,
		// so the next header is 512 + 1024 bytes on.
		uiOffset += 512 + (uiSize + 511) / 512 * 512;
	}
	EXPECT_EQ(Names, Expected);
	EXPECT_FALSE(strTamsor.empty());
	EXPECT_EQ(strSpare, strTamsor);
	// Exactly the two closing zero blocks follow the last member's data, and nothing comes after
	// them.
	EXPECT_EQ(g_uiGameDataArchiveSize, uiOffset + 1024);
}

TEST(GameDataTest, EveryEnumHeaderParses)
{
	CFileSystem FileSystem;
	ASSERT_TRUE(MountGameData(&FileSystem));
	// Indexed in the order of rgszHeaders, so index 1 is Duskport and index 2 is Tamsor in the
	// final comparison.
	size_t rgCounts[4] = {};
	const char* rgszHeaders[] = {"RovikIIIEnums.h", "RovikDuskportEnums.h", "RovikTamsorEnums.h", "RovikIVEnums.h"};
	for (size_t i = 0; i < 4; i++)
	{
		std::string strPath = std::string("/RovikInterface/") + rgszHeaders[i];
		Strong<Stream> pStream = Strong<Stream>::Adopt(FileSystem.Open(strPath.c_str(), false));
		ASSERT_NE(pStream, nullptr);
		CDefineHandlers Defines;
		// Collects whatever is logged while Process runs; an empty Take means the header parsed
		// without a single message.
		Testing::CLogCapture Capture;
		Defines.Process(pStream, rgszHeaders[i]);
		EXPECT_EQ(Capture.Take(), "") << rgszHeaders[i];
		rgCounts[i] = Defines.GetCount();
		EXPECT_GT(rgCounts[i], 500u) << rgszHeaders[i];
	}
	// The Tamsor header has far fewer constants than the Duskport one.
	EXPECT_LT(rgCounts[2], rgCounts[1]);
}
