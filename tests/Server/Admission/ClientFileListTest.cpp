/*
 * Tests the client file list. Add reads a server-side file through a mounted path and keeps its
 * MD5 digest under the client's name, and WriteRequest sends those names. Check reads a client's
 * answer, which is a count followed by one 16-byte digest per file in add order, and reports
 * either a wrong count or the index of the first wrong digest. For each test, the fixture builds a
 * throwaway directory holding an empty file and a three-byte file, and mounts it.
 */
#include "../GameClient.h"

#include <Server/Admission/ClientFileList.h>

#include <Engine/MemoryStream.h>
#include <Engine/MountedPath.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

std::vector<uint8_t> Hex(const char* szHex)
{
	std::vector<uint8_t> bytes;
	// Turns each pair of hex digits into one byte; an odd trailing digit is dropped because the
	// loop needs both characters of a pair.
	for (size_t i = 0; szHex[i] != '\0' && szHex[i + 1] != '\0'; i += 2)
		bytes.push_back(uint8_t(std::stoi(std::string(szHex + i, 2), nullptr, 16)));
	return bytes;
}

// MD5 of "" and of "abc".
const char* const EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";
const char* const ABC_MD5 = "900150983cd24fb0d6963f7d28e17f72";

class ClientFileListTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		// Named after the test seed and the process id, so that concurrent runs do not share a
		// directory.
		m_Directory = std::filesystem::path(TEST_BINARY_DIR) /
		              ("client-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
		               std::to_string(getpid()));
		std::filesystem::create_directories(m_Directory / "data");
		std::ofstream(m_Directory / "data" / "empty.dat", std::ios::binary);
		std::ofstream(m_Directory / "data" / "abc.dat", std::ios::binary) << "abc";
		m_pFiles = std::make_unique<CMountedPath>(m_Directory.c_str());
	}
	void TearDown() override
	{
		// The mount is released before its directory is removed.
		m_pFiles.reset();
		std::filesystem::remove_all(m_Directory);
	}

	CClientFileList::eCheckResult Check(const std::vector<uint8_t>& answer, size_t& iFailed)
	{
		std::vector<uint8_t> bytes = answer;
		CMemoryStream stream(bytes.data(), bytes.size(), true, false);
		return m_List.Check(&stream, iFailed);
	}

	std::filesystem::path m_Directory;
	std::unique_ptr<CMountedPath> m_pFiles;
	CClientFileList m_List;
};

} // namespace

TEST_F(ClientFileListTest, DigestsTheServerCopiesAndSkipsWhatCannotBeRead)
{
	// Only files that could be read are listed, in add order. The missing file and the empty
	// server path return false, while an empty client name is accepted.
	EXPECT_TRUE(m_List.Add(m_pFiles.get(), "models/a.dff", "data/abc.dat"));
	EXPECT_FALSE(m_List.Add(m_pFiles.get(), "models/b.dff", "data/missing.dat"));
	EXPECT_FALSE(m_List.Add(m_pFiles.get(), "models/c.dff", ""));
	EXPECT_TRUE(m_List.Add(m_pFiles.get(), "", "data/empty.dat"));

	ASSERT_EQ(m_List.GetFiles().size(), 2u);
	const auto& files = m_List.GetFiles();
	EXPECT_EQ(std::vector<uint8_t>(files[0].m_Digest, files[0].m_Digest + 16), Hex(ABC_MD5));
	EXPECT_EQ(std::vector<uint8_t>(files[1].m_Digest, files[1].m_Digest + 16), Hex(EMPTY_MD5));

	CUnlimitedStream request;
	ASSERT_TRUE(m_List.WriteRequest(&request));
	// A count of 2, then the first name, then a single zero byte for the second, empty name.
	const std::vector<uint8_t> expected = CBytes().U32(2).Str("models/a.dff").U8(0);
	EXPECT_EQ(std::vector<uint8_t>(request.GetBuffer(), request.GetBuffer() + request.GetLength()), expected);
}

TEST_F(ClientFileListTest, DigestOfAFileLongerThanOnePiece)
{
	std::string strContent;
	// 1500 bytes of a repeating 0 to 250 pattern, more than one piece, so the digest is built over
	// several reads.
	for (int i = 0; i < 1500; ++i)
		strContent.push_back(char(i % 251));
	std::ofstream(m_Directory / "data" / "long.dat", std::ios::binary) << strContent;
	ASSERT_TRUE(m_List.Add(m_pFiles.get(), "long", "data/long.dat"));
	EXPECT_EQ(std::vector<uint8_t>(m_List.GetFiles()[0].m_Digest, m_List.GetFiles()[0].m_Digest + 16),
	          Hex("a5fcf6debbdcc01aaa4dc9dfb5c8ae5a"));
}

TEST_F(ClientFileListTest, AnswerMustMatchInCountAndEveryDigest)
{
	ASSERT_TRUE(m_List.Add(m_pFiles.get(), "one", "data/abc.dat"));
	ASSERT_TRUE(m_List.Add(m_pFiles.get(), "two", "data/empty.dat"));
	ASSERT_TRUE(m_List.Add(m_pFiles.get(), "three", "data/abc.dat"));
	const std::vector<uint8_t> abc = Hex(ABC_MD5), empty = Hex(EMPTY_MD5);
	std::vector<uint8_t> wrong = empty;
	// Flips the lowest bit of the last byte, so only the second digest differs from the list.
	wrong[15] ^= 1;

	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Answer;
		CClientFileList::eCheckResult m_eResult;
		size_t m_iFailed;
	};
	const tCase cases[] = {
	    {"match", CBytes().U32(3).Raw(abc).Raw(empty).Raw(abc), CClientFileList::CHECK_PASSED, 0},
	    {"trailing bytes ignored", CBytes().U32(3).Raw(abc).Raw(empty).Raw(abc).U8(1), CClientFileList::CHECK_PASSED,
	     0},
	    {"one too few", CBytes().U32(2).Raw(abc).Raw(empty), CClientFileList::CHECK_WRONG_COUNT, 0},
	    {"one too many", CBytes().U32(4).Raw(abc).Raw(empty).Raw(abc).Raw(abc), CClientFileList::CHECK_WRONG_COUNT, 0},
	    {"no count", {}, CClientFileList::CHECK_WRONG_COUNT, 0},
	    {"second differs", CBytes().U32(3).Raw(abc).Raw(wrong).Raw(abc), CClientFileList::CHECK_WRONG_DIGEST, 1},
	    {"third cut", CBytes().U32(3).Raw(abc).Raw(empty).Raw(abc.data(), 15), CClientFileList::CHECK_WRONG_DIGEST, 2},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		// 99 shows whether Check wrote the index. It is only compared for digest failures, which
		// report the 0-based position of the first mismatch; that is why a third digest cut to 15
		// bytes fails at index 2.
		size_t iFailed = 99;
		EXPECT_EQ(Check(test.m_Answer, iFailed), test.m_eResult);
		if (test.m_eResult == CClientFileList::CHECK_WRONG_DIGEST)
		{
			EXPECT_EQ(iFailed, test.m_iFailed);
		}
	}

	CClientFileList emptyList;
	std::vector<uint8_t> zero = CBytes().U32(0);
	CMemoryStream stream(zero.data(), zero.size(), true, false);
	size_t iFailed = 0;
	// With no files, a count of 0 alone passes.
	EXPECT_EQ(emptyList.Check(&stream, iFailed), CClientFileList::CHECK_PASSED);
}
