// Every client packet's record, of both layers, reads the input as its payload, without a server.
// A record that reads must hold what its layout allows (sync records inside the packet), and one
// that the server writes again must write the bytes it read.
#include <Server/Base/BasePacketRecords.h>
#include <Server/Game/GamePacketRecords.h>

#include <Network/Packet.h>

#include <Engine/MemoryStream.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Talvex3D;

namespace
{

// Reads the input as TRecord's payload; Check gets the record and its stream when it reads.
template <class TRecord, class TCheck> void Parse(const uint8_t* pData, size_t iSize, TCheck Check)
{
	CMemoryStream stream(const_cast<uint8_t*>(pData), iSize, true, false);
	TRecord Record;
	if (Record.Read(&stream))
		Check(Record, stream);
}

template <class TRecord> void Parse(const uint8_t* pData, size_t iSize)
{
	Parse<TRecord>(pData, iSize, [](const TRecord&, CMemoryStream&) {});
}

// The bytes the record writes are the ones it read, or with bWhole the whole input (a record
// that passes on the rest of its packet).
template <class TRecord, bool bWhole = false> void ParseAndWrite(const uint8_t* pData, size_t iSize)
{
	Parse<TRecord>(pData, iSize, [&](const TRecord& Record, CMemoryStream& stream) {
		const size_t iRead = bWhole ? iSize : stream.Tell();
		Packet packet;
		Record.Write(packet);
		if (packet.Tell() != iRead || std::memcmp(packet.GetBuffer(), pData, iRead) != 0)
			abort();
	});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	Parse<tConnectRequest>(pData, iSize);
	Parse<tReadyPacket>(pData, iSize);
	Parse<tSyncPacket>(pData, iSize, [&](const tSyncPacket& Sync, CMemoryStream&) {
		size_t iNext = Sync.m_iFirst;
		for (uint16_t i = 0; i < Sync.m_usCount; ++i)
		{
			tSyncPacket::tRecord Record;
			if (!Sync.ReadRecord(iNext, Record))
				break;
			if (Record.m_iStart != iNext + 10 || Record.End() > iSize)
				abort();
			iNext = Record.End();
		}
	});
	Parse<tChatPacket>(pData, iSize, [](const tChatPacket& Chat, CMemoryStream&) {
		if (Chat.m_uiLength == 0 || Chat.m_uiLength > MAX_PACKET_TEXT_LENGTH || Chat.m_szText[Chat.m_uiLength] != '\0')
			abort();
	});
	Parse<tCommandPacket>(pData, iSize);
	Parse<tNetworkEventPacket>(pData, iSize);
	Parse<tDeleteElementsPacket>(pData, iSize, [](const tDeleteElementsPacket& Deleted, CMemoryStream&) {
		uint32_t uiElement;
		for (uint16_t i = 0; i < Deleted.m_usCount && Deleted.ReadElement(uiElement); ++i)
		{
		}
	});
	Parse<tQuitPacket>(pData, iSize);
	Parse<tKeyBindPacket>(pData, iSize);
	Parse<tRequestSyncerPacket>(pData, iSize);
	Parse<tClientStatePacket>(pData, iSize);

	Parse<tClientFilesPacket>(pData, iSize);
	Parse<tEnterExitPacket>(pData, iSize, [&](const tEnterExitPacket& Action, CMemoryStream& stream) {
		if (tEnterExitPacket::NamesVehicle(Action.m_ucAction) && !Action.m_bVehicleRead)
			return;
		Packet packet;
		Action.Write(packet);
		if (packet.Tell() != stream.Tell() || std::memcmp(packet.GetBuffer(), pData, stream.Tell()) != 0)
			abort();
	});
	Parse<tPedWastedPacket>(pData, iSize);
	Parse<tLocalElementPacket>(pData, iSize);
	ParseAndWrite<tVehicleSwitchPacket>(pData, iSize);
	ParseAndWrite<tPedValuePacket>(pData, iSize);
	Parse<tPickupCollectedPacket>(pData, iSize);
	ParseAndWrite<tPassToClientPacket<false>, true>(pData, iSize);
	ParseAndWrite<tPassToClientPacket<true>, true>(pData, iSize);
	Parse<tSessionModePacket>(pData, iSize);
	Parse<tQuickMatchRequestPacket>(pData, iSize);
	Parse<tSessionDataPacket>(pData, iSize);
	Parse<tSessionDataQueryPacket>(pData, iSize);
	Parse<tCameraInteriorPacket>(pData, iSize);
	ParseAndWrite<tRelayPacket<0>>(pData, iSize);
	ParseAndWrite<tRelayPacket<1>>(pData, iSize);
	ParseAndWrite<tRelayPacket<4>>(pData, iSize);
	ParseAndWrite<tRelayPacket<8>>(pData, iSize);
	ParseAndWrite<tRelayPacket<9>>(pData, iSize);
	return 0;
}
