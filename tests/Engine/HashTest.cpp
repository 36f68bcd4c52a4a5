/*
 * Checks the CRC-32, MD5 and SHA-256 hash classes against zlib's crc32 and against known digests.
 * CRC32Hash is driven both through its static GetHash, for text and for streams, and through an
 * object that accumulates input from byte, byte-run and string adders; GetHash reads its running
 * value and Clear resets it. Its text forms stop at a NUL inside the given length and can fold A-Z
 * to lower case first. A shared HexDigest template feeds text to MD5 or SHA-256 and turns the
 * Final digest into hex, lower case for MD5 and upper case for SHA-256.
 */
#include <Engine/CRC32Hash.h>
#include <Engine/MD5Hash.h>
#include <Engine/MemoryStream.h>
#include <Engine/SHA256.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <zlib.h>

using namespace Talvex3D;

// Reference CRC from zlib, seeded with 0, over every byte of the string including any embedded
// NUL. It lets the engine's result be checked for inputs that have no fixed known value.
static uint32_t ZlibCrc(const std::string& bytes)
{
	return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

TEST(CRC32Hash, CheckValueAndEveryAddFormAgree)
{
	// 0xCBF43926 is the standard CRC-32 check value for the nine digits. Every way of feeding
	// those nine digits below must reach it.
	EXPECT_EQ(CRC32Hash::GetHash("123456789", 9, false), 0xCBF43926u);

	// Mixes a four-byte run with five single bytes, so the running state must carry across calls
	// of different kinds.
	CRC32Hash bytes;
	bytes.AddBytes(reinterpret_cast<const unsigned char*>("1234"), 4);
	for (char c : std::string("56789"))
		bytes.AddByte(static_cast<unsigned char>(c));
	EXPECT_EQ(bytes.GetHash(), 0xCBF43926u);

	CRC32Hash strings;
	// The length-taking overloads cut their input: "456xyz" with 3 adds only "456", and "89!" with
	// 2 adds only "89".
	strings.AddString("123", false);
	strings.AddString("456xyz", 3, false);
	strings.AddUTF8String("7", false);
	strings.AddUTF8String("89!", 2, false);
	EXPECT_EQ(strings.GetHash(), 0xCBF43926u);

	// Clear brings the object back to its empty state, whose hash is 0, the same as a fresh
	// CRC32Hash.
	strings.Clear();
	EXPECT_EQ(strings.GetHash(), 0u);
}

TEST(CRC32Hash, StreamKeyCoversFromPositionToEnd)
{
	char text[] = "xx123456789";
	CMemoryStream* pStream = new CMemoryStream(text, 11, true, false);
	// Skipping the two x's leaves exactly the nine check digits between the position and the end
	// of the 11 bytes.
	pStream->Seek(2, SEEK_SET);
	EXPECT_EQ(CRC32Hash::GetHash(pStream), 0xCBF43926u);
	EXPECT_EQ(CRC32Hash::GetHash(pStream), 0u); // nothing left to read
	pStream->Release();
}

TEST(CRC32Hash, EmptyNullAndNulEndedTexts)
{
	// Zero length, or a null pointer with any length, yields 0, the CRC of no bytes.
	EXPECT_EQ(CRC32Hash::GetHash("", 0, false), 0u);
	EXPECT_EQ(CRC32Hash::GetHash("abc", 0, false), 0u);
	EXPECT_EQ(CRC32Hash::GetHash(nullptr, 5, true), 0u);
	EXPECT_EQ(CRC32Hash().GetHash(), 0u);
	// A NUL ends the text even inside the given length.
	EXPECT_EQ(CRC32Hash::GetHash("ab\0cd", 5, false), ZlibCrc("ab"));
	// With no NUL in range the length is the limit: only the first 3 of the 6 bytes are hashed.
	EXPECT_EQ(CRC32Hash::GetHash("abcdef", 3, false), ZlibCrc("abc"));
}

TEST(CRC32Hash, CaseFolding)
{
	// With the fold flag on, "Lua" hashes as "lua". With it off, the capital L gives a different
	// value.
	EXPECT_EQ(CRC32Hash::GetHash("Lua", 3, true), CRC32Hash::GetHash("lua", 3, true));
	EXPECT_NE(CRC32Hash::GetHash("Lua", 3, false), CRC32Hash::GetHash("lua", 3, false));
	EXPECT_EQ(CRC32Hash::GetHash("Lua", 3, true), ZlibCrc("lua"));

	// Every byte value, over several lengths and offsets, against the C-locale rule byte by byte:
	// only A-Z change, 128-255 stay (the neighbours of the capitals and their high-bit twins included).
	std::string all;
	// Three rounds of bytes 1 to 255 make 765 bytes. Zero is left out because a NUL would end the
	// text. The largest start plus length, 64 + 700, still fits.
	for (int round = 0; round < 3; ++round)
		for (int c = 1; c < 256; ++c)
			all.push_back(static_cast<char>(c));
	// Several starts and lengths from 1 to 700 bytes, so each byte value is tried at different
	// positions and text sizes.
	for (size_t start : {0u, 1u, 7u, 64u})
		for (size_t length : {1u, 7u, 8u, 9u, 16u, 255u, 256u, 257u, 700u})
		{
			const std::string text = all.substr(start, length);
			// Reference fold: only 'A' to 'Z' gain 32. On a signed char, bytes 128-255 are
			// negative and so never match the range.
			std::string folded = text;
			for (char& c : folded)
				if (c >= 'A' && c <= 'Z')
					c = static_cast<char>(c + 32);
			CRC32Hash hash;
			hash.AddUTF8String(text.c_str(), text.size(), true);
			EXPECT_EQ(hash.GetHash(), ZlibCrc(folded)) << "start " << start << " length " << length;
		}
}

TEST(CRC32Hash, TextsEndAtTheirNulWhateverTheLength)
{
	// Mixed text with capitals, digits and punctuation. Prefixes of it are tried at each listed
	// size, with and without folding.
	const std::string source = "Script_Event.Timer/Resource-Manager_0123456789_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	for (size_t size : {1u, 15u, 16u, 17u, 31u, 33u, 48u, 70u})
	{
		const std::string text = source.substr(0, size);
		std::string folded = text;
		for (char& c : folded)
			c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
		for (bool lower : {false, true})
		{
			const uint32_t expected = ZlibCrc(lower ? folded : text);
			// SIZE_MAX and size + 40 both overstate the length. The NUL that c_str() puts after
			// the text must end the hash, so each call gives the value of the exact text.
			EXPECT_EQ(CRC32Hash::GetHash(text.c_str(), SIZE_MAX, lower), expected) << size;
			EXPECT_EQ(CRC32Hash::GetHash(text.c_str(), size + 40, lower), expected) << size;
			CRC32Hash hash;
			// The overload without a length relies on the NUL alone.
			hash.AddString(text.c_str(), lower);
			EXPECT_EQ(hash.GetHash(), expected) << size;
		}
	}
}

// Hashes text with the type's AddString and returns the digest as hex. SHA-256 goes through its
// own Value and ToString. Any other type prints CMD5Hash::DigestSize bytes of a 32-byte buffer as
// lower-case pairs.
template <typename Hash> static std::string HexDigest(const std::string& text, bool bLowerCase = false)
{
	Hash hash;
	hash.AddString(text.c_str(), text.size(), bLowerCase);
	unsigned char digest[32] = {};
	// if constexpr compiles each branch only for the type it belongs to.
	if constexpr (std::is_same_v<Hash, CSHA256>)
	{
		CSHA256::Value value;
		hash.Final(value);
		return CSHA256::ToString(value);
	}
	else
	{
		hash.Final(digest);
		std::string out;
		char byte[3];
		for (size_t i = 0; i < CMD5Hash::DigestSize; ++i)
		{
			// Each byte prints as two lower-case hex digits plus the NUL, which exactly fills the
			// three-char buffer.
			snprintf(byte, sizeof(byte), "%02x", digest[i]);
			out += byte;
		}
		return out;
	}
}

TEST(MD5Hash, KnownDigests)
{
	EXPECT_EQ(HexDigest<CMD5Hash>(""), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(HexDigest<CMD5Hash>("abc"), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_EQ(HexDigest<CMD5Hash>("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
	// Folding to lower case before hashing makes "ABC" give the digest of "abc".
	EXPECT_EQ(HexDigest<CMD5Hash>("ABC", true), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(SHA256, KnownDigestsInUpperCaseText)
{
	// SHA-256's ToString gives upper-case hex, unlike the MD5 branch of HexDigest.
	EXPECT_EQ(HexDigest<CSHA256>(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
	EXPECT_EQ(HexDigest<CSHA256>("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
	// This 56-byte message leaves no room for the 1-byte pad and 8-byte length in one 64-byte
	// block, so the padding spills into a second block.
	EXPECT_EQ(HexDigest<CSHA256>("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
	          "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
}

TEST(SHA256, FinalStartsAgainAndShortBufferIsCut)
{
	CSHA256 hash;
	CSHA256::Value first, second;
	hash.AddString("abc", false);
	// Final also starts the object afresh, so the same three bytes added again give the same
	// digest.
	hash.Final(first);
	hash.AddBytes(reinterpret_cast<const unsigned char*>("abc"), 3);
	hash.Final(second);
	EXPECT_EQ(first, second);

	// TextSize holds the whole hex text with its NUL, and ToString returns true.
	char text[CSHA256::TextSize];
	EXPECT_TRUE(CSHA256::ToString(first, text, sizeof(text)));
	EXPECT_STREQ(text, CSHA256::ToString(first).c_str());
	// A 9-char buffer takes only 8 hex digits and the NUL. ToString fills what fits and returns
	// false.
	char shortText[9];
	EXPECT_FALSE(CSHA256::ToString(first, shortText, sizeof(shortText)));
	EXPECT_STREQ(shortText, "BA7816BF");
}
