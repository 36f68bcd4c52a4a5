// The records of the engine's client packets, read from bytes written by hand from each
// packet's layout: the fields a payload gives, or that it is malformed.
#include "../GameClient.h"

#include <Server/Base/BasePacketRecords.h>

#include <Engine/MemoryStream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

// Each Describe prints a record's fields on one line, so a whole record is checked by a single
// string compare.
std::string Describe(const tKeyBindPacket& P)
{
	return "down " + std::to_string(P.m_bDown) + " scan " + std::to_string(P.m_uiScanCode) + " key " +
	       std::to_string(P.m_uiKeyCode) + " mods " + std::to_string(P.m_usModifiers) + " repeat " +
	       std::to_string(P.m_uiRepeat);
}
std::string Describe(const tChatPacket& P)
{
	return std::to_string(P.m_uiLength) + " '" + P.m_szText + "'";
}
std::string Describe(const tCommandPacket& P)
{
	return std::string("'") + P.m_szCommand + "' '" + P.m_szParameters + "'";
}
// m_bReasonRead separates a quit that carries no reason from one that does.
std::string Describe(const tQuitPacket& P)
{
	return P.m_bReasonRead ? "reason " + std::to_string(P.m_uiReason) : "no reason";
}
std::string Describe(const tClientStatePacket& P)
{
	return P.m_bStreaming ? "streaming" : "not streaming";
}
// The fields as Describe gives them, or "malformed".
template <class TRecord> std::string Read(std::vector<uint8_t> bytes)
{
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	TRecord Record;
	// A failed Read gives malformed instead of the fields.
	return Record.Read(&stream) ? Describe(Record) : "malformed";
}

struct tCase
{
	const char* m_szWhat;
	// Points at one Read instantiation, so a single table can mix record types.
	std::string (*m_pfnRead)(std::vector<uint8_t>);
	std::vector<uint8_t> m_Bytes;
	std::string m_strFields;
};

} // namespace

TEST(BasePacketRecordsTest, PayloadsReadAsTheirLayoutSays)
{
	// A key bind is 15 bytes: a first byte where 3 reads as down and 2 as up, 32-bit scan and key
	// codes, 16-bit modifiers and a 32-bit repeat; 14 bytes are malformed. Chat lengths run from 1
	// to 4096, and bytes past the length are ignored. A quit of three bytes still reads, only
	// without a reason, and an empty client state reads as not streaming.
	const tCase cases[] = {
	    {"a key bind",
	     &Read<tKeyBindPacket>,
	     {3, 30, 0, 0, 0, 65, 0, 0, 0, 2, 0, 7, 0, 0, 0},
	     "down 1 scan 30 key 65 mods 2 repeat 7"},
	    {"a key bind up",
	     &Read<tKeyBindPacket>,
	     {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	     "down 0 scan 1 key 2 mods 0 repeat 0"},
	    {"a key bind a byte short", &Read<tKeyBindPacket>, std::vector<uint8_t>(14), "malformed"},
	    {"chat", &Read<tChatPacket>, {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 'x'}, "5 'hello'"},
	    {"chat of length 0", &Read<tChatPacket>, {0, 0, 0, 0, 'x'}, "malformed"},
	    {"chat starting with a zero byte", &Read<tChatPacket>, {1, 0, 0, 0, 0}, "malformed"},
	    {"chat longer than it says", &Read<tChatPacket>, CBytes().U32(9).Text("abcd"), "malformed"},
	    {"chat of 4096 bytes", &Read<tChatPacket>, CBytes().U32(4096).Raw(std::vector<uint8_t>(4096, 'a')),
	     "4096 '" + std::string(4096, 'a') + "'"},
	    {"chat of 4097 bytes", &Read<tChatPacket>, CBytes().U32(4097).Raw(std::vector<uint8_t>(4097, 'a')),
	     "malformed"},
	    {"a command", &Read<tCommandPacket>, CBytes().U32(4).Text("kick").U32(3).Text("bob"), "'kick' 'bob'"},
	    {"a command without parameters", &Read<tCommandPacket>, CBytes().U32(1).Text("k").U32(0), "'k' ''"},
	    {"a command cut in its parameters", &Read<tCommandPacket>, CBytes().U32(1).Text("k").U32(5).Text("ab"),
	     "malformed"},
	    {"a quit with a reason", &Read<tQuitPacket>, {9, 0, 0, 0}, "reason 9"},
	    {"a quit with three bytes", &Read<tQuitPacket>, {9, 0, 0}, "no reason"},
	    {"a client state", &Read<tClientStatePacket>, {2}, "streaming"},
	    {"an empty client state", &Read<tClientStatePacket>, {}, "not streaming"},
	};
	for (const tCase& Case : cases)
		EXPECT_EQ(Case.m_pfnRead(Case.m_Bytes), Case.m_strFields) << Case.m_szWhat;
}

TEST(BasePacketRecordsTest, SyncRecordsLieInsideThePacket)
{
	// Two records (the second with 3 bytes of data), then one whose data would pass the end.
	std::vector<uint8_t> bytes =
	    CBytes().U16(3).U16(8).U32(1).U32(5).U16(11).U32(2).U32(6).Text("abc").U16(9).U32(3).U32(7);
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	tSyncPacket Sync;
	// A record is a 16-bit size, counting its 8 header bytes of type and element, followed by the
	// data. The first record's size of 8 gives no data. The second's size of 11 gives 3 bytes
	// starting at offset 22, after the 2-byte count and two headers of 10 bytes each.
	ASSERT_TRUE(Sync.Read(&stream));
	EXPECT_EQ(Sync.m_usCount, 3);
	tSyncPacket::tRecord Record;
	ASSERT_TRUE(Sync.ReadRecord(Sync.m_iFirst, Record));
	EXPECT_EQ(Record.m_uiType, 1u);
	EXPECT_EQ(Record.m_uiElement, 5u);
	EXPECT_EQ(Record.m_iSize, 0u);
	// End is the offset where the next record's size field begins.
	ASSERT_TRUE(Sync.ReadRecord(Record.End(), Record));
	EXPECT_EQ(Record.m_uiElement, 6u);
	EXPECT_EQ(Record.m_iStart, 22u);
	EXPECT_EQ(Record.m_iSize, 3u);
	// The third record's size of 9 promises one data byte past the end of the packet.
	EXPECT_FALSE(Sync.ReadRecord(Record.End(), Record));

	// A size below the header's own 8 bytes.
	bytes = CBytes().U16(1).U16(7).U32(0).U32(0);
	CMemoryStream small(bytes.data(), bytes.size(), true, false);
	ASSERT_TRUE(Sync.Read(&small));
	EXPECT_FALSE(Sync.ReadRecord(Sync.m_iFirst, Record));
}
