// Arbitrary datagrams through the packet-event path: the header check, then a handler that
// reads the payload with every reader the packet handlers use, in an order the bytes choose.
#include <Network/NetCompatibilityShim.h>

#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>

#include <cstdint>
#include <cstdlib>

using namespace Talvex3D;

namespace
{

class CReadingServer : public CNetCompatibilityShim
{
  public:
	void ProcessPacket(const tPeerInfo&, unsigned int uiId, Stream* pStream) override
	{
		CBinaryReader reader(pStream);
		// The packet id picks the first reader, and each byte read after a reader picks the next
		// one.
		uint8_t ucOp = uint8_t(uiId);
		// At most 64 reads are made per packet, so every input finishes quickly.
		for (int i = 0; i < 64; ++i)
		{
			if (!ReadOne(reader, ucOp))
				return;
			if (!reader.ReadUInt8(&ucOp, 1))
				return;
		}
	}

  private:
	static bool ReadOne(CBinaryReader& reader, uint8_t ucOp)
	{
		// Only the low decimal digit matters: for example, op 23 gives 3 and reads one uint64.
		switch (ucOp % 10)
		{
		case 0: {
			bool bValue;
			return reader.ReadBoolean(bValue);
		}
		case 1: {
			uint16_t values[3];
			return reader.ReadUInt16(values, 3);
		}
		case 2: {
			uint32_t uiValue;
			return reader.ReadUInt32(&uiValue, 1);
		}
		case 3: {
			uint64_t ullValue;
			return reader.ReadUInt64(&ullValue, 1);
		}
		case 4: {
			float values[3];
			return reader.ReadSingle(values, 3);
		}
		case 5: {
			double dValue;
			return reader.ReadDouble(&dValue, 1);
		}
		case 6: {
			int iValue;
			return reader.Read7BitEncodedInt(&iValue);
		}
		case 7: {
			size_t length = 0;
			char* szText = reader.ReadString(&length);
			if (szText == nullptr)
				return false;
			// The returned text is released with _GFree, once it has been checked for null.
			_GFree(szText);
			return true;
		}
		case 8: {
			int8_t cValue;
			return reader.ReadInt8(&cValue, 1);
		}
		default: {
			int32_t values[2];
			return reader.ReadInt32(values, 2);
		}
		}
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
	static CReadingServer* s_pServer = new CReadingServer;
	// The peer value 1 is just a non-null identity for the sender.
	s_pServer->PacketEvent(reinterpret_cast<void*>(1), size, pData);
	return 0;
}
