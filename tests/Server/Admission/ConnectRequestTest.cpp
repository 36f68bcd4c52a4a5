/*
 * Checks tConnectRequest. Read takes the handshake fields in a fixed order, sets m_bPasswordRead
 * and m_bNicknameRead only when that field is complete and valid, and otherwise leaves the
 * nickname empty. IsVersionAccepted compares four version parts against a minimum, and
 * IsValidNickname decides whether a name would show as given. ReadRequest wraps raw bytes in a
 * memory stream, so each case is just a byte vector.
 */
#include "../GameClient.h"

#include <Server/Admission/ConnectRequest.h>

#include <Engine/MemoryStream.h>

#include <gtest/gtest.h>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

// Takes the bytes by value, so the stream reads from a copy that lives until Read returns.
tConnectRequest ReadRequest(std::vector<uint8_t> bytes)
{
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	tConnectRequest request;
	request.Read(&stream);
	return request;
}

} // namespace

TEST(ConnectRequestTest, ReadsEveryFieldInOrder)
{
	// The layout is little-endian: a 32-bit protocol, four 32-bit version parts, a one-byte
	// password length, a 16-bit nickname length and its text, then one byte each for game and game
	// version.
	const std::vector<uint8_t> bytes = {
	    27, 0,   0,   0,                                             // protocol
	    1,  0,   0,   0,   2,   0,   0,   0, 3, 0, 0, 0, 4, 0, 0, 0, // version 1.2.3.4
	    3,  'p', 'w', '!',                                           // password
	    5,  0,   'A', 'l', 'i', 'c', 'e',                            // nickname
	    5,                                                           // game
	    9,                                                           // game version
	};
	tConnectRequest request = ReadRequest(bytes);
	EXPECT_EQ(request.m_uiProtocol, 27u);
	EXPECT_EQ(request.m_Version[0], 1u);
	EXPECT_EQ(request.m_Version[3], 4u);
	EXPECT_TRUE(request.m_bPasswordRead);
	EXPECT_EQ(request.m_strPassword, "pw!");
	EXPECT_TRUE(request.m_bNicknameRead);
	EXPECT_STREQ(request.m_szNickname, "Alice");
	EXPECT_EQ(request.m_ucGame, 5);
	EXPECT_EQ(request.m_ucGameVersion, 9);
}

TEST(ConnectRequestTest, ShortAndMalformedFields)
{
	const std::vector<uint8_t> version(16, 0);
	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Bytes;
		bool m_bPassword;
		bool m_bNickname;
		const char* m_szNickname;
	};
	// The sixth-count-byte case sends five bytes with the high bit set before a zero, and that
	// password count is refused. Nickname lengths from 1 to 31 read. A length of 0, a length of
	// 32, or a length past the packet end does not read. A zero byte inside the text ends the name
	// there, so the bytes a, 0, b, c read as a.
	const tCase cases[] = {
	    {"nothing", {}, false, false, ""},
	    {"no password", CBytes().U32(27).Raw(version), false, false, ""},
	    {"password cut", CBytes().U32(27).Raw(version).U8(4).Text("ab"), false, false, ""},
	    {"sixth count byte", CBytes().U32(27).Raw(version).Raw(std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x80, 0}),
	     false, false, ""},
	    {"no nickname length", CBytes().U32(27).Raw(version).U8(0), true, false, ""},
	    {"nickname length 0", CBytes().U32(27).Raw(version).U8(0).U16(0), true, false, ""},
	    {"nickname length 32", CBytes().U32(27).Raw(version).U8(0).U16(32).Text(std::string(32, 'n')).U8(1).U8(0), true,
	     false, ""},
	    {"nickname length 31", CBytes().U32(27).Raw(version).U8(0).U16(31).Text(std::string(31, 'n')).U8(1).U8(0), true,
	     true, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
	    {"nickname cut", CBytes().U32(27).Raw(version).U8(0).U16(5).Text("abc"), true, false, ""},
	    {"nickname with zero", CBytes().U32(27).Raw(version).U8(0).U16(4).Raw(std::vector<uint8_t>{'a', 0, 'b', 'c'}),
	     true, true, "a"},
	    {"nickname starts with zero", CBytes().U32(27).Raw(version).U8(0).U16(3).Raw(std::vector<uint8_t>{0, 'b', 'c'}),
	     true, true, ""},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		tConnectRequest request = ReadRequest(test.m_Bytes);
		EXPECT_EQ(request.m_bPasswordRead, test.m_bPassword);
		EXPECT_EQ(request.m_bNicknameRead, test.m_bNickname);
		EXPECT_STREQ(request.m_szNickname, test.m_szNickname);
	}
	// A packet that ends after the nickname reads the game as 0, which no server serves.
	tConnectRequest request = ReadRequest(CBytes().U32(27).Raw(version).U8(0).U16(1).Text("x"));
	EXPECT_TRUE(request.m_bNicknameRead);
	EXPECT_EQ(request.m_ucGame, 0);
}

TEST(ConnectRequestTest, VersionMustReachTheMinimum)
{
	struct tCase
	{
		uint32_t m_Version[4];
		int32_t m_Minimum[4];
		bool m_bAccepted;
	};
	const tCase cases[] = {
	    {{1, 0, 0, 0}, {1, 0, 0, 0}, true},  {{0, 9, 9, 9}, {1, 0, 0, 0}, false},
	    {{1, 1, 0, 0}, {1, 0, 5, 0}, true},  {{1, 0, 4, 9}, {1, 0, 5, 0}, false},
	    {{1, 0, 5, 0}, {1, 0, 5, 1}, false}, {{1, 0, 5, 2}, {1, 0, 5, 1}, true},
	    {{2, 0, 0, 0}, {1, 9, 9, 9}, true},  {{0xFFFFFFFF, 0, 0, 0}, {1, 0, 0, 0}, true},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(::testing::Message() << test.m_Version[0] << "." << test.m_Version[1] << "." << test.m_Version[2]
		                                  << "." << test.m_Version[3]);
		EXPECT_EQ(tConnectRequest::IsVersionAccepted(test.m_Version, test.m_Minimum), test.m_bAccepted);
	}
}

TEST(ConnectRequestTest, NicknamesThatWouldNotShowAsThemselvesAreInvalid)
{
	// A valid name is well-formed UTF-8 with no leading or trailing whitespace of any script and
	// no control or directional formatting characters. An empty or all-space name is invalid.
	const std::pair<const char*, bool> cases[] = {
	    {"Alice", true},
	    {"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC", true}, // "Zoë 日本": a space inside is fine
	    {"a\xF0\x9F\x98\x80", true},                   // U+1F600
	    {"", false},
	    {" ", false},
	    {"   ", false},
	    {" Bob", false},
	    {"Bob ", false},
	    {"Bob\xC2\xA0", false}, // trailing no-break space
	    {"\xE3\x80\x80"
	     "Bob",
	     false},           // leading ideographic space
	    {"Bo\xC3", false}, // cut sequence
	    {"Bo\xA9"
	     "b",
	     false},                     // stray continuation byte
	    {"\xC0\xAF", false},         // overlong "/"
	    {"\xE0\x80\xAF", false},     // overlong "/"
	    {"\xED\xA0\x80", false},     // surrogate
	    {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
	    {"\xFF", false},
	    {"Bob\xE2\x80\xAE"
	     "evil",
	     false}, // right-to-left override
	    {"\xE2\x80\xAA"
	     "Bob",
	     false}, // left-to-right embedding
	    {"\xE2\x81\xA6"
	     "Bob",
	     false},                    // left-to-right isolate
	    {"Bob\xE2\x81\xA9", false}, // pop directional isolate
	    {"Bob\xE2\x80\x8F", false}, // right-to-left mark
	    {"Bob\x1B[2J", false},
	    {"Bob\xC2\x9B", false}, // C1 control
	    {"Bob\x7F", false},
	};
	// PrintToString shows the failing name with its bytes escaped.
	for (const auto& [szNickname, bValid] : cases)
		EXPECT_EQ(tConnectRequest::IsValidNickname(szNickname), bValid) << testing::PrintToString(szNickname);
}
