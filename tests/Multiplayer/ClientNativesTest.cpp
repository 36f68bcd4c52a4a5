/*
 * Tests the script-facing client API on the ElementApiTest fixture: global lookups of clients and
 * the console, client properties, the administrator and player setters, client data, and the
 * transport-backed ip, ping and disconnect members. Each test adds machines to slots, calls
 * natives and properties by name, and checks the result text or the packets that m_Net.Take()
 * drains. Take empties the queue, so each check sees only what the calls since the last Take sent.
 * The ClientTransport fixture swaps in its own manager and a transport that records disconnects.
 * Use picks server or client mode and must be called before any member.
 */
#include "ElementApiTestSupport.h"

#include <utility>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

// Slots span 0 to 255. Indexes 256 and -1 are errors. The empty slot 0, the unjoined slot 7 and
// the console slot 255 read as null rather than failing.
TEST_F(ElementApiTest, ClientListsSkipEmptyUnjoinedAndConsoleSlots)
{
	CNetMachine* pConsole = AddConsole();
	CNetMachine* pFirst = AddClient(2);
	// Added with false, so the slot holds a machine that has not joined, and both getClient and
	// getClients leave it out.
	AddClient(7, false);
	CNetMachine* pSecond = AddClient(9);

	EXPECT_EQ(Call("getClient", 256).m_strError, "index out of bounds");
	EXPECT_EQ(Call("getClient", -1).m_strError, "index out of bounds");
	EXPECT_EQ(Call("getClient", 0).Text(), "null");
	EXPECT_EQ(Call("getClient", 7).Text(), "null") << "not joined yet";
	EXPECT_EQ(Call("getClient", 255).Text(), "null") << "the console";
	EXPECT_EQ(Call("getClient", 2).Object(), pFirst);
	// Lists only joined, non-console clients, in slot order.
	EXPECT_EQ(Call("getClients").Objects(), (std::vector<CBaseObject*>{pFirst, pSecond}));
	EXPECT_EQ(Call("getConsole").Object(), pConsole);

	// A manager without a client table has no clients at all.
	EventHandlers::CEventHandlers Events{nullptr};
	// The last argument is the machine table, which is left null here, so the client functions
	// answer null instead of reading slots.
	CNetObjectMgr Bare(&Events, true, nullptr, nullptr);
	ReflectedNamespace Global{"global"};
	RegisterElementFunctions(&Global, &Bare, nullptr);
	for (const char* szName : {"getClients", "getConsole"})
	{
		const ReflectedFunction* pFunction = FindFunction(Global.GetFunctions(), szName);
		// Run is called directly because the fixture's Call helper looks only in its own m_Global.
		EXPECT_EQ(Run(pFunction->m_Function, pFunction->m_pUser, nullptr).Text(), "null") << szName;
	}
	const ReflectedFunction* pGetClient = FindFunction(Global.GetFunctions(), "getClient");
	// Even an index in range yields null, since there is no table to look in.
	EXPECT_EQ(Run(pGetClient->m_Function, pGetClient->m_pUser, nullptr, 3).Text(), "null");
}

TEST_F(ElementApiTest, ClientPropertiesRead)
{
	CNetMachine* pClient = AddClient(4);
	pClient->SetName("zed");
	pClient->SetGame(3);
	pClient->SetGameVersion(2);
	EXPECT_EQ(Get(pClient, "index").Text(), "4");
	EXPECT_EQ(Get(pClient, "name").Text(), "'zed'");
	EXPECT_EQ(Get(pClient, "game").Text(), "3");
	EXPECT_EQ(Get(pClient, "gameVersion").Text(), "2");
	EXPECT_EQ(Get(pClient, "console").Text(), "false");
	EXPECT_EQ(Get(pClient, "administrator").Text(), "false");
	// Reads null because no element has been assigned as this client's player.
	EXPECT_EQ(Get(pClient, "player").Text(), "null");
	EXPECT_EQ(Get(AddConsole(), "console").Text(), "true");
}

TEST_F(ElementApiTest, AdministratorIsSentToEveryoneOnlyWhenItChanges)
{
	CNetMachine* pClient = AddClient(4);
	// The first change is broadcast once to every peer on channel 8.
	EXPECT_TRUE(Set(pClient, "administrator", true).m_bSucceeded);
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_TRUE(Packets[0].m_bEveryone);
	EXPECT_EQ(Packets[0].m_ucChannel, 8);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(36, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}));
	EXPECT_EQ(Get(pClient, "administrator").Text(), "true");

	// Setting the same value again sends nothing. Only the switch back to false sends, with bytes
	// that differ from the first packet only in the last one.
	EXPECT_TRUE(Set(pClient, "administrator", true).m_bSucceeded);
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_TRUE(Set(pClient, "administrator", false).m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(36, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
	// The setter takes only a boolean; an integer 1 is rejected rather than converted.
	EXPECT_EQ(Set(pClient, "administrator", 1).m_strError, "Expected boolean for argument 1");
}

TEST_F(ElementApiTest, ThePlayerElementOfAClient)
{
	CNetMachine* pClient = AddClient(4);
	// Held, since it is read after the script has destroyed it.
	Strong<CTestElement> pElement(AddElement()); // id 0

	EXPECT_TRUE(Set(pClient, "player", pElement).m_bSucceeded);
	std::vector<tSent> Packets = m_Net.Take();
	// Assigning a player sends two packets. The second one is addressed only to the client's own
	// peer.
	ASSERT_EQ(Packets.size(), 2u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(28, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Packets[1].m_pPeer, Peer(4));
	EXPECT_EQ(Packets[1].m_Bytes, Sent(5, {0xFF, 0xFF, 0xFF, 0xFF})) << "not created for the client yet";
	EXPECT_EQ(Get(pClient, "player").Object(), pElement);
	EXPECT_EQ(Call("getClientFromPlayerElement", pElement).Object(), pClient);
	// An element that no client holds as its player maps to null.
	EXPECT_EQ(Call("getClientFromPlayerElement", AddElement()).Text(), "null");
	EXPECT_EQ(Set(pClient, "player", 5).m_strError, "Expected Element for argument 1");

	// despawnPlayer both clears the link and destroys the element. Its first packet has the same
	// bytes that destroyElement sends in the element tests.
	EXPECT_TRUE(Method(pClient, "despawnPlayer").m_bSucceeded);
	EXPECT_EQ(Get(pClient, "player").Text(), "null");
	EXPECT_FALSE(pElement->HasFlag(NETOBJECT_REGISTERED)) << "the player element is destroyed";
	Packets = m_Net.Take();
	// Only the first packet is checked, so the count is not asserted exactly.
	ASSERT_FALSE(Packets.empty());
	EXPECT_EQ(Packets[0].m_Bytes, Sent(13, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ElementApiTest, ClientDataIsSentToEveryone)
{
	CNetMachine* pClient = AddClient(4);
	EXPECT_EQ(Method(pClient, "setData", "k", "v").Text(), "true");
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_TRUE(Packets[0].m_bEveryone);
	EXPECT_EQ(Packets[0].m_Bytes,
	          Sent(26, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x02, 0x01, 'v'}));
	EXPECT_EQ(Method(pClient, "getData", "k").Text(), "'v'");
	// An object cannot be stored as data. The refusal sends nothing, since the Take after
	// removeData finds exactly one packet.
	EXPECT_EQ(Method(pClient, "setData", "f", static_cast<CBaseObject*>(pClient)).m_strError, "data is not storable");

	EXPECT_EQ(Method(pClient, "removeData", "k").Text(), "true");
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(26, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x00}));
	// A second remove finds no key and returns false. After that, getData gives undefined rather
	// than nil.
	EXPECT_EQ(Method(pClient, "removeData", "k").Text(), "false");
	EXPECT_EQ(Method(pClient, "getData", "k").m_pValue->GetType(), ARGUMENT_UNDEFINED);

	EXPECT_TRUE(Method(pClient, "removeAllData").m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	// removeAllData uses its own packet id, distinct from the per-key removal's.
	EXPECT_EQ(Packets[0].m_Bytes, Sent(27, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00}));
}

// A transport that also keeps its disconnects and reports a fixed ping.
class CKickingNetSystem : public CRecordingNetSystem
{
  public:
	// Records the call instead of dropping the peer, so a test can check which peer and reason
	// were passed.
	void Disconnect(void* pPeer, unsigned int uiReason) override
	{
		m_Disconnects.emplace_back(pPeer, uiReason);
	}
	unsigned int GetLastPing(void*) override
	{
		// A fixed value, so the ping property's result is known in advance.
		return 42;
	}

	std::vector<std::pair<void*, unsigned int>> m_Disconnects;
};

// The members that talk to the transport, on a server's manager and on a client's.
class ClientTransport : public ElementApiTest
{
  protected:
	// Replaces the base fixture's manager with one bound to m_Kicking and m_Machines in the chosen
	// mode. It then clears the global namespace and registers the natives again, so that name
	// lookups reach the new manager.
	void Use(bool bServer)
	{
		m_pManager = std::make_unique<CNetObjectMgr>(&m_Events2, bServer, &m_Kicking, &m_Machines);
		m_Global.Clear();
		m_Classes = RegisterElementFunctions(&m_Global, m_pManager.get(), nullptr);
		m_pClient = AddClient(4);
		// Only the first and last octets are set; the middle two stay 0, which gives 10.0.0.5.
		m_pClient->GetAddress().m_IPv4[0] = 10;
		m_pClient->GetAddress().m_IPv4[3] = 5;
		m_pConsole = AddConsole();
	}
	void TearDown() override
	{
		// Empties slots 4 and 255, the two Use filled, before the base teardown runs.
		m_Machines.RemoveMachine(4);
		m_Machines.RemoveMachine(255);
		ElementApiTest::TearDown();
	}

	EventHandlers::CEventHandlers m_Events2{nullptr};
	CKickingNetSystem m_Kicking;
	CNetMachine* m_pClient = nullptr;
	CNetMachine* m_pConsole = nullptr;
};

TEST_F(ClientTransport, OnTheServer)
{
	Use(true);
	EXPECT_EQ(Get(m_pClient, "ip").Text(), "'10.0.0.5'");
	EXPECT_EQ(Get(m_pClient, "ping").Text(), "42");
	// The console reports 0, not the transport's fixed 42.
	EXPECT_EQ(Get(m_pConsole, "ping").Text(), "0");

	EXPECT_TRUE(Method(m_pClient, "disconnect").m_bSucceeded);
	ASSERT_EQ(m_Kicking.m_Disconnects.size(), 1u);
	EXPECT_EQ(m_Kicking.m_Disconnects[0], std::make_pair(Peer(4), 13u));
	// The console cannot be disconnected, and the count staying at 1 shows that no call reached
	// the transport.
	EXPECT_EQ(Method(m_pConsole, "disconnect").m_strError, "Cannot disconnect the console");
	EXPECT_EQ(m_Kicking.m_Disconnects.size(), 1u);
}

// In client mode, ip, ping and disconnect on a remote client all fail with the serverside error,
// while the console's ping still reads 0.
TEST_F(ClientTransport, OffTheServer)
{
	Use(false);
	EXPECT_EQ(Get(m_pClient, "ip").m_strError, "Must be used serverside");
	EXPECT_EQ(Get(m_pClient, "ping").m_strError, "Must be used serverside");
	EXPECT_EQ(Get(m_pConsole, "ping").Text(), "0");
	EXPECT_EQ(Method(m_pClient, "disconnect").m_strError, "Must be used serverside");
	EXPECT_TRUE(m_Kicking.m_Disconnects.empty());
}

} // namespace
} // namespace Talvex3D::Testing
