/*
 * Tests CTextReader and CTextWriter over in-memory streams. A reader gets its bytes through
 * ReaderOver, which keeps the bytes, a CMemoryStream over them and the reader together so that
 * none outlives the others. Text, Lines and Written turn reader results or stream contents into
 * strings and byte vectors for comparison. The reader tests cover byte-order-mark detection, line
 * and character reading, and byte reads and seeks on the decoded text. The writer tests cover when
 * a mark is written, the other encodings and the Print length cap, and the last test writes a
 * stream with CTextWriter and reads it back with CTextReader.
 */
#include <Engine/MemoryStream.h>
#include <Engine/TextReader.h>
#include <Engine/TextWriter.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{
using Bytes = std::vector<uint8_t>;

// A reader over fixed bytes, kept alive with it.
struct ReaderOver
{
	// Members are built in declaration order, so m_Data already holds its bytes when the stream is
	// made over m_Data.data(), and the stream exists before the reader takes it; reordering the
	// fields would point the stream at bytes not yet moved in.
	explicit ReaderOver(Bytes Data)
	    : m_Data(std::move(Data)),
	      m_pStream(Strong<CMemoryStream>::Adopt(new CMemoryStream(m_Data.data(), m_Data.size(), true, false))),
	      m_Reader(m_pStream)
	{
	}
	Bytes m_Data;
	Strong<CMemoryStream> m_pStream;
	CTextReader m_Reader;
};

std::string Text(CTextReader& Reader)
{
	size_t iLength = 0;
	const char* szText = Reader.LoadText(iLength);
	return szText != nullptr ? std::string(szText, iLength) : std::string("<none>");
}

std::vector<std::string> Lines(CTextReader& Reader, size_t iSize = 1024)
{
	std::vector<std::string> Result;
	std::vector<char> Buffer(iSize);
	size_t iLength;
	// Reads until ReadLine reports no more; each line must come back NUL-terminated, with iLength
	// equal to its strlen.
	while (Reader.ReadLine(Buffer.data(), Buffer.size(), &iLength))
	{
		EXPECT_EQ(iLength, std::strlen(Buffer.data()));
		Result.emplace_back(Buffer.data(), iLength);
	}
	return Result;
}

Bytes Written(CUnlimitedStream* pStream)
{
	// Copies everything written so far, any mark included.
	return Bytes(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength());
}
} // namespace

TEST(TextReader, DetectsByteOrderMarks)
{
	struct tCase
	{
		const char* szName;
		Bytes Data;
		int32_t iEncoding;
		std::string strText;
	};
	// Each case gives raw bytes, the encoding the reader should detect and the decoded UTF-8 text.
	// The big-endian UTF-16 case and both UTF-32 cases are detected yet yield no text. The
	// little-endian UTF-16 case ends in the odd byte 'x', which adds nothing to the expected text.
	const tCase Cases[] = {
	    {"UTF-8 with mark", {0xEF, 0xBB, 0xBF, 'h', 'i', 0xE2, 0x82, 0xAC}, ENCODING_UTF8, "hi\xE2\x82\xAC"},
	    {"UTF-8 without mark", {'h', 'i', 0xE2, 0x82, 0xAC}, ENCODING_UTF8, "hi\xE2\x82\xAC"},
	    {"short text without mark", {'h'}, ENCODING_UTF8, "h"},
	    {"empty", {}, ENCODING_UTF8, ""},
	    {"only a UTF-8 mark", {0xEF, 0xBB, 0xBF}, ENCODING_UTF8, ""},
	    // Decoded into UTF-8, surrogate pairs joined, a lone surrogate replaced.
	    {"UTF-16 little-endian",
	     {0xFF, 0xFE, 'h', 0, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 'x'},
	     ENCODING_UTF16,
	     "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
	    {"UTF-16 big-endian", {0xFE, 0xFF, 0, 'h'}, ENCODING_UTF16, "<none>"},
	    {"UTF-32 big-endian", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'h'}, ENCODING_UTF32, "<none>"},
	    {"UTF-32 little-endian", {0xFF, 0xFE, 0, 0, 'h', 0, 0, 0}, ENCODING_UTF32, "<none>"},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.szName);
		ReaderOver Over(Case.Data);
		EXPECT_EQ(Text(Over.m_Reader), Case.strText);
		EXPECT_EQ(Over.m_Reader.GetEncoding(), Case.iEncoding);
	}
}

TEST(TextReader, DetectsFromCurrentPositionOnlyOnce)
{
	ReaderOver Over({'x', 0xFE, 0xFF, 0, 'a', 0xEF, 0xBB, 0xBF, 'b'});
	// Skipping the 'x' puts detection at the FE FF mark, so the reader sees big-endian UTF-16,
	// which it does not decode; the EF BB BF further on is never examined.
	Over.m_pStream->Seek(1, 0);
	EXPECT_EQ(Text(Over.m_Reader), "<none>");
	// An undecodable text stays so: no second detection further on in the stream.
	EXPECT_EQ(Text(Over.m_Reader), "<none>");
	char Buffer[8];
	// With no decodable text, byte, character and line reads all return nothing.
	EXPECT_EQ(Over.m_Reader.Read(Buffer, sizeof(Buffer)), 0u);
	char32_t cCharacter;
	EXPECT_FALSE(Over.m_Reader.ReadCharacter(cCharacter));
	EXPECT_FALSE(Over.m_Reader.ReadLine(Buffer, sizeof(Buffer), nullptr));
}

TEST(TextReader, ReadsLines)
{
	ReaderOver Over({'a', 'b', '\r', '\n', '\n', 'c', '\r', 'd', '\n', 'l', 'a', 's', 't'});
	// CR LF and LF both end a line, a lone CR stays inside the line, and the unterminated "last"
	// at the end still counts as a line.
	EXPECT_EQ(Lines(Over.m_Reader), (std::vector<std::string>{"ab", "", "c\rd", "last"}));

	ReaderOver Trailing({'o', 'n', 'e', '\n'});
	// A newline at the very end makes no empty extra line.
	EXPECT_EQ(Lines(Trailing.m_Reader), (std::vector<std::string>{"one"}));
}

TEST(TextReader, LongLineComesInPiecesWithinBuffer)
{
	std::string strLine(150, 'x');
	strLine[149] = 'y';
	Bytes Data(strLine.begin(), strLine.end());
	Data.push_back('\r');
	Data.push_back('\n');
	Data.push_back('z');
	ReaderOver Over(Data);
	// A guard byte after the buffer would show a write past it.
	std::vector<char> Buffer(65, '#');
	std::vector<std::string> Pieces;
	size_t iLength;
	// Only 64 bytes are offered, so each piece holds at most 63 characters plus the terminator.
	// The 150 characters come as 63 + 63 + 24 (23 x and the y), the CR LF ends the third piece,
	// and "z" is the fourth.
	while (Over.m_Reader.ReadLine(Buffer.data(), 64, &iLength))
	{
		EXPECT_EQ(Buffer[64], '#');
		Pieces.emplace_back(Buffer.data(), iLength);
	}
	EXPECT_EQ(Pieces,
	          (std::vector<std::string>{std::string(63, 'x'), std::string(63, 'x'), std::string(23, 'x') + "y", "z"}));
}

TEST(TextReader, ReadsCharacters)
{
	ReaderOver Over({'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x80, 0xFF, 'B', 0xE2, 0x41});
	std::vector<char32_t> Characters;
	char32_t cCharacter;
	while (Over.m_Reader.ReadCharacter(cCharacter))
		Characters.push_back(cCharacter);
	// Stray bytes 0x80 and 0xFF are consumed and read as U+FFFD; E2 followed by 'A' fails.
	EXPECT_EQ(Characters, (std::vector<char32_t>{'A', 0xE9, 8364, 0x1F600, 0xFFFD, 0xFFFD, 'B'}));
	// The failed E2 consumed only itself: the 'A' after it is read next, and then the input ends.
	EXPECT_TRUE(Over.m_Reader.ReadCharacter(cCharacter));
	EXPECT_EQ(cCharacter, U'A');
	EXPECT_FALSE(Over.m_Reader.ReadCharacter(cCharacter));

	ReaderOver Cut({0xE2, 0x82});
	// A sequence cut short by the end of input fails rather than giving U+FFFD.
	EXPECT_FALSE(Cut.m_Reader.ReadCharacter(cCharacter));
}

TEST(TextReader, ReadAndSeekOnText)
{
	ReaderOver Over({0xEF, 0xBB, 0xBF, 'h', 'e', 'l', 'l', 'o'});
	// Length and positions count decoded text only: the 3-byte mark is left out, so 8 bytes give
	// 5.
	EXPECT_EQ(Over.m_Reader.GetLength(), 5u);
	char Buffer[8] = {};
	EXPECT_EQ(Over.m_Reader.Read(Buffer, 2), 2u);
	EXPECT_EQ(std::string(Buffer, 2), "he");
	// Offset -1 from the end of the 5-byte text puts the position at 4, leaving one byte to read.
	EXPECT_TRUE(Over.m_Reader.Seek(-1, 2));
	EXPECT_EQ(Over.m_Reader.Tell(), 4u);
	EXPECT_EQ(Over.m_Reader.Read(Buffer, 8), 1u);
	// At the end of the text, moving one further fails, and so does moving before the start.
	EXPECT_FALSE(Over.m_Reader.Seek(1, 1));
	EXPECT_FALSE(Over.m_Reader.Seek(-1, 0));
	EXPECT_TRUE(Over.m_Reader.Seek(1, 0));
	EXPECT_EQ(Over.m_Reader.Read(Buffer, 8), 4u);
}

TEST(TextWriter, MarkOnlyAtStartOfStream)
{
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CTextWriter Writer(pStream);
	EXPECT_TRUE(Writer.Write("ab", 2));
	EXPECT_TRUE(Writer.Print("%d-%s\r\n", 7, "x"));
	EXPECT_TRUE(Writer.WriteCharacter(8364));
	// Values past 0x10FFFF are refused and write nothing, as the expected bytes show.
	EXPECT_FALSE(Writer.WriteCharacter(0x110000));
	EXPECT_EQ(Written(pStream), (Bytes{0xEF, 0xBB, 0xBF, 'a', 'b', '7', '-', 'x', '\r', '\n', 0xE2, 0x82, 0xAC}));

	// Appending to a stream that already has text adds no second mark.
	auto pAppended = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	pAppended->Write("old", 3);
	EXPECT_TRUE(CTextWriter(pAppended).Write("new", 3));
	EXPECT_EQ(Written(pAppended), (Bytes{'o', 'l', 'd', 'n', 'e', 'w'}));
}

TEST(TextWriter, OtherEncodingsWriteOnlyTheirMark)
{
	struct tCase
	{
		eEncoding Encoding;
		bool bBigEndian;
		Bytes Mark;
	};
	const tCase Cases[] = {
	    {ENCODING_UTF16, false, {0xFF, 0xFE}},
	    {ENCODING_UTF16, true, {0xFE, 0xFF}},
	    {ENCODING_UTF32, false, {0xFF, 0xFE, 0x00, 0x00}},
	    {ENCODING_UTF32, true, {0x00, 0x00, 0xFE, 0xFF}},
	};
	for (const tCase& Case : Cases)
	{
		auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
		// With UTF-16 or UTF-32 the writer puts only the mark for the chosen byte order, and Write
		// of the text returns false.
		EXPECT_FALSE(CTextWriter(pStream, Case.Encoding, Case.bBigEndian).Write("ab", 2));
		EXPECT_EQ(Written(pStream), Case.Mark);
	}
}

TEST(TextWriter, PrintCutsAt4095Bytes)
{
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	std::string strLong(5000, 'x');
	// After 5000 characters go in, the stream holds the 3-byte mark and 4095 of them.
	EXPECT_TRUE(CTextWriter(pStream).Print("%s", strLong.c_str()));
	EXPECT_EQ(pStream->GetLength(), 3u + 4095u);
}

TEST(TextReaderWriter, WrittenTextReadsBackTheSame)
{
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CTextWriter Writer(pStream);
	Writer.Print("first\r\nsecond\n");
	// Rewinding lets the reader see the writer's mark, so it detects UTF-8 and returns the two
	// lines without the mark.
	pStream->Seek(0, 0);
	CTextReader Reader(pStream);
	EXPECT_EQ(Lines(Reader), (std::vector<std::string>{"first", "second"}));
}
