/*
 * Exercises the engine's stream types: memory streams over caller memory or an owned buffer, the
 * growable CUnlimitedStream, CStreamRangeStream windows on a parent, the file-backed
 * CStandardStream, and CTextReader's size limit. Each stream is reference counted. Make adopts the
 * reference that new created, so the Strong pointer releases it, and ReadAll drains a stream from
 * its current position. As the tests use them, Seek origins are 0 for the start, 1 for the current
 * position and 2 for the end. File tests work under the temp directory, with the process id in
 * each name, and remove what they create.
 */
#include <Engine/MemoryStream.h>
#include <Engine/StandardStream.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/TextReader.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Talvex3D;

namespace
{
// Adopt takes over the reference that new created without adding another, so the Strong pointer's
// release frees the object.
template <typename T> Strong<T> Make(T* pObject)
{
	return Strong<T>::Adopt(pObject);
}

std::string ReadAll(Stream* pStream)
{
	std::string strResult;
	char Buffer[64];
	size_t iRead;
	// Reads 64 bytes at a time until a read returns 0; a stream that returned 0 before its end
	// would be cut short here.
	while ((iRead = pStream->Read(Buffer, sizeof(Buffer))) != 0)
		strResult.append(Buffer, iRead);
	return strResult;
}
} // namespace

TEST(MemoryStream, ReadsWithinItsWindowOnly)
{
	// The two 'X' bytes lie outside the 6-byte window and must never be read.
	char Memory[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'X', 'X'};
	// Sets a window of 6 bytes that is readable and not writable.
	auto pStream = Make(new CMemoryStream(Memory, 6, true, false));
	char Buffer[16] = {};
	EXPECT_EQ(pStream->Read(Buffer, 4), 4u);
	EXPECT_EQ(pStream->Read(Buffer + 4, 16), 2u); // short read at the end
	EXPECT_STREQ(Buffer, "abcdef");
	EXPECT_EQ(pStream->Read(Buffer, 1), 0u); // exactly at the end
	EXPECT_TRUE(pStream->Seek(4, 1));
	EXPECT_EQ(pStream->Tell(), 10u); // not clamped
	EXPECT_EQ(pStream->Read(Buffer, 1), 0u);
	EXPECT_TRUE(pStream->Seek(-1, 0)); // wraps far past the end: reads nothing
	EXPECT_EQ(pStream->Read(Buffer, 1), 0u);
	// Two bytes back from the end of 6 is position 4, which leaves "ef" to read.
	EXPECT_TRUE(pStream->Seek(-2, 2));
	EXPECT_EQ(pStream->Read(Buffer, 8), 2u);
	// Origin 3 is none of 0 to 2, so the seek is refused.
	EXPECT_FALSE(pStream->Seek(0, 3));
	EXPECT_EQ(pStream->GetLength(), 6u);
	EXPECT_EQ(pStream->Write("z", 1), 0u); // read-only
}

TEST(MemoryStream, WritesWholeOrNothing)
{
	char Memory[6] = {};
	auto pStream = Make(new CMemoryStream(Memory, 4, false, true));
	EXPECT_EQ(pStream->Write("abc", 3), 3u);
	EXPECT_EQ(pStream->Write("de", 2), 0u); // would pass the end: nothing written
	EXPECT_EQ(pStream->Tell(), 3u);
	// An empty write returns 0 and leaves the position at 3.
	EXPECT_EQ(pStream->Write("", 0), 0u);
	EXPECT_EQ(pStream->Tell(), 3u);
	EXPECT_EQ(pStream->Write("d", 1), 1u);
	// Bytes 4 and 5 lie outside the window and keep their zeros.
	EXPECT_EQ(std::string(Memory, 6), std::string("abcd\0\0", 6));
	char Buffer[1];
	EXPECT_EQ(pStream->Read(Buffer, 1), 0u); // write-only

	// A position near the top of the address space must not wrap the bound check.
	EXPECT_TRUE(pStream->Seek(-1, 0));
	// Adding 2 to the largest position would wrap to 1 in unsigned arithmetic. The write must
	// still be refused, with the memory unchanged.
	EXPECT_EQ(pStream->Write("xy", 2), 0u);
	EXPECT_EQ(std::string(Memory, 6), std::string("abcd\0\0", 6));
}

TEST(MemoryStream, OwnedAndCopiedFromStream)
{
	// Creates an owned 5-byte buffer that is both readable and writable.
	auto pOwned = Make(new CMemoryStream(5, true, true));
	EXPECT_EQ(pOwned->Write("hello", 5), 5u);
	pOwned->Seek(1, 0);
	// FromStream copies from the source's current position, 1, to its end, which gives 4 bytes.
	auto pCopy = Make(CMemoryStream::FromStream(pOwned));
	ASSERT_NE(pCopy.Get(), nullptr);
	EXPECT_EQ(pCopy->GetLength(), 4u);
	EXPECT_EQ(ReadAll(pCopy), "ello");
}

TEST(UnlimitedStream, GrowsByDoublingFromInlineBuffer)
{
	// Taking i*7 as a byte makes neighbouring bytes differ, so memcmp catches any bytes shifted
	// when the data leaves the inline buffer.
	std::vector<uint8_t> Bytes(5000);
	for (size_t i = 0; i < Bytes.size(); i++)
		Bytes[i] = static_cast<uint8_t>(i * 7);

	auto pStream = Make(new CUnlimitedStream);
	EXPECT_EQ(pStream->GetCapacity(), 256u);
	EXPECT_EQ(pStream->Write(Bytes.data(), 256), 256u);
	EXPECT_EQ(pStream->GetCapacity(), 256u); // still inline
	// The total of 300 exceeds 256, so the capacity doubles once, to 512.
	EXPECT_EQ(pStream->Write(Bytes.data() + 256, 44), 44u);
	EXPECT_EQ(pStream->GetCapacity(), 512u);
	EXPECT_EQ(pStream->GetLength(), 300u);
	EXPECT_EQ(0, std::memcmp(pStream->GetBuffer(), Bytes.data(), 300)); // moved whole

	auto pFresh = Make(new CUnlimitedStream);
	EXPECT_EQ(pFresh->Write(Bytes.data(), 300), 300u);
	EXPECT_EQ(pFresh->GetCapacity(), 512u);
	// The data now ends at 5300, so doubling from 512 goes through 1024, 2048 and 4096 to 8192.
	EXPECT_EQ(pFresh->Write(Bytes.data(), 5000), 5000u);
	EXPECT_EQ(pFresh->GetCapacity(), 8192u);

	auto pAt256 = Make(new CUnlimitedStream);
	// Seeking lengthens the stream to 256, which still fits inline; the byte written at 256 needs
	// 257 bytes and doubles the capacity to 512.
	EXPECT_TRUE(pAt256->Seek(256, 0));
	EXPECT_EQ(pAt256->Write("x", 1), 1u);
	EXPECT_EQ(pAt256->GetCapacity(), 512u);
	EXPECT_EQ(pAt256->GetLength(), 257u);
}

TEST(UnlimitedStream, SeekPastEndLengthensWithZeros)
{
	auto pStream = Make(new CUnlimitedStream);
	EXPECT_EQ(pStream->Write("", 0), 0u);
	EXPECT_EQ(pStream->GetLength(), 0u);
	// Seeking past the end lengthens the stream and fills the gap with zeros.
	EXPECT_TRUE(pStream->Seek(10, 0));
	EXPECT_EQ(pStream->GetLength(), 10u);
	EXPECT_TRUE(pStream->Seek(0, 0));
	EXPECT_EQ(ReadAll(pStream), std::string(10, '\0'));

	// 10 + 1000 gives 1010 bytes, and the capacity doubles from 256 through 512 to 1024.
	EXPECT_TRUE(pStream->Seek(1000, 2));
	EXPECT_EQ(pStream->GetLength(), 1010u);
	EXPECT_EQ(pStream->GetCapacity(), 1024u);
	char Buffer[4];
	// The position equals the length, so there is nothing to read.
	EXPECT_EQ(pStream->Read(Buffer, 4), 0u);

	// A seek before the start would need an impossible buffer: refused, nothing changes.
	EXPECT_FALSE(pStream->Seek(-2000, 1));
	EXPECT_EQ(pStream->Tell(), 1010u);
	EXPECT_EQ(pStream->GetLength(), 1010u);
}

TEST(UnlimitedStream, WriteToSendsOnlyWrittenBytes)
{
	auto pStream = Make(new CUnlimitedStream);
	pStream->Write("abcdef", 6);
	auto pTarget = Make(new CUnlimitedStream);
	// WriteTo copies from the start of the written bytes, ignoring the position of 6, and caps the
	// count at the length. 4 sends "abcd", 100 sends all 6, and the target appends both.
	EXPECT_EQ(pStream->WriteTo(pTarget, 4), 4u);
	EXPECT_EQ(pStream->WriteTo(pTarget, 100), 6u);
	pTarget->Seek(0, 0);
	EXPECT_EQ(ReadAll(pTarget), "abcdabcdef");
}

TEST(StreamRangeStream, WindowOnParent)
{
	auto pParent = Make(new CUnlimitedStream);
	pParent->Write("0123456789abcdefghij", 20);
	// Covers parent bytes 5 to 14. The range takes its own reference to the parent, hence the
	// count of 2.
	auto pRange = Make(new CStreamRangeStream(pParent, 5, 10));
	EXPECT_EQ(pParent->GetRefCount(), 2);
	EXPECT_EQ(pRange->GetLength(), 10u);
	EXPECT_EQ(ReadAll(pRange), "56789abcde");

	EXPECT_TRUE(pRange->Seek(8, 0));
	EXPECT_EQ(pRange->Write("WXYZ", 4), 0u); // passes the window: nothing reaches the parent
	// Window positions 8 and 9 map to parent bytes 13 and 14, replacing "de".
	EXPECT_EQ(pRange->Write("WX", 2), 2u);
	pParent->Seek(0, 0);
	EXPECT_EQ(ReadAll(pParent), "0123456789abcWXfghij");

	// Detach gives up the Strong pointer's reference, so this Release frees the range and, with
	// it, the range's hold on the parent.
	pRange.Detach()->Release();
	EXPECT_EQ(pParent->GetRefCount(), 1);
}

TEST(StandardStream, FileRoundTripAndLength)
{
	std::filesystem::path Path = std::filesystem::temp_directory_path() / ("stream-test-" + std::to_string(getpid()));
	// A path under a missing directory gives nullptr; nothing is created.
	EXPECT_EQ(CStandardStream::Open((Path / "missing" / "file").c_str(), "rb"), nullptr);
	{
		// "w+b" creates or truncates the file for both reading and writing.
		auto pStream = Make(CStandardStream::Open(Path.c_str(), "w+b"));
		ASSERT_NE(pStream.Get(), nullptr);
		EXPECT_EQ(pStream->Write("hello world", 11), 11u);
		EXPECT_EQ(pStream->GetLength(), 11u);
		EXPECT_EQ(pStream->Tell(), 11u); // the default length puts the position back
		EXPECT_TRUE(pStream->Seek(6, 0));
		char Buffer[5];
		EXPECT_EQ(pStream->Read(Buffer, 5), 5u);
		EXPECT_EQ(std::string(Buffer, 5), "world");
		EXPECT_FALSE(pStream->SetModifiedTime(0));
		EXPECT_TRUE(pStream->Seek(0, 0));
		EXPECT_EQ(pStream->Read(Buffer, 2), 2u);
		// C stdio leaves a write straight after a read on an update stream undefined unless a
		// positioning call comes between them. The content read back later shows that "XY" landed
		// at position 2.
		EXPECT_EQ(pStream->Write("XY", 2), 2u); // a write right after a read lands at the position
	}
	auto pStream = Make(CStandardStream::Open(Path.c_str(), "rb"));
	ASSERT_NE(pStream.Get(), nullptr);
	EXPECT_EQ(ReadAll(pStream), "heXYo world");
	std::filesystem::remove(Path);
}

TEST(StandardStream, OnlyRegularFilesOpen)
{
	std::filesystem::path Directory =
	    std::filesystem::temp_directory_path() / ("stream-kinds-" + std::to_string(getpid()));
	std::filesystem::create_directories(Directory);
	std::filesystem::path Fifo = Directory / "fifo";
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
	// A FIFO without a writer would block the open, a device never ends, a directory has no
	// length: each is refused at once, whatever the mode.
	auto Start = std::chrono::steady_clock::now();
	for (const std::filesystem::path& Path : {Directory, Fifo, std::filesystem::path("/dev/zero")})
	{
		for (const char* szMode : {"rb", "r+b"})
			EXPECT_EQ(CStandardStream::Open(Path.c_str(), szMode), nullptr) << Path << " " << szMode;
	}
	// A creating mode is refused too, and is_fifo afterwards shows the FIFO was neither replaced
	// nor turned into a regular file.
	EXPECT_EQ(CStandardStream::Open(Fifo.c_str(), "wb+"), nullptr);
	// Finishing within a second shows that no open waited for a writer on the FIFO.
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1));
	EXPECT_TRUE(std::filesystem::is_fifo(Fifo));

	// A regular file in the same directory still opens, so the refusals depend on the kind of file
	// and not on its place.
	auto pFile = Make(CStandardStream::Open((Directory / "plain").c_str(), "wb+"));
	ASSERT_NE(pFile.Get(), nullptr);
	EXPECT_EQ(pFile->Write("ok", 2), 2u);
	std::filesystem::remove_all(Directory);
}

TEST(TextReader, RefusesTextsLargerThanTheLimit)
{
	std::filesystem::path Path = std::filesystem::temp_directory_path() / ("text-limit-" + std::to_string(getpid()));
	{
		std::ofstream File(Path, std::ios::binary);
		File << "<a/>";
	}
	// Sparse: no disk is used for the size.
	std::filesystem::resize_file(Path, CTextReader::MaxSize + 1);
	auto pStream = Make(CStandardStream::Open(Path.c_str(), "rb"));
	ASSERT_NE(pStream.Get(), nullptr);
	CTextReader Reader(pStream);
	size_t iLength = 0;
	// One byte over MaxSize gives nullptr instead of a buffer.
	EXPECT_EQ(Reader.LoadText(iLength), nullptr);

	// Truncates the file back to its 4 bytes of "<a/>".
	std::filesystem::resize_file(Path, 4);
	auto pSmall = Make(CStandardStream::Open(Path.c_str(), "rb"));
	CTextReader Small(pSmall);
	ASSERT_NE(Small.LoadText(iLength), nullptr);
	// iLength reports the 4 bytes that were loaded.
	EXPECT_EQ(iLength, 4u);
	std::filesystem::remove(Path);
}
