#include "ElementApiTestSupport.h"

#include <Multiplayer/NetworkHandlers.h>

#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/MemoryStream.h>
#include <Engine/ScriptingNatives.h>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

// The element API and the network handlers in a Lua machine, as a server publishes them.
class ElementApiLua : public ReplicationTest
{
  protected:
	void SetUp() override
	{
		ReplicationTest::SetUp();
		m_pScripting = new CScripting();
		m_pScripting->m_pDefineHandlers = &m_Defines;
		RegisterScriptingNatives(m_pScripting);
		RegisterVectorNatives(&m_pScripting->m_Global);
		m_Classes = RegisterElementFunctions(&m_pScripting->m_Global, m_pManager.get(), &m_Defines);
		m_Table.RegisterFunctions(&m_pScripting->m_Global);
		CLuaScripting* pVM = RegisterLuaVM(m_pScripting);
		ASSERT_TRUE(pVM->DefineClasses());
		m_pEnvironment = pVM->CreateEnvironment("test");
	}
	void TearDown() override
	{
		m_pEnvironment->Destroy();
		m_Table.RemoveHandlers(nullptr);
		delete m_pScripting;
		ReplicationTest::TearDown();
	}

	bool Run(const std::string& strCode)
	{
		auto* pStream = new CMemoryStream(const_cast<char*>(strCode.data()), strCode.size(), true, false);
		testing::internal::CaptureStdout();
		bool bResult = m_pEnvironment->DoFile(pStream, "test.lua");
		m_strLog = testing::internal::GetCapturedStdout();
		pStream->Release();
		return bResult;
	}

	bool Deliver(CNetMachine* pSender, std::vector<uint8_t> Payload)
	{
		auto* pStream = new CMemoryStream(Payload.data(), Payload.size(), true, false);
		testing::internal::CaptureStdout();
		bool bResult = m_Table.ProcessNetworkEvent(pSender, pStream, m_pManager.get());
		m_strLog = testing::internal::GetCapturedStdout();
		pStream->Release();
		return bResult;
	}

	CDefineHandlers m_Defines;
	CNetworkHandlers m_Table{true};
	CScripting* m_pScripting = nullptr;
	CScriptEnvironment* m_pEnvironment = nullptr;
	tElementScriptClasses m_Classes;
	std::string m_strLog;
};

TEST_F(ElementApiLua, AScriptSeesElementsAndClients)
{
	CNetMachine* pClient = AddClient(3);
	pClient->SetReflectedClass(m_Classes.m_pClientClass);
	pClient->SetName("zed");
	CTestElement* pCar = AddElement({1, 2, 3}); // id 0
	pCar->SetReflectedClass(m_Classes.m_pElementClass);
	pCar->SetName("car");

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
	EXPECT_TRUE(pCar->HasFlag(NETOBJECT_TRANSIENT));
}

TEST_F(ElementApiLua, AScriptHandlesANetworkEventFromAClient)
{
	CNetMachine* pClient = AddClient(3);
	pClient->SetReflectedClass(m_Classes.m_pClientClass);
	pClient->SetName("zed");
	CTestElement* pCar = AddElement(); // id 0
	pCar->SetReflectedClass(m_Classes.m_pElementClass);
	pCar->SetCreatedFor(pClient, true);

	ASSERT_TRUE(Run(R"(
		addNetworkHandler("Honk", function(client, times, car)
			assert(client.name == "zed" and client.index == 3 and times == 2 and car.id == 0)
			car:setData("n", times)
			client.administrator = true
			removeNetworkHandler("honk")
		end)
	)")) << m_strLog;
	m_Net.Take();

	// "honk" with the values 2 and element 0.
	const std::vector<uint8_t> Honk = {4, 'h', 'o', 'n', 'k', 2, 4, 2, 0, 0, 0, 6, 0, 0, 0, 0};
	EXPECT_TRUE(Deliver(pClient, Honk)) << m_strLog;
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 2u) << m_strLog;
	EXPECT_EQ(Packets[0].m_pPeer, Peer(3));
	EXPECT_EQ(Packets[0].m_Bytes,
	          Sent(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'n', 0x04, 0x02, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Packets[1].m_Bytes, Sent(36, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}));

	// The handler removed itself.
	EXPECT_FALSE(Deliver(pClient, Honk));
	EXPECT_NE(m_strLog.find("Network event honk not bound serverside"), std::string::npos) << m_strLog;
	EXPECT_EQ(m_Table.GetHandlerCount(), 0u);
}

} // namespace
} // namespace Talvex3D::Testing
