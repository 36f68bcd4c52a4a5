// Packet 11 payloads as clients send them: a name, then values that may refer to elements. The
// handlers touch every value they are given, and each one removes the other handler of its name
// now and then, so that removal during a delivery is exercised too.

#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/MemoryStream.h>
#include <Engine/Scripting.h>

#include <cstdint>

using namespace Talvex3D;

namespace
{

class CTouchingFunction : public CFunction
{
  public:
	explicit CTouchingFunction(CNetworkHandlers* pTable) : m_pTable(pTable)
	{
	}

	bool Call(const CArgumentArray& Arguments, CReturnValue*) override
	{
		size_t iObjects = 0;
		for (CArgument* pArgument : Arguments)
			if (pArgument->IsObject() && pArgument->ToObject() != nullptr)
				iObjects++;
		// Some deliveries drop the handlers of the name they arrived under, and add them back.
		if (Arguments.GetCount() % 3 == 2)
		{
			m_pTable->RemoveHandlers("b", 1, nullptr);
			m_pTable->AddHandler(new CScriptNetworkHandler(nullptr, CNetworkHandlers::GetNameHash("b", 1), this));
		}
		return iObjects <= Arguments.GetCount();
	}

  private:
	CNetworkHandlers* m_pTable;
};

struct tWorld
{
	tWorld()
	{
		g_bAsserts = false;
		for (int32_t i = 0; i < 4; i++)
		{
			auto* pElement = new CNetObject(&m_Manager);
			m_Manager.RegisterNetObject(pElement);
			pElement->SetId(i);
			pElement->Release();
		}
		m_pFunction = new CTouchingFunction(&m_Table);
		for (const char* szName : {"a", "b", "b"})
			m_Table.AddHandler(
			    new CScriptNetworkHandler(nullptr, CNetworkHandlers::GetNameHash(szName, 1), m_pFunction));
	}

	CNetObjectMgr m_Manager{nullptr, true, nullptr, nullptr};
	CNetworkHandlers m_Table{true};
	CTouchingFunction* m_pFunction;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static tWorld World;
	auto* pStream = new CMemoryStream(const_cast<uint8_t*>(pData), iSize, true, false);
	World.m_Table.ProcessNetworkEvent(nullptr, pStream, &World.m_Manager);
	pStream->Release();
	return 0;
}
