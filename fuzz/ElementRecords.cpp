// Element create records as clients send them (client-made elements): read one record after
// another from the input, register what reads, write every element back, destroy them all.
// Pending parent ids from the input exercise parent resolution, loops included.
#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/NetSystem.h>

#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Talvex3D;

namespace
{

// Connect and GetIPAddress report failure and GetLastPing reports zero, while every send reports
// success without sending anything, so the manager can run without a network.
class CNullNetSystem : public CNetSystem
{
  public:
	bool Connect(const char*, unsigned short) override
	{
		return false;
	}
	void Disconnect(void*, unsigned int) override
	{
	}
	void Update() override
	{
	}
	bool SendPacket(void*, Packet*, ePacketPriority, ePacketFlags, uint8_t) override
	{
		return true;
	}
	bool SendHostPacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override
	{
		return true;
	}
	bool SendEveryonePacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override
	{
		return true;
	}
	bool GetIPAddress(void*, CIPAddress&) override
	{
		return false;
	}
	unsigned int GetLastPing(void*) override
	{
		return 0;
	}
};

class CFuzzElement : public CNetObject
{
  public:
	using CNetObject::CNetObject;
	// Every element reports the zero vector as its position and claims success.
	bool GetPosition(CVector3D& vecPosition) override
	{
		vecPosition = {};
		return true;
	}
};

struct tWorld
{
	CNullNetSystem Net;
	CNetMachines Machines;
	// Members are built in declaration order, so Net and Machines exist before the manager
	// receives pointers to them.
	CNetObjectMgr Manager{nullptr, true, &Net, &Machines};
	tWorld()
	{
		// Two clients, so that syncer indices from the input can name somebody.
		for (size_t i = 0; i < 2; i++)
		{
			auto* pMachine = new CNetMachine(&Manager);
			pMachine->SetJoined(true);
			// Each machine gets a distinct non-null peer value, 0x100 and 0x101.
			pMachine->SetPeer(reinterpret_cast<void*>(0x100 + i));
			Machines.SetMachine(i, pMachine);
			pMachine->Release();
		}
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Built once and never freed, so the manager and machines keep their state from one input to
	// the next.
	static tWorld* s_pWorld = new tWorld();
	CNetObjectMgr& Manager = s_pWorld->Manager;

	CMemoryStream Input(const_cast<uint8_t*>(data), size, true, false);
	std::vector<CNetObject*> Registered;
	// At most 16 records are read per input, and reading also stops once the input is used up.
	for (int i = 0; i < 16 && Input.Tell() < size; i++)
	{
		size_t iBefore = Input.Tell();
		auto* pElement = new CFuzzElement(&Manager);
		// Registration is only tried when the record read; otherwise the element just loses its
		// reference below.
		if (pElement->ReadCreatePacket(&Input) && Manager.RegisterNetObject(pElement))
			Registered.push_back(pElement);
		pElement->Release();
		// A record that read no bytes would leave the position unchanged and be read again
		// forever, so the loop ends.
		if (Input.Tell() == iBefore)
			break;
	}
	for (CNetObject* pElement : Registered)
	{
		CUnlimitedStream Output;
		pElement->WriteCreatePacket(&Output);
		// Both clients get a chance at creation after each element is written.
		for (size_t c = 0; c < 2; c++)
			Manager.CreateObjectsAsNeeded(s_pWorld->Machines.GetMachine(c), 0);
	}
	// Every slot up to the limit is scanned, so the elements created along the way are destroyed
	// as well.
	for (size_t iSlot = 0; iSlot < Manager.GetSlotLimit(); iSlot++)
		if (CNetObject* pElement = Manager.GetObjectInSlot(iSlot))
			Manager.DestroyObject(pElement, true, true);
	// The world is shared, so anything left here would carry into the next input.
	if (Manager.GetObjectCount() != 0)
		std::abort();
	return 0;
}
