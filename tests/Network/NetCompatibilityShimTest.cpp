/*
 * Drives CNetCompatibilityShim through CRecordingServer and through a local probe subclass.
 * PacketEvent must pass to ProcessPacket only datagrams that carry the full eight-byte header with
 * the magic bytes in their exact order. The id comes from the little-endian bytes after the magic,
 * and the rest goes in as a read-only stream. Disconnect events must arrive as OnPlayerDisconnect
 * calls.
 */
#include "RecordingServer.h"

#include <gtest/gtest.h>

using namespace Talvex3D;
using tCall = CRecordingServer::tCall;

namespace
{

// A made-up peer value, only passed through and compared in these tests.
void* const PEER = reinterpret_cast<void*>(0x1234);

struct tHeaderCase
{
	const char* m_szName;
	std::vector<uint8_t> m_Datagram;
	bool m_bReaches;
	unsigned int m_uiId;
	std::vector<uint8_t> m_Payload;
};

} // namespace

TEST(NetCompatibilityShimTest, HeaderCheckDecidesWhatReachesProcessPacket)
{
	// Bytes 4 to 7 are the id, least significant first: 0x0C,0,0,0 gives 12. Shorter than eight
	// bytes, one magic byte changed, the magic reversed or a leading 0x86 byte: none of these
	// reach ProcessPacket.
	const tHeaderCase cases[] = {
	    {"header only", {0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00, 0x00}, true, 12, {}},
	    {"payload", {0x02, 0x34, 0x52, 0x54, 0x06, 0x00, 0x00, 0x00, 0x02, 'h', 'i'}, true, 6, {0x02, 'h', 'i'}},
	    {"large id", {0x02, 0x34, 0x52, 0x54, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, true, 0xFFFFFFFF, {0x01}},
	    {"seven bytes", {0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00}, false, 0, {}},
	    {"magic only", {0x02, 0x34, 0x52, 0x54}, false, 0, {}},
	    {"empty", {}, false, 0, {}},
	    {"wrong magic", {0x02, 0x34, 0x52, 0x55, 0x0C, 0x00, 0x00, 0x00}, false, 0, {}},
	    {"big-endian magic", {0x54, 0x52, 0x34, 0x02, 0x0C, 0x00, 0x00, 0x00}, false, 0, {}},
	    {"websocket prefix", {0x86, 0x02, 0x34, 0x52, 0x54, 0x0C, 0x00, 0x00, 0x00}, false, 0, {}},
	};
	for (const tHeaderCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		CRecordingServer server;
		server.PacketEvent(PEER, test.m_Datagram.size(), test.m_Datagram.data());
		if (!test.m_bReaches)
		{
			EXPECT_TRUE(server.m_Calls.empty());
			continue;
		}
		ASSERT_EQ(server.m_Calls.size(), 1u);
		EXPECT_EQ(server.m_Calls[0], (tCall{tCall::PACKET, PEER, test.m_uiId, test.m_Payload}));
	}
}

TEST(NetCompatibilityShimTest, PayloadStreamIsReadOnlyAndBounded)
{
	struct CProbe : CNetCompatibilityShim
	{
		size_t m_Written = 1, m_Overread = 1, m_Position = 0;
		void ProcessPacket(const tPeerInfo&, unsigned int, Stream* pStream) override
		{
			// Tell is read before the write and the reads move anything, so it shows where the
			// payload starts.
			m_Position = pStream->Tell();
			m_Written = pStream->Write("x", 1);
			uint8_t buffer[16];
			// This read takes the two payload bytes, so the next read finds nothing left and must
			// return 0.
			pStream->Read(buffer, sizeof(buffer));
			m_Overread = pStream->Read(buffer, sizeof(buffer));
		}
	} probe;
	uint8_t datagram[] = {0x02, 0x34, 0x52, 0x54, 0x01, 0x00, 0x00, 0x00, 'a', 'b'};
	probe.PacketEvent(PEER, sizeof(datagram), datagram);
	EXPECT_EQ(probe.m_Position, 8u);
	EXPECT_EQ(probe.m_Written, 0u);
	EXPECT_EQ(probe.m_Overread, 0u);
	EXPECT_EQ(datagram[8], 'a');
}

TEST(NetCompatibilityShimTest, TransportEventsBecomeServerCalls)
{
	CRecordingServer server;
	server.DisconnectEvent(PEER, 9);
	// A local disconnect has no peer, so it arrives as a disconnect call with a null peer and the
	// given reason.
	server.LocalDisconnectEvent(6);
	EXPECT_EQ(server.m_Calls,
	          (std::vector<tCall>{{tCall::DISCONNECT, PEER, 9, {}}, {tCall::DISCONNECT, nullptr, 6, {}}}));
}
