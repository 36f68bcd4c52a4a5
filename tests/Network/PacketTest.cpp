/*
 * Checks the bytes Packet produces. An id constructor writes the magic and the little-endian id as
 * an eight-byte header, and later writes go after it. The default constructor starts with no
 * header.
 */
#include <Network/Packet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Talvex3D;

namespace
{

// Copies GetLength bytes from GetBuffer, so the result is exactly what has been written so far.
std::vector<uint8_t> Bytes(Packet& packet)
{
	const uint8_t* pBuffer = static_cast<const uint8_t*>(packet.GetBuffer());
	return std::vector<uint8_t>(pBuffer, pBuffer + packet.GetLength());
}

} // namespace

TEST(PacketTest, IdOnlyPacketIsExactlyTheHeader)
{
	Packet packet(12);
	EXPECT_EQ(Bytes(packet), (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00, 0x00}));

	Packet highId(0x01020304);
	// 0x01020304 is written low byte first: 04 03 02 01.
	EXPECT_EQ(Bytes(highId), (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 0x04, 0x03, 0x02, 0x01}));
}

TEST(PacketTest, PayloadFollowsTheHeaderAcrossTheInlineLimit)
{
	Packet packet(4);
	const uint8_t* pInline = packet.GetBuffer();
	std::vector<uint8_t> payload(1000);
	for (size_t i = 0; i < payload.size(); ++i)
		payload[i] = uint8_t(i * 7 + 3);
	// Written in pieces so that the move to the heap happens mid-payload.
	for (size_t offset = 0; offset < payload.size(); offset += 100)
		ASSERT_EQ(packet.Write(payload.data() + offset, 100), 100u);

	std::vector<uint8_t> expected{0x02, 0x34, 0x52, 0x54, 0x04, 0x00, 0x00, 0x00};
	expected.insert(expected.end(), payload.begin(), payload.end());
	EXPECT_EQ(Bytes(packet), expected);
	// The buffer moved: 8 header bytes plus 1000 payload bytes outgrew the inline storage, and the
	// capacity grew to 1024.
	EXPECT_NE(packet.GetBuffer(), pInline);
	EXPECT_EQ(packet.GetCapacity(), 1024u);
}

TEST(PacketTest, HeaderlessPacketStartsEmpty)
{
	Packet record;
	EXPECT_EQ(record.GetLength(), 0u);
	const uint8_t bytes[] = {0xAA, 0xBB};
	record.Write(bytes, sizeof(bytes));
	EXPECT_EQ(Bytes(record), (std::vector<uint8_t>{0xAA, 0xBB}));
}
