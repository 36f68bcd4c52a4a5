/*
 * Tests CTextureChunk loading from hand-built documents with raw pixel levels and PNG-encoded
 * levels. LoadTexture wraps a texture description and one image child per level into a document,
 * loads it with CElementChunk::Load and picks out the texture chunk. The tests then inspect the
 * Texture and its CMipLevel objects and write chunks back with Written. MakePng builds real PNG
 * files with zlib, so decoding of colour types, bit depths, palettes, transparency and interlacing
 * can be checked. Damaged variants show which inputs leave a single level empty while the texture
 * itself still loads.
 */
#include "DocumentBytes.h"

#include <Engine/ElementChunk.h>
#include <Engine/TextureChunk.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <zlib.h>

using namespace Talvex3D;
using namespace DocumentBytes;

namespace
{
using ElementPtr = std::unique_ptr<CElementChunk>;

// Texture payload: u16 format, u16 kept, u32 width, u32 height, u32 kept.
Bytes TexturePayload(uint16_t iFormat, uint32_t iWidth, uint32_t iHeight)
{
	// The two kept fields hold marker values, so a write-back that loses or changes them shows up
	// in the comparison.
	return CBytes().U16(iFormat).U16(0xBEEF).U32(iWidth).U32(iHeight).U32(0xDEADBEEF);
}

// A document whose root element holds one texture chunk with one image-data child per level.
struct tTextureDocument
{
	ElementPtr pRoot;
	CTextureChunk* pTexture = nullptr;
};

tTextureDocument LoadTexture(const Bytes& Payload, const std::vector<Bytes>& Levels)
{
	std::vector<tChild> Images;
	for (const Bytes& Level : Levels)
		Images.push_back({5, Body7("level", Level)});
	Bytes Element = Body7("model", ElementData(""), {{72, Body7("texture", Payload, Images)}});
	CByteStream Stream(PlainFile(7, Body7("", {}, {{93, Element}})));
	tTextureDocument Document;
	// The whole tree is owned by pRoot; pTexture points into it and is valid only while pRoot
	// lives.
	Document.pRoot.reset(CElementChunk::Load(Stream));
	EXPECT_NE(Document.pRoot, nullptr);
	if (Document.pRoot != nullptr)
		Document.pTexture = dynamic_cast<CTextureChunk*>(Document.pRoot->GetChild(0));
	EXPECT_NE(Document.pTexture, nullptr);
	return Document;
}

Bytes Pattern(size_t iSize, uint8_t iSeed)
{
	Bytes Data(iSize);
	for (size_t i = 0; i < iSize; i++)
		Data[i] = static_cast<uint8_t>(i * 7 + iSeed);
	return Data;
}

Bytes Written(CChunk* pChunk)
{
	Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	// Only the chunk's own data is written, not its children's, which is why level bytes are
	// compared child by child.
	EXPECT_TRUE(pChunk->WriteData(pOut));
	return Bytes(pOut->GetBuffer(), pOut->GetBuffer() + pOut->GetLength());
}

Bytes Pixels(const CMipLevel* pLevel)
{
	// An empty level has size 0 and gives an empty vector.
	return Bytes(pLevel->GetPixels(), pLevel->GetPixels() + pLevel->GetSize());
}

// PNG files built from the format: signature, then chunks of big-endian length, type, data and
// the CRC-32 of type and data; the image rows (each with its filter byte) are zlib-compressed.
Bytes BigEndian32(uint32_t i)
{
	return {static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
	        static_cast<uint8_t>(i)};
}

Bytes PngChunk(const std::string& strType, const Bytes& Data)
{
	Bytes TypeAndData(strType.begin(), strType.end());
	TypeAndData.insert(TypeAndData.end(), Data.begin(), Data.end());
	// The CRC covers the type and data but not the length field before them.
	return CBytes()
	    .Raw(BigEndian32(static_cast<uint32_t>(Data.size())))
	    .Raw(TypeAndData)
	    .Raw(BigEndian32(static_cast<uint32_t>(crc32(0, TypeAndData.data(), static_cast<uInt>(TypeAndData.size())))));
}

struct tPng
{
	uint32_t iWidth, iHeight;
	uint8_t iBitDepth, iColourType, iInterlace;
	Bytes Rows;
	Bytes Palette, Transparency;
};

Bytes MakePng(const tPng& Png)
{
	Bytes Header = CBytes().Raw(BigEndian32(Png.iWidth)).Raw(BigEndian32(Png.iHeight));
	// Compression and filter method bytes are 0, the only values PNG defines.
	Header.insert(Header.end(), {Png.iBitDepth, Png.iColourType, 0, 0, Png.iInterlace});
	// compressBound gives room for any outcome, and the buffer is then cut to the packed size that
	// compress reports.
	uLongf iPacked = compressBound(Png.Rows.size());
	Bytes Packed(iPacked);
	compress(Packed.data(), &iPacked, Png.Rows.data(), Png.Rows.size());
	Packed.resize(iPacked);

	CBytes File;
	File.Raw(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}).Raw(PngChunk("IHDR", Header));
	// PLTE and tRNS are added only when given, in the order PNG requires: PLTE, then tRNS, both
	// before IDAT.
	if (!Png.Palette.empty())
		File.Raw(PngChunk("PLTE", Png.Palette));
	if (!Png.Transparency.empty())
		File.Raw(PngChunk("tRNS", Png.Transparency));
	File.Raw(PngChunk("IDAT", Packed)).Raw(PngChunk("IEND", {}));
	return File;
}

// A 2 by 2, 8-bit grey image without interlace: each row is filter byte 0 followed by two grey
// values, 10 20 and then 30 40.
const tPng GreyPng = {2, 2, 8, 0, 0, {0, 10, 20, 0, 30, 40}, {}, {}};
} // namespace

TEST(Texture, RawLevelsHalveInEachStep)
{
	// Level 2 carries 10 bytes beyond 16 * 8 * 4 = 512; only the first 512 become pixels and are
	// written back.
	Bytes Level0 = Pattern(64 * 32 * 4, 1), Level1 = Pattern(32 * 16 * 4, 2), Level2 = Pattern(16 * 8 * 4 + 10, 3);
	tTextureDocument Document = LoadTexture(TexturePayload(1, 64, 32), {Level0, Level1, Level2});
	ASSERT_NE(Document.pTexture, nullptr);
	EXPECT_EQ(Document.pTexture->GetFormat(), CTextureChunk::FORMAT_RAW);
	Texture* pTexture = Document.pTexture->GetTexture();
	ASSERT_NE(pTexture, nullptr);
	EXPECT_TRUE(pTexture->IsReadyToUse());
	ASSERT_EQ(pTexture->GetLevelCount(), 3u);
	EXPECT_EQ(pTexture->GetWidth(), 64u);
	EXPECT_EQ(pTexture->GetHeight(), 32u);
	// Each level halves both sides of the one before: 64x32, then 32x16, then 16x8.
	const uint64_t Sizes[3][2] = {{64, 32}, {32, 16}, {16, 8}};
	for (size_t i = 0; i < 3; i++)
	{
		EXPECT_EQ(pTexture->GetMipLevel(i)->GetWidth(), Sizes[i][0]);
		EXPECT_EQ(pTexture->GetMipLevel(i)->GetHeight(), Sizes[i][1]);
	}
	EXPECT_EQ(pTexture->GetMipLevel(3), nullptr);
	EXPECT_EQ(Pixels(pTexture->GetMipLevel(0)), Level0);
	EXPECT_EQ(Pixels(pTexture->GetMipLevel(2)), Bytes(Level2.begin(), Level2.begin() + 16 * 8 * 4));

	// Written back: the description unchanged, each level's pixels.
	EXPECT_EQ(Written(Document.pTexture), TexturePayload(1, 64, 32));
	EXPECT_EQ(Written(Document.pTexture->GetChild(1)), Level1);
	EXPECT_EQ(Written(Document.pTexture->GetChild(2)), Bytes(Level2.begin(), Level2.begin() + 16 * 8 * 4));
}

TEST(Texture, RawLevelWithTooFewBytesStaysEmpty)
{
	// 63 bytes, one short of the 4 * 4 * 4 that level 0 needs.
	Bytes Short = Pattern(4 * 4 * 4 - 1, 5);
	tTextureDocument Document = LoadTexture(TexturePayload(1, 4, 4), {Short, Pattern(2 * 2 * 4, 6)});
	ASSERT_NE(Document.pTexture, nullptr);
	Texture* pTexture = Document.pTexture->GetTexture();
	// The short level stays empty while the next level still loads.
	EXPECT_EQ(pTexture->GetMipLevel(0)->GetWidth(), 0u);
	EXPECT_EQ(pTexture->GetMipLevel(0)->GetPixels(), nullptr);
	EXPECT_EQ(pTexture->GetMipLevel(1)->GetWidth(), 2u);
	// The stored bytes are kept for writing.
	EXPECT_EQ(Written(Document.pTexture->GetChild(0)), Short);

	// A size whose pixel block would not fit in memory is not attempted.
	tTextureDocument Huge = LoadTexture(TexturePayload(1, 0xFFFFFFFF, 0xFFFFFFFF), {Pattern(16, 1)});
	ASSERT_NE(Huge.pTexture, nullptr);
	// 0xFFFFFFFF squared times 4 bytes is beyond any allocation, so the level stays empty and the
	// texture reports width 0.
	EXPECT_EQ(Huge.pTexture->GetTexture()->GetWidth(), 0u);
}

TEST(Texture, PngLevelsDecodeAndBadOnesStayEmpty)
{
	Bytes Rgba = MakePng({1, 1, 8, 6, 0, {0, 1, 2, 3, 4}, {}, {}});
	// The middle level is five bytes that are not a PNG; it stays empty with size 0, while the PNG
	// levels on either side decode.
	tTextureDocument Document =
	    LoadTexture(TexturePayload(0, 0, 0), {MakePng(GreyPng), {'G', 'I', 'F', '8', '9'}, Rgba});
	ASSERT_NE(Document.pTexture, nullptr);
	Texture* pTexture = Document.pTexture->GetTexture();
	ASSERT_EQ(pTexture->GetLevelCount(), 3u);
	// The description says 0 x 0, so these sizes come from the decoded level-0 PNG.
	EXPECT_EQ(pTexture->GetWidth(), 2u);
	EXPECT_EQ(pTexture->GetHeight(), 2u);
	// The texture reports no alpha even though level 2 has alpha.
	EXPECT_FALSE(pTexture->HasAlpha());
	// Grey gives equal red, green and blue, fully opaque.
	EXPECT_EQ(Pixels(pTexture->GetMipLevel(0)),
	          (Bytes{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}));
	EXPECT_EQ(pTexture->GetMipLevel(1)->GetWidth(), 0u);
	EXPECT_EQ(pTexture->GetMipLevel(1)->GetSize(), 0u);
	// Colour type 6 is RGBA, so the one pixel's four bytes pass through unchanged.
	EXPECT_EQ(Pixels(pTexture->GetMipLevel(2)), (Bytes{1, 2, 3, 4}));
	EXPECT_TRUE(pTexture->GetMipLevel(2)->HasAlpha());
	// PNG levels write their stored bytes.
	EXPECT_EQ(Written(Document.pTexture->GetChild(2)), Rgba);
}

TEST(Texture, PngColourTypesBecomeRgba)
{
	struct tCase
	{
		const char* szName;
		tPng Png;
		Bytes Expected;
		bool bAlpha;
	} Cases[] = {
	    {"grey and alpha", {1, 1, 8, 4, 0, {0, 50, 128}, {}, {}}, {50, 50, 50, 128}, true},
	    {"RGB", {2, 1, 8, 2, 0, {0, 1, 2, 3, 4, 5, 6}, {}, {}}, {1, 2, 3, 255, 4, 5, 6, 255}, false},
	    {"16-bit grey", {1, 1, 16, 0, 0, {0, 0x12, 0x34}, {}, {}}, {0x12, 0x12, 0x12, 255}, false},
	    {"2-bit grey",
	     {4, 1, 2, 0, 0, {0, 0b00011011}, {}, {}},
	     {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255},
	     false},
	    {"palette with transparency",
	     {2, 1, 1, 3, 0, {0, 0b01000000}, {255, 0, 0, 0, 255, 0}, {0}},
	     {255, 0, 0, 0, 0, 255, 0, 255},
	     true},
	    {"palette without transparency", {1, 1, 8, 3, 0, {0, 1}, {9, 9, 9, 7, 8, 9}, {}}, {7, 8, 9, 255}, false},
	    {"interlaced", {1, 1, 8, 0, 1, {0, 77}, {}, {}}, {77, 77, 77, 255}, false},
	};
	// Worked cases: 2-bit grey packs four pixels 00 01 10 11 into one byte, scaled by 85 to 0, 85,
	// 170, 255. 16-bit grey keeps the high byte 0x12. The 1-bit palette row 01 selects entry 0,
	// red with alpha 0 from tRNS, then entry 1, green with alpha 255 because tRNS has no entry for
	// it. A 1x1 interlaced image holds its pixel in the first pass, so its data is one row.
	for (const tCase& Case : Cases)
	{
		tTextureDocument Document = LoadTexture(TexturePayload(0, 0, 0), {MakePng(Case.Png)});
		ASSERT_NE(Document.pTexture, nullptr);
		CMipLevel* pLevel = Document.pTexture->GetTexture()->GetMipLevel(0);
		EXPECT_EQ(Pixels(pLevel), Case.Expected) << Case.szName;
		EXPECT_EQ(pLevel->HasAlpha(), Case.bAlpha) << Case.szName;
		// The decoded width matches the PNG header, not the zero width in the description.
		EXPECT_EQ(pLevel->GetWidth(), Case.Png.iWidth) << Case.szName;
	}
}

TEST(Texture, DamagedPngsLeaveEmptyLevels)
{
	Bytes Good = MakePng(GreyPng);
	// 8 signature bytes, 4 length bytes, 4 type bytes and 13 IHDR data bytes put the first CRC
	// byte at offset 29.
	Bytes BadCrc = Good;
	BadCrc[29] ^= 0xFF; // in the IHDR CRC
	// Dropping 20 bytes removes the 12-byte IEND and the last 8 bytes of IDAT.
	Bytes Truncated(Good.begin(), Good.end() - 20);
	tPng Huge = GreyPng;
	// 100000 squared pixels, which is too many to allocate.
	Huge.iWidth = Huge.iHeight = 100000;
	tPng OverCap = GreyPng;
	// An 8192-square image is expected to be refused even though its header is valid.
	OverCap.iWidth = OverCap.iHeight = 8192;
	tPng ShortRows = GreyPng;
	// Three bytes are fewer than the two rows of 1 + 2 bytes that the header asks for.
	ShortRows.Rows.resize(3);
	tPng BadDepth = GreyPng;
	// 3 is not a bit depth that PNG allows.
	BadDepth.iBitDepth = 3;

	// The seventh damaged input is just the first four bytes of the PNG signature.
	tTextureDocument Document =
	    LoadTexture(TexturePayload(0, 0, 0), {BadCrc, Truncated, MakePng(Huge), MakePng(OverCap), MakePng(ShortRows),
	                                          MakePng(BadDepth), Bytes(Good.begin(), Good.begin() + 4), Good});
	ASSERT_NE(Document.pTexture, nullptr);
	Texture* pTexture = Document.pTexture->GetTexture();
	ASSERT_EQ(pTexture->GetLevelCount(), 8u);
	// Levels 0 to 6 are damaged and stay empty, while the good PNG at level 7 still decodes.
	for (size_t i = 0; i < 7; i++)
	{
		EXPECT_EQ(pTexture->GetMipLevel(i)->GetWidth(), 0u) << "level " << i;
		EXPECT_EQ(pTexture->GetMipLevel(i)->GetPixels(), nullptr) << "level " << i;
	}
	EXPECT_EQ(pTexture->GetMipLevel(7)->GetWidth(), 2u);
}

TEST(Texture, DescriptionDefaults)
{
	// An empty description reads as PNG format and zeros, and writes back as such.
	tTextureDocument Document = LoadTexture({}, {MakePng(GreyPng)});
	ASSERT_NE(Document.pTexture, nullptr);
	EXPECT_EQ(Document.pTexture->GetFormat(), CTextureChunk::FORMAT_PNG);
	EXPECT_EQ(Document.pTexture->GetWidth(), 0u);
	// An empty description writes 16 zero bytes: 2 + 2 + 4 + 4 + 4.
	EXPECT_EQ(Written(Document.pTexture), Bytes(16, 0));
	EXPECT_EQ(Document.pTexture->GetTexture()->GetWidth(), 2u);

	CTextureChunk New;
	// A default-constructed chunk is raw format, has no texture and reports version 8.
	EXPECT_EQ(New.GetFormat(), CTextureChunk::FORMAT_RAW);
	EXPECT_EQ(New.GetTexture(), nullptr);
	EXPECT_EQ(New.GetVersion(), 8u);

	// A texture without levels.
	tTextureDocument Empty = LoadTexture(TexturePayload(1, 8, 8), {});
	ASSERT_NE(Empty.pTexture, nullptr);
	// With no levels, the texture has zero count, width 0 and no alpha.
	EXPECT_EQ(Empty.pTexture->GetTexture()->GetLevelCount(), 0u);
	EXPECT_EQ(Empty.pTexture->GetTexture()->GetWidth(), 0u);
	EXPECT_FALSE(Empty.pTexture->GetTexture()->HasAlpha());
}
