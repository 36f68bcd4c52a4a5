/*
 * Runs the element API through the JavaScript VM: CreateMachine builds and registers a
 * CJSScripting VM, and Run feeds it code named test.js. One test checks the constants, client
 * lookups and element properties from script, then confirms that a netFlags write reaches the C++
 * object. The other binds a network handler, delivers a client event to it, and checks the packets
 * the handler's writes produce. It also checks that the handler's self-removal makes a second
 * delivery fail.
 */
#include "ScriptedApiTestSupport.h"

#include <JSScripting/JSScripting.h>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

class ElementApiJS : public ScriptedApiTest
{
  protected:
	CScriptingVM* CreateMachine(CScripting* pScripting) override
	{
		// Global setup comes first, and a failure at any step leaves the test with no VM.
		if (!CJSScripting::GlobalInitialise())
			return nullptr;
		auto* pVM = new CJSScripting(pScripting);
		// A VM that fails to start or is refused by the host is deleted here, since nothing else
		// holds it.
		if (!pVM->Initialise() || !pScripting->AddVM(pVM->GetId(), pVM))
		{
			delete pVM;
			return nullptr;
		}
		return pVM;
	}
	bool Run(const std::string& strCode)
	{
		return ScriptedApiTest::Run(strCode, "test.js");
	}
};

TEST_F(ElementApiJS, AScriptSeesElementsAndClients)
{
	AddClientAndCar();
	// A failed check throws from the script, so Run returns false and the streamed log shows which
	// check failed.
	EXPECT_TRUE(Run(R"(
		function check(condition, what) { if (!condition) throw new Error(what); }
		check(INVALID_NETWORK_ID == 4294967295 && INVALID_CLIENT_ID == -1, "constants");
		let message = "";
		try { getClient(256); } catch (e) { message = String(e); }
		check(message.includes("index out of bounds"), message);
		const clients = getClients();
		check(clients.length == 1 && clients[0].name == "zed" && clients[0].index == 3, "clients");
		const car = getElementFromId(0);
		check(car.position.x == 1 && car.name == "car" && car.parent == null && car.netFlags.registered, "car");
		car.name = null;
		check(car.name == null && getElementFromName("car") == null, "name");
		car.netFlags.transient = true;
	)")) << m_strLog;
	EXPECT_TRUE(m_pCar->HasFlag(NETOBJECT_TRANSIENT));
}

TEST_F(ElementApiJS, AScriptHandlesANetworkEventFromAClient)
{
	AddClientAndCar();
	ASSERT_TRUE(Run(R"(
		addNetworkHandler("Honk", function(client, times, car) {
			if (!(client.name == "zed" && client.index == 3 && times == 2 && car.id == 0))
				throw new Error("unexpected arguments");
			car.setData("n", "x");
			client.administrator = true;
			removeNetworkHandler("honk");
		});
	)")) << m_strLog;

	// The handler was added as "Honk" and removed as "honk", and the second delivery's log names
	// it in lower case, so the names matched regardless of case.
	EXPECT_TRUE(Deliver(m_pClient, m_Honk)) << m_strLog;
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 2u) << m_strLog;
	EXPECT_EQ(Packets[0].m_pPeer, Peer(3));
	// The element data goes only to peer 3. The administrator change follows as the second packet.
	EXPECT_EQ(Packets[0].m_Bytes,
	          Sent(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'n', 0x02, 0x01, 'x'}));
	EXPECT_EQ(Packets[1].m_Bytes, Sent(36, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}));

	EXPECT_FALSE(Deliver(m_pClient, m_Honk));
	EXPECT_NE(m_strLog.find("Network event honk not bound serverside"), std::string::npos) << m_strLog;
}

} // namespace
} // namespace Talvex3D::Testing
