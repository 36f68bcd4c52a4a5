/*
 * Tests CBinaryWriter and CBinaryReader: little-endian fixed-width numbers, arrays without a count
 * prefix, 7-bit encoded integers, length-prefixed strings, and failure on full or short streams.
 * WriterFixture writes into a growable CUnlimitedStream and reads back its buffer up to GetLength.
 * ReaderOver keeps its own copy of the input bytes and builds a CMemoryStream over that copy. The
 * g_Varints table drives both directions, so each case is written, sized and read back against the
 * same bytes.
 */
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Memory.h>
#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{
using Bytes = std::vector<uint8_t>;

// A writer on a fresh growable stream; Written() gives what reached it.
class WriterFixture : public testing::Test
{
  protected:
	Bytes Written() const
	{
		return Bytes(m_pStream->GetBuffer(), m_pStream->GetBuffer() + m_pStream->GetLength());
	}

	// Declared before m_Writer so the stream exists when the writer is built from it.
	Strong<CUnlimitedStream> m_pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CBinaryWriter m_Writer{m_pStream};
};

// A reader over fixed bytes that cannot reach past them.
struct ReaderOver
{
	// m_Data is declared first, so the copy exists before the stream is given its data() pointer;
	// reordering the members would hand the stream a pointer into an empty vector.
	explicit ReaderOver(const Bytes& Data)
	    : m_Data(Data),
	      m_pStream(Strong<CMemoryStream>::Adopt(new CMemoryStream(m_Data.data(), m_Data.size(), true, false))),
	      m_Reader(m_pStream)
	{
	}
	Bytes m_Data;
	Strong<CMemoryStream> m_pStream;
	CBinaryReader m_Reader;
};

// One 7-bit encoding case: the value and the bytes it must produce.
struct tVarint
{
	int iValue;
	Bytes Encoded;
};

// From the encoding's definition: low 7 bits first, bit 7 set on every byte but the last.
const tVarint g_Varints[] = {
    {0, {0x00}},
    {1, {0x01}},
    {127, {0x7F}},
    {128, {0x80, 0x01}},
    {300, {0xAC, 0x02}},
    {16383, {0xFF, 0x7F}},
    {16384, {0x80, 0x80, 0x01}},
    {INT_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {INT_MIN, {0x80, 0x80, 0x80, 0x80, 0x08}},
};
} // namespace

TEST_F(WriterFixture, IntegersAreLittleEndianFixedWidth)
{
	EXPECT_TRUE(m_Writer.WriteBoolean(true));
	EXPECT_TRUE(m_Writer.WriteBoolean(false));
	EXPECT_TRUE(m_Writer.WriteInt8(-2));
	EXPECT_TRUE(m_Writer.WriteUInt8(0xAB));
	EXPECT_TRUE(m_Writer.WriteInt16(-2));
	EXPECT_TRUE(m_Writer.WriteUInt16(0x1234));
	EXPECT_TRUE(m_Writer.WriteInt32(0x12345678));
	EXPECT_TRUE(m_Writer.WriteUInt32(0xDEADBEEF));
	EXPECT_TRUE(m_Writer.WriteInt64(-2));
	EXPECT_TRUE(m_Writer.WriteUInt64(0x0102030405060708ull));
	EXPECT_TRUE(m_Writer.WriteSingle(1.0f));
	EXPECT_TRUE(m_Writer.WriteDouble(-2.5));
	EXPECT_EQ(Written(),
	          (Bytes{0x01, 0x00, 0xFE, 0xAB, 0xFE, 0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD,
	                 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
	                 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}));
}

// The count argument is the number of elements and only element bytes are written. Each 3D vector
// is three floats, so 1.0, 2.0, 0.0 gives 00 00 80 3F, 00 00 00 40 and zeros.
TEST_F(WriterFixture, ArraysAndVectorsHaveNoCountPrefix)
{
	const uint16_t Shorts[] = {1, 0x0203};
	const float Floats[] = {0.0f, -1.0f};
	struct tVector
	{
		float x, y, z;
	};
	const tVector Vectors[] = {{1.0f, 2.0f, 0.0f}};
	EXPECT_TRUE(m_Writer.WriteUInt16(Shorts, 2));
	EXPECT_TRUE(m_Writer.WriteSingle(Floats, 2));
	EXPECT_TRUE(m_Writer.WriteVector3D(Vectors, 1));
	EXPECT_EQ(Written(), (Bytes{0x01, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF,
	                            0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00}));
}

// For each case the written bytes, the predicted size and the read-back value must agree. iRead
// starts at 12345 so an untouched output cannot pass.
TEST(BinaryWriter, SevenBitCountsMatchTable)
{
	for (const tVarint& Case : g_Varints)
	{
		SCOPED_TRACE(Case.iValue);
		auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
		EXPECT_TRUE(CBinaryWriter(pStream).Write7BitEncodedInt(Case.iValue));
		EXPECT_EQ(Bytes(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength()), Case.Encoded);
		EXPECT_EQ(CBinaryWriter::Get7BitEncodedIntSize(Case.iValue), Case.Encoded.size());

		ReaderOver Over(Case.Encoded);
		int iRead = 12345;
		EXPECT_TRUE(Over.m_Reader.Read7BitEncodedInt(&iRead));
		EXPECT_EQ(iRead, Case.iValue);
	}
}

// The prefix counts bytes, not characters: "h\xC3\xA9" is 3 bytes. Null and "" both write a lone
// zero count, and a length argument cuts the text. GetStringSize is prefix size plus length: 3
// gives 1+3, 200 gives 2+200.
TEST_F(WriterFixture, StringsAreCountThenUTF8WithoutNul)
{
	EXPECT_TRUE(m_Writer.WriteString("h\xC3\xA9"));
	EXPECT_TRUE(m_Writer.WriteString(nullptr));
	EXPECT_TRUE(m_Writer.WriteString(""));
	EXPECT_TRUE(m_Writer.WriteString("abcdef", 2));
	EXPECT_EQ(Written(), (Bytes{0x03, 'h', 0xC3, 0xA9, 0x00, 0x00, 0x02, 'a', 'b'}));
	EXPECT_EQ(CBinaryWriter::GetStringSize(3), 4u);
	EXPECT_EQ(CBinaryWriter::GetStringSize(200), 202u);

	std::string strLong(200, 'x');
	// Rewinds and overwrites from the start. 200 encodes as 0xC8 0x01, since 200 mod 128 is 72, 72
	// with bit 7 set is 0xC8, and 200 >> 7 is 1.
	m_pStream->Seek(0, 0);
	EXPECT_TRUE(m_Writer.WriteString(strLong.c_str()));
	EXPECT_EQ(Written()[0], 0xC8);
	EXPECT_EQ(Written()[1], 0x01);
}

// In 3 bytes the first 2-byte write fits. The second has 1 byte left and fails, and "ab" needs 3
// and fails. A length above INT_MAX is refused before anything reaches the growable stream, so it
// stays empty.
TEST_F(WriterFixture, FailedWriteIsReported)
{
	uint8_t Memory[3];
	auto pSmall = Strong<CMemoryStream>::Adopt(new CMemoryStream(Memory, sizeof(Memory), false, true));
	CBinaryWriter Writer(pSmall);
	EXPECT_TRUE(Writer.WriteUInt16(1));
	EXPECT_FALSE(Writer.WriteUInt16(2));
	EXPECT_FALSE(Writer.WriteString("ab"));
	EXPECT_FALSE(m_Writer.WriteString("x", size_t(INT_MAX) + 1));
	EXPECT_TRUE(Written().empty());
}

// The 26 bytes are read in order: 1 bool, 2+4+8+4 numbers, a 3-byte string, 4 bytes of shorts.
// ReadString returns a nul-ended buffer freed with _GFree and reports its length. With every byte
// used, one more ReadUInt8 fails.
TEST(BinaryReader, ReadsFixture)
{
	ReaderOver Over({0x05, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
	                 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x02, 'o',  'k',  0x01, 0x00, 0x02, 0x00});
	CBinaryReader& Reader = Over.m_Reader;
	bool bValue = false;
	int16_t iShort;
	uint32_t iWord;
	int64_t iLong;
	float fSingle;
	uint16_t Shorts[2];
	EXPECT_TRUE(Reader.ReadBoolean(bValue));
	EXPECT_TRUE(bValue);
	EXPECT_TRUE(Reader.ReadInt16(&iShort));
	EXPECT_EQ(iShort, -2);
	EXPECT_TRUE(Reader.ReadUInt32(&iWord));
	EXPECT_EQ(iWord, 0x12345678u);
	EXPECT_TRUE(Reader.ReadInt64(&iLong));
	EXPECT_EQ(iLong, -2);
	EXPECT_TRUE(Reader.ReadSingle(&fSingle));
	EXPECT_EQ(fSingle, 1.0f);
	size_t iLength = 0;
	char* szText = Reader.ReadString(&iLength);
	ASSERT_NE(szText, nullptr);
	EXPECT_STREQ(szText, "ok");
	EXPECT_EQ(iLength, 2u);
	_GFree(szText);
	EXPECT_TRUE(Reader.ReadUInt16(Shorts, 2));
	EXPECT_EQ(Shorts[0], 1);
	EXPECT_EQ(Shorts[1], 2);
	uint8_t iByte;
	EXPECT_FALSE(Reader.ReadUInt8(&iByte));
}

// Every case must give nullptr. 0x81 0x80 0x04 decodes to 1 + (4 << 14) = 65537 with a single text
// byte behind it. A sixth continuation byte is beyond the five an int can use, and 0xFF 0xFF 0xFF
// 0xFF 0x0F decodes to -1.
TEST(BinaryReader, ShortAndHostileInputFailsCleanly)
{
	struct tCase
	{
		const char* szName;
		Bytes Data;
	};
	const tCase Strings[] = {
	    {"empty stream", {}},
	    {"count cut short", {0x80}},
	    {"text shorter than count", {0x05, 'a', 'b'}},
	    {"sixth continuation byte", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
	    {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
	    {"huge count, three bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'}},
	    {"count just above one chunk", {0x81, 0x80, 0x04, 'a'}},
	};
	for (const tCase& Case : Strings)
	{
		SCOPED_TRACE(Case.szName);
		ReaderOver Over(Case.Data);
		EXPECT_EQ(Over.m_Reader.ReadString(), nullptr);
	}

	ReaderOver Varint({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
	int iValue = 7;
	EXPECT_FALSE(Varint.m_Reader.Read7BitEncodedInt(&iValue));

	ReaderOver Short({0x01, 0x02, 0x03});
	uint32_t iWord;
	EXPECT_FALSE(Short.m_Reader.ReadUInt32(&iWord));
	uint16_t Shorts[4];
	// SIZE_MAX / 2 + 1 elements of 2 bytes wraps the byte count to 0, so the read must fail rather
	// than succeed with nothing read.
	EXPECT_FALSE(Short.m_Reader.ReadUInt16(Shorts, SIZE_MAX / 2 + 1)); // size overflow
}

// 200000 bytes need a 3-byte count. The distinct first and last characters show both ends
// survived, and the stream is rewound before the same stream is read.
TEST(BinaryReader, LongStringCrossesChunks)
{
	std::string strText(200000, 'q');
	strText[0] = 'a';
	strText.back() = 'z';
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CBinaryWriter(pStream).WriteString(strText.c_str(), strText.size());
	pStream->Seek(0, 0);
	size_t iLength = 0;
	char* szText = CBinaryReader(pStream).ReadString(&iLength);
	ASSERT_NE(szText, nullptr);
	EXPECT_EQ(iLength, strText.size());
	EXPECT_EQ(std::string(szText), strText);
	_GFree(szText);
}
