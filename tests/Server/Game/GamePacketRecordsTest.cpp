// The records of the game's client packets, read from bytes written by hand from each packet's
// layout (the fields a payload gives, or that it is malformed), and written as the server sends
// them on.
#include "../GameClient.h"

#include <Server/Game/GamePacketRecords.h>

#include <Network/Packet.h>

#include <Engine/MemoryStream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

// Reads each client packet record from hand-written little-endian bytes and checks the fields it
// yields, then writes records into a Packet and checks the bytes sent on. Each Describe overload
// turns one record type into text. Read<T> streams the bytes into a fresh T and returns that text,
// or "malformed" when T::Read fails. The case table pairs each payload with a Read instantiation,
// so records of different types share one loop.
std::string Describe(const tEnterExitPacket& P)
{
	// The vehicle shows only when the record says it was read, so an exit and a short enter both
	// end after the action.
	return "ped " + std::to_string(P.m_uiPed) + " action " + std::to_string(P.m_ucAction) +
	       (P.m_bVehicleRead ? " vehicle " + std::to_string(P.m_uiVehicle) : "");
}
std::string Describe(const tPedValuePacket& P)
{
	// Form 2 carries 24 blocks; the first and last stand for them all.
	return "form " + std::to_string(P.m_ucForm) + " ped " + std::to_string(P.m_uiPed) +
	       (P.m_ucForm == 2 ? " blocks " + std::to_string(P.m_rgucBlocks[0]) + ".." + std::to_string(P.m_rgucBlocks[23])
	                        : "") +
	       " value " + std::to_string(P.m_fValue);
}
std::string Describe(const tPassToClientPacket<true>& P)
{
	return "tag " + std::to_string(P.m_usTag) + " client " + std::to_string(P.m_usClient) + " count " +
	       std::to_string(P.m_usCount);
}
std::string Describe(const tPassToClientPacket<false>& P)
{
	return "client " + std::to_string(P.m_usClient) + " count " + std::to_string(P.m_usCount);
}
std::string Describe(const tSessionDataPacket& P)
{
	// Data shows as text of the record's length, and only when HasData says there is some.
	return "flags " + std::to_string(P.m_ucFlags) +
	       (P.HasData() ? " '" + std::string(reinterpret_cast<const char*>(P.m_rgucData), P.m_ucLength) + "'" : "");
}
std::string Describe(const tSessionModePacket& P)
{
	// Episode and mode are signed, so a byte 0xFF prints as -1.
	return "episode " + std::to_string(P.m_cEpisode) + " mode " + std::to_string(P.m_cGameMode);
}
std::string Describe(const tRelayPacket<9>& P)
{
	std::string strText = "element " + std::to_string(P.m_uiElement) + " fields";
	for (uint8_t ucField : P.m_Fields)
		strText += " " + std::to_string(ucField);
	return strText;
}

// The fields as Describe gives them, or "malformed".
template <class TRecord> std::string Read(std::vector<uint8_t> bytes)
{
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	TRecord Record;
	return Record.Read(&stream) ? Describe(Record) : "malformed";
}

struct tCase
{
	const char* m_szWhat;
	// A Read instantiation, which lets cases of different record types share one table.
	std::string (*m_pfnRead)(std::vector<uint8_t>);
	std::vector<uint8_t> m_Bytes;
	std::string m_strFields;
};

} // namespace

TEST(GamePacketRecordsTest, PayloadsReadAsTheirLayoutSays)
{
	const std::vector<uint8_t> blocks = [] {
		std::vector<uint8_t> bytes(24);
		for (size_t i = 0; i < bytes.size(); ++i)
			bytes[i] = uint8_t(i + 1);
		return bytes;
	}();
	// Integers are little-endian: 7, 0, 0, 0 is 7. An exit reads no vehicle, so its trailing 9s
	// stay unread. Flags 0 read no data, so the length 200 is never checked against what follows,
	// while flags 1 with length 4 and three bytes is cut.
	const tCase cases[] = {
	    {"an exit", &Read<tEnterExitPacket>, {7, 0, 0, 0, 1, 9, 9, 9, 9}, "ped 7 action 1"},
	    {"an enter", &Read<tEnterExitPacket>, {7, 0, 0, 0, 2, 4, 0, 0, 0}, "ped 7 action 2 vehicle 4"},
	    {"an enter as passenger", &Read<tEnterExitPacket>, {7, 0, 0, 0, 3, 4, 0, 0, 0}, "ped 7 action 3 vehicle 4"},
	    // Whether it is malformed depends on whose ped it is: the handler decides.
	    {"an enter without its vehicle", &Read<tEnterExitPacket>, {7, 0, 0, 0, 2, 4, 0}, "ped 7 action 2"},
	    {"a ped value", &Read<tPedValuePacket>, CBytes().U8(1).U32(5).F32(2.0f), "form 1 ped 5 value 2.000000"},
	    {"a ped value with blocks", &Read<tPedValuePacket>, CBytes().U8(2).U32(5).Raw(blocks).F32(0.5f),
	     "form 2 ped 5 blocks 1..24 value 0.500000"},
	    {"a ped value of form 3", &Read<tPedValuePacket>, CBytes().U8(3).U32(0).F32(1), "malformed"},
	    {"a ped value of 0", &Read<tPedValuePacket>, CBytes().U8(1).U32(0).F32(0), "malformed"},
	    {"a ped value of 2.5", &Read<tPedValuePacket>, CBytes().U8(1).U32(0).F32(2.5f), "malformed"},
	    {"a ped value with cut blocks", &Read<tPedValuePacket>, CBytes().U8(2).U32(5).Raw(blocks.data(), 20).F32(1),
	     "malformed"},
	    {"data passed on", &Read<tPassToClientPacket<false>>, {3, 0, 2, 0, 'x'}, "client 3 count 2"},
	    {"tagged data passed on", &Read<tPassToClientPacket<true>>, {9, 0, 3, 0, 2, 0}, "tag 9 client 3 count 2"},
	    {"data passed on with count 0", &Read<tPassToClientPacket<false>>, {3, 0, 0, 0, 'x'}, "malformed"},
	    {"session data", &Read<tSessionDataPacket>, {1, 3, 'x', 'y', 'z'}, "flags 1 'xyz'"},
	    {"session data cleared", &Read<tSessionDataPacket>, {0, 200}, "flags 0"},
	    {"session data cut", &Read<tSessionDataPacket>, {1, 4, 'x', 'y', 'z'}, "malformed"},
	    {"a session mode", &Read<tSessionModePacket>, {0xEE, 0xFF, 2}, "episode -1 mode 2"},
	    {"a ped's fall",
	     &Read<tRelayPacket<9>>,
	     {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
	     "element 8 fields 1 2 3 4 5 6 7 8 9"},
	    {"a ped's fall cut", &Read<tRelayPacket<9>>, {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, "malformed"},
	};
	// The case's description names a failing row.
	for (const tCase& Case : cases)
		EXPECT_EQ(Case.m_pfnRead(Case.m_Bytes), Case.m_strFields) << Case.m_szWhat;
}

TEST(GamePacketRecordsTest, RelayedRecordsWriteWhatTheServerSends)
{
	// An enter that the server confirms, and an exit, which names no vehicle.
	auto Written = [](auto Record) {
		// Tell gives the count of bytes written, which the lambda copies out for comparison.
		Packet packet;
		Record.Write(packet);
		return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.Tell());
	};
	// The enter's flag is set, so vehicle 4 follows action 3; the exit's flag is clear, so it ends
	// after its action.
	EXPECT_EQ(Written(tEnterExitPacket{7, 3, true, 4}), std::vector<uint8_t>({7, 0, 0, 0, 3, 4, 0, 0, 0}));
	EXPECT_EQ(Written(tEnterExitPacket{7, 1, false, 0}), std::vector<uint8_t>({7, 0, 0, 0, 1}));
	// 258 is 2 + 1 × 256, hence the bytes 2, 1, 0, 0 before the final 1.
	EXPECT_EQ(Written(tVehicleSwitchPacket{258, 1}), std::vector<uint8_t>({2, 1, 0, 0, 1}));
	tRelayPacket<1> Relay{5, {9}};
	EXPECT_EQ(Written(Relay), std::vector<uint8_t>({5, 0, 0, 0, 9}));
	// With no fields a relay is its element id alone.
	tRelayPacket<0> Jump{6, {}};
	EXPECT_EQ(Written(Jump), std::vector<uint8_t>({6, 0, 0, 0}));
}
