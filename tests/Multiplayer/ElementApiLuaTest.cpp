/*
 * Runs the same element API checks through the Lua VM, which RegisterLuaVM creates and registers
 * in one call. The code is fed to it as test.lua. One test reads constants, clients and elements
 * from script and shows that writing a read-only net flag raises an error while the transient
 * write reaches the C++ object. The other delivers a client network event to a script handler,
 * checks the packets the handler's writes produce, and checks that the handler removed itself.
 */
#include "ScriptedApiTestSupport.h"

#include <LuaScripting/LuaScripting.h>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

class ElementApiLua : public ScriptedApiTest
{
  protected:
	CScriptingVM* CreateMachine(CScripting* pScripting) override
	{
		return RegisterLuaVM(pScripting);
	}
	bool Run(const std::string& strCode)
	{
		return ScriptedApiTest::Run(strCode, "test.lua");
	}
};

TEST_F(ElementApiLua, AScriptSeesElementsAndClients)
{
	AddClientAndCar();
	// Lua arrays start at 1, so clients[1] and all[1] are the first entries. pcall turns the
	// errors into values the asserts can inspect.
	EXPECT_TRUE(Run(R"(
		assert(INVALID_NETWORK_ID == 4294967295 and INVALID_CLIENT_ID == -1)
		local ok, err = pcall(getClient, 256)
		assert(not ok and err:find("index out of bounds"), err)
		local clients = getClients()
		assert(#clients == 1 and clients[1] == getClient(3) and clients[1].name == "zed")
		local all = getElementsByType(0)
		assert(#all == 1 and all[1].id == 0 and getElementFromName("car") == all[1])
		local car = getElementFromId(0)
		assert(car.position.x == 1 and car.name == "car" and car.parent == nil and car.netFlags.registered)
		car.name = nil
		assert(car.name == nil and getElementFromName("car") == nil)
		car.netFlags.transient = true
		ok, err = pcall(function() car.netFlags.registered = false end)
		assert(not ok and err:find("readonly"), err)
	)")) << m_strLog;
	EXPECT_TRUE(m_pCar->HasFlag(NETOBJECT_TRANSIENT));
}

TEST_F(ElementApiLua, AScriptHandlesANetworkEventFromAClient)
{
	AddClientAndCar();
	ASSERT_TRUE(Run(R"(
		addNetworkHandler("Honk", function(client, times, car)
			assert(client.name == "zed" and client.index == 3 and times == 2 and car.id == 0)
			car:setData("n", times)
			client.administrator = true
			removeNetworkHandler("honk")
		end)
	)")) << m_strLog;

	// The handler's asserts raise a Lua error on any mismatch, which makes this delivery return
	// false.
	EXPECT_TRUE(Deliver(m_pClient, m_Honk)) << m_strLog;
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 2u) << m_strLog;
	EXPECT_EQ(Packets[0].m_pPeer, Peer(3));
	// Lua passes times as the number 2, so the value bytes differ from the JS test's string 'x'.
	EXPECT_EQ(Packets[0].m_Bytes,
	          Sent(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'n', 0x04, 0x02, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Packets[1].m_Bytes, Sent(36, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}));

	// The handler removed itself.
	EXPECT_FALSE(Deliver(m_pClient, m_Honk));
	EXPECT_NE(m_strLog.find("Network event honk not bound serverside"), std::string::npos) << m_strLog;
	// The self-removal left no handler at all in the table.
	EXPECT_EQ(m_Table.GetHandlerCount(), 0u);
}

} // namespace
} // namespace Talvex3D::Testing
