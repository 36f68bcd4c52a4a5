/*
 * Tests what RegisterElementFunctions adds to the global namespace and how the Element, Client and
 * NetObjectFlags members behave when called by name through the ElementApiTest helpers. The tests
 * cover the defines and classes, element lookups, state reads and writes, position and rotation,
 * the syncer rules, element data, parenting and per-client existence, the flag properties,
 * destruction and registration, and the checks on 'this'. Elements are added to the fixture's
 * manager and, where a test needs it, marked as created for a client. Each write is checked by
 * reading it back and by the packets m_Net.Take() drains from the recording transport.
 */
#include "ElementApiTestSupport.h"

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

// Keeps the order in which the namespace returns its classes.
std::vector<std::string> ClassNames(const ReflectedNamespace& Namespace)
{
	std::vector<std::string> Names;
	for (const auto& pClass : Namespace.GetClasses())
		Names.push_back(pClass->GetName());
	return Names;
}

TEST_F(ElementApiTest, RegistrationDefinesTheConstantsAndTheClasses)
{
	const std::vector<tDefine>& Defines = m_Defines.GetDefines();
	// There are exactly two defines. The client one sits in the unsigned field and reads -1 once
	// cast to int32_t.
	ASSERT_EQ(Defines.size(), 2u);
	EXPECT_EQ(Defines[0].m_strName, "INVALID_NETWORK_ID");
	EXPECT_EQ(Defines[0].m_eKind, DEFINE_UNSIGNED);
	EXPECT_EQ(Defines[0].m_uiValue, 0xFFFFFFFFu);
	EXPECT_EQ(Defines[1].m_strName, "INVALID_CLIENT_ID");
	EXPECT_EQ(Defines[1].m_eKind, DEFINE_SIGNED);
	EXPECT_EQ(static_cast<int32_t>(Defines[1].m_uiValue), -1);

	// The order compared is the order GetClasses returns.
	EXPECT_EQ(ClassNames(m_Global), (std::vector<std::string>{"Client", "Element", "NetObjectFlags"}));
	// The obsolete names stay callable and are flagged for the documentation.
	EXPECT_TRUE(FindFunction(m_Global.GetFunctions(), "addToWorld")->m_bFlag);
	// registerNetObject carries no flag, unlike the older addToWorld that shares its behaviour.
	EXPECT_FALSE(FindFunction(m_Global.GetFunctions(), "registerNetObject")->m_bFlag);
	EXPECT_TRUE(FindFunction(m_Classes.m_pElementClass->GetFunctions(), "getRotation")->m_bFlag);
	EXPECT_TRUE(FindFunction(m_Classes.m_pElementClass->GetFunctions(), "setRotation")->m_bFlag);

	// The server has no local client.
	AddPlayer(0);
	// Even with a player added, both localClient and localPlayer read null on this server manager,
	// and localClient cannot be written.
	EXPECT_TRUE(m_Global.GetProperty("localClient")->IsReadOnly());
	EXPECT_EQ(GetGlobal("localClient").Text(), "null");
	EXPECT_EQ(GetGlobal("localPlayer").Text(), "null");
}

TEST_F(ElementApiTest, ElementLookups)
{
	CTestElement* pFirst = AddElement({}, 0, 0, 0x02);
	CTestElement* pSecond = AddElement({}, 0, 0, 0x06);
	CTestElement* pThird = AddElement({}, 0, 0, 0x04);
	// Built but never registered, so the lookups must skip it even though its type matches.
	Strong<CTestElement> pUnregistered = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get(), 0x06));

	// An element matches when it has every bit of the asked type. So 0 matches all three, 2
	// matches 0x02 and 0x06, 6 matches only 0x06, and 8 matches none.
	EXPECT_EQ(Call("getElementsByType", 0).Objects(), (std::vector<CBaseObject*>{pFirst, pSecond, pThird}));
	EXPECT_EQ(Call("getElementsByType", 2).Objects(), (std::vector<CBaseObject*>{pFirst, pSecond}));
	EXPECT_EQ(Call("getElementsByType", 6).Objects(), (std::vector<CBaseObject*>{pSecond}));
	EXPECT_TRUE(Call("getElementsByType", 8).Objects().empty());

	// Ids follow registration order from 0, so the second element has id 1.
	EXPECT_EQ(Call("getElementFromId", 1).Object(), pSecond);
	EXPECT_EQ(Call("getElementFromId", 99).Text(), "null");
	// A negative id gives null, not an error.
	EXPECT_EQ(Call("getElementFromId", -1).Text(), "null");

	EXPECT_EQ(Get(pFirst, "name").Text(), "null");
	pThird->SetName("car");
	EXPECT_EQ(Call("getElementFromName", "car").Object(), pThird);
	EXPECT_EQ(Get(pThird, "name").Text(), "'car'");
	// An empty name finds nothing, even though unnamed elements exist.
	EXPECT_EQ(Call("getElementFromName", "").Text(), "null");
	EXPECT_EQ(Call("getElementFromName", "boat").Text(), "null");
	// A numeric string is not converted to an integer.
	EXPECT_EQ(Call("getElementFromId", "1").m_strError, "Expected integer for argument 1");
}

TEST_F(ElementApiTest, ElementStateReads)
{
	// The arguments are position, stream-in and stream-out distances, and type, as the reads below
	// confirm.
	CTestElement* pElement = AddElement({1, 2, 3}, 50, 75, 0x06);
	EXPECT_EQ(Get(pElement, "id").Text(), "0");
	EXPECT_EQ(Get(pElement, "type").Text(), "6");
	// The same bit test as getElementsByType: 6 has both bits of 2, but only one of the bits of 3.
	EXPECT_EQ(Method(pElement, "isType", 2).Text(), "true");
	EXPECT_EQ(Method(pElement, "isType", 3).Text(), "false");
	EXPECT_EQ(Get(pElement, "isLocal").Text(), "false");
	EXPECT_EQ(Get(pElement, "isSyncer").Text(), "true");
	EXPECT_EQ(Get(pElement, "isOwner").Text(), "true");
	EXPECT_EQ(Get(pElement, "streamInDistance").Text(), "50");
	EXPECT_EQ(Get(pElement, "streamOutDistance").Text(), "75");
	EXPECT_EQ(Get(pElement, "resource").Text(), "null");

	// An element that was never registered reads id -1 and counts as local.
	Strong<CTestElement> pLocal = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
	EXPECT_EQ(Get(pLocal, "id").Text(), "-1");
	EXPECT_EQ(Get(pLocal, "isLocal").Text(), "true");
	EXPECT_EQ(Get(pLocal, "syncerId").Text(), "-1");
	EXPECT_EQ(Get(pLocal, "syncer").Text(), "null");
	EXPECT_EQ(Get(pLocal, "dimension").Text(), "0");

	// A double and an integer are both accepted and stored as float, and neither write sends a
	// packet.
	EXPECT_TRUE(Set(pElement, "streamInDistance", 10.5).m_bSucceeded);
	EXPECT_TRUE(Set(pElement, "streamOutDistance", 20).m_bSucceeded);
	EXPECT_EQ(pElement->GetStreamInDistance(), 10.5f);
	EXPECT_EQ(pElement->GetStreamOutDistance(), 20.0f);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ElementApiTest, PositionAndRotationGoThroughTheElementClass)
{
	CTestElement* pElement = AddElement({1, 2, 3});
	tApiResult Position = Get(pElement, "position");
	ASSERT_EQ(Position.m_pValue->GetType(), ARGUMENT_VECTOR3D);
	EXPECT_EQ(static_cast<CArgumentVector3D*>(Position.m_pValue.Get())->m_Value, CVector3D(1, 2, 3));
	EXPECT_TRUE(Set(pElement, "position", CVector3D(4, 5, 6)).m_bSucceeded);
	EXPECT_EQ(pElement->m_vecPosition, CVector3D(4, 5, 6));
	// A non-vector fails with the argument error rather than the element's own message.
	EXPECT_EQ(Set(pElement, "position", 5).m_strError, "Expected Vector3D for argument 1");

	// The test element has no rotation, as a plain element has no position.
	EXPECT_EQ(Get(pElement, "rotation").m_strError, "Unable to get rotation");
	EXPECT_EQ(Set(pElement, "rotation", CVector3D(0, 0, 1)).m_strError, "Unable to set the rotation");
	EXPECT_EQ(Method(pElement, "getRotation").m_strError, "Unable to get rotation");
	EXPECT_EQ(Method(pElement, "setRotation", CVector3D(0, 0, 1)).m_strError, "Unable to set the rotation");
	pElement->m_bHasPosition = false;
	// Clearing m_bHasPosition makes the getter fail the same way rotation does.
	EXPECT_EQ(Get(pElement, "position").m_strError, "Unable to get position");
	Strong<CNetObject> pPlain = Strong<CNetObject>::Adopt(new CNetObject(m_pManager.get()));
	EXPECT_EQ(Set(pPlain, "position", CVector3D(4, 5, 6)).m_strError, "Unable to set position");
}

TEST_F(ElementApiTest, NameAndDimensionWritesTellTheClientsThatHaveTheElement)
{
	CNetMachine* pClient = AddClient(3);
	CTestElement* pElement = AddElement(); // id 0
	// Marking the element as created for client 3 is what sends the writes below to peer 3.
	pElement->SetCreatedFor(pClient, true);

	EXPECT_TRUE(Set(pElement, "name", "car").m_bSucceeded);
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_pPeer, Peer(3));
	EXPECT_EQ(Packets[0].m_ucChannel, 6);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(19, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'c', 'a', 'r'}));
	EXPECT_EQ(Call("getElementFromName", "car").Object(), pElement);

	// A nil name is accepted and still sends an update, shorter than the first, and the element
	// can then no longer be found by its old name.
	EXPECT_TRUE(Set(pElement, "name", nullptr).m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(19, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Get(pElement, "name").Text(), "null");
	EXPECT_EQ(Set(pElement, "name", 5).m_strError, "Expected string for argument 1");

	EXPECT_TRUE(Set(pElement, "dimension", 4).m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(30, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}));
	EXPECT_TRUE(Set(pElement, "dimension", 4).m_bSucceeded);
	EXPECT_TRUE(m_Net.Take().empty()) << "an unchanged dimension is not sent";
	EXPECT_EQ(Get(pElement, "dimension").Text(), "4");
}

TEST_F(ElementApiTest, TheSyncerPropertyLeavesAForcedSyncerAloneButSetSyncerOverridesIt)
{
	CNetMachine* pFirst = AddClient(1);
	CNetMachine* pSecond = AddClient(2);
	CTestElement* pElement = AddElement(); // id 0
	pElement->SetCreatedFor(pFirst, true);

	// Only peer 1 is told, since the element is created for that client alone, even though two
	// clients exist.
	EXPECT_TRUE(Set(pElement, "syncer", pFirst).m_bSucceeded);
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_pPeer, Peer(1));
	EXPECT_EQ(Packets[0].m_Bytes, Sent(14, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Get(pElement, "syncer").Object(), pFirst);
	EXPECT_TRUE(Set(pElement, "syncer", 2).m_bSucceeded) << "a number is a client index";
	EXPECT_EQ(Get(pElement, "syncerId").Text(), "2");
	// syncerId takes an index, so writing 1 hands the element back to pFirst.
	EXPECT_TRUE(Set(pElement, "syncerId", 1).m_bSucceeded);
	EXPECT_EQ(pElement->GetSyncer(), pFirst);

	// Passing true forces the syncer. After that, writes through syncer and syncerId, including
	// null and an index, succeed but leave it unchanged and send nothing.
	EXPECT_TRUE(Method(pElement, "setSyncer", pSecond, true).m_bSucceeded);
	EXPECT_TRUE(pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	// Drains the packets from the forced set, so the emptiness check below sees only the property
	// writes.
	m_Net.Take();
	EXPECT_TRUE(Set(pElement, "syncer", pFirst).m_bSucceeded);
	EXPECT_TRUE(Set(pElement, "syncer", nullptr).m_bSucceeded);
	EXPECT_TRUE(Set(pElement, "syncerId", 1).m_bSucceeded);
	EXPECT_EQ(pElement->GetSyncer(), pSecond) << "a forced syncer stays";
	EXPECT_TRUE(m_Net.Take().empty());

	// Without the second argument, setSyncer replaces even a forced syncer and clears the forced
	// flag.
	EXPECT_TRUE(Method(pElement, "setSyncer", pFirst).m_bSucceeded);
	EXPECT_EQ(pElement->GetSyncer(), pFirst);
	EXPECT_FALSE(pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	EXPECT_TRUE(Method(pElement, "setSyncer", nullptr).m_bSucceeded);
	// A null syncer reads back as -1.
	EXPECT_EQ(Get(pElement, "syncerId").Text(), "-1");

	EXPECT_EQ(Set(pElement, "syncer", "one").m_strError, "Expected Client for argument 1");
	// setSyncer checks the type as well, so an element is not accepted as a client.
	EXPECT_EQ(Method(pElement, "setSyncer", pElement).m_strError, "Expected Client for argument 1");
}

TEST_F(ElementApiTest, ElementDataIsStoredAndSentToTheClientsThatHaveTheElement)
{
	CNetMachine* pClient = AddClient(3);
	CTestElement* pElement = AddElement(); // id 0
	pElement->SetCreatedFor(pClient, true);

	// setData returns true and sends the key and value, because the element is created for client
	// 3.
	EXPECT_EQ(Method(pElement, "setData", "k", 5).Text(), "true");
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes,
	          Sent(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x04, 0x05, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Method(pElement, "getData", "k").Text(), "5");
	EXPECT_EQ(Method(pElement, "getData", "none").m_pValue->GetType(), ARGUMENT_UNDEFINED);

	// A third argument of false stores the value without sending it.
	EXPECT_EQ(Method(pElement, "setData", "quiet", true, false).Text(), "true");
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_EQ(Method(pElement, "getData", "quiet").Text(), "true");

	// A refused value is not stored, so the key stays undefined.
	tApiResult Refused = Method(pElement, "setData", "object", static_cast<CBaseObject*>(pClient));
	EXPECT_EQ(Refused.m_strError, "data is not storable");
	EXPECT_EQ(Method(pElement, "getData", "object").m_pValue->GetType(), ARGUMENT_UNDEFINED);
	// A value is required, so a key alone is rejected.
	EXPECT_EQ(Method(pElement, "setData", "k").m_strError, "Expected value for argument 2");
	EXPECT_TRUE(m_Net.Take().empty());

	EXPECT_EQ(Method(pElement, "removeData", "k").Text(), "true");
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x00}));
	// Removing a missing key returns false and sends nothing.
	EXPECT_EQ(Method(pElement, "removeData", "k").Text(), "false");
	EXPECT_TRUE(m_Net.Take().empty());

	EXPECT_TRUE(Method(pElement, "removeAllData").m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(24, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
	// removeAllData also wipes the 'quiet' entry that was never sent.
	EXPECT_EQ(Method(pElement, "getData", "quiet").m_pValue->GetType(), ARGUMENT_UNDEFINED);
}

TEST_F(ElementApiTest, ParentChildrenAndPerClientState)
{
	CNetMachine* pClient = AddClient(3);
	CNetMachine* pOther = AddClient(4);
	CTestElement* pParent = AddElement(); // id 0
	CTestElement* pChild = AddElement();  // id 1
	pChild->SetCreatedFor(pClient, true);

	// The child's new parent is sent because the child is created for client 3.
	EXPECT_TRUE(Set(pChild, "parent", pParent).m_bSucceeded);
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(16, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Get(pChild, "parent").Object(), pParent);
	EXPECT_EQ(Get(pParent, "children").Objects(), (std::vector<CBaseObject*>{pChild}));
	EXPECT_TRUE(Set(pChild, "parent", nullptr).m_bSucceeded);
	Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	// A cleared parent is sent as all-ones bytes, the value of INVALID_NETWORK_ID.
	EXPECT_EQ(Packets[0].m_Bytes, Sent(16, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_TRUE(Get(pParent, "children").Objects().empty());
	EXPECT_EQ(Set(pChild, "parent", pClient).m_strError, "Expected Element for argument 1");

	EXPECT_EQ(Method(pChild, "isCreatedFor", pClient).Text(), "true");
	EXPECT_EQ(Method(pChild, "isCreatedFor", pOther).Text(), "false");
	// existsFor is true for a client the element was not created for. setExistsFor false overrides
	// it for that client alone, and clearExistsFor drops the override again.
	EXPECT_EQ(Method(pChild, "existsFor", pOther).Text(), "true");
	EXPECT_TRUE(Method(pChild, "setExistsFor", pOther, false).m_bSucceeded);
	EXPECT_EQ(Method(pChild, "existsFor", pOther).Text(), "false");
	EXPECT_EQ(Method(pChild, "existsFor", pClient).Text(), "true");
	EXPECT_TRUE(Method(pChild, "clearExistsFor").m_bSucceeded);
	EXPECT_EQ(Method(pChild, "existsFor", pOther).Text(), "true");
	// Null is not accepted where a client is expected.
	EXPECT_EQ(Method(pChild, "isCreatedFor", nullptr).m_strError, "Expected Client for argument 1");
	// The boolean argument is required.
	EXPECT_EQ(Method(pChild, "setExistsFor", pOther).m_strError, "Expected boolean for argument 2");
}

TEST_F(ElementApiTest, NetFlagsReadAndWriteTheElementsBitsAndNothingElse)
{
	CNetMachine* pClient = AddClient(3);
	CTestElement* pElement = AddElement();
	pElement->SetCreatedFor(pClient, true);
	tApiResult NetFlags = Get(pElement, "netFlags");
	CBaseObject* pFlags = NetFlags.Object();
	ASSERT_NE(pFlags, nullptr);
	// netFlags gives a separate object of the NetObjectFlags class, and its properties read and
	// write the element's bits.
	EXPECT_EQ(pFlags->GetReflectedClass(), m_Classes.m_pNetObjectFlagsClass);

	struct tFlag
	{
		const char* m_szName;
		uint16_t m_usBit;
	};
	// The bit each property maps to, used to check the element's raw flags directly.
	const tFlag Flags[] = {{"registered", 1 << 0},          {"deleting", 1 << 1},
	                       {"onAllDimensions", 1 << 2},     {"forcedSyncer", 1 << 3},
	                       {"findSyncer", 1 << 4},          {"sendSync", 1 << 5},
	                       {"distanceStreaming", 1 << 6},   {"alwaysExistForSyncer", 1 << 7},
	                       {"defaultExistance", 1 << 8},    {"transient", 1 << 9},
	                       {"onlySyncIfDetached", 1 << 10}, {"networked", 1 << 11}};
	for (const tFlag& Flag : Flags)
	{
		ReflectedProperty* pProperty = m_Classes.m_pNetObjectFlagsClass->GetProperty(Flag.m_szName);
		ASSERT_NE(pProperty, nullptr) << Flag.m_szName;
		// Only registered and deleting (bits 1 and 2) are read-only; every later flag in the list
		// is writable.
		const bool bWritable = Flag.m_usBit > 2;
		EXPECT_EQ(pProperty->IsReadOnly(), !bWritable) << Flag.m_szName;
		EXPECT_EQ(Get(pFlags, Flag.m_szName).Text(), pElement->GetFlags() & Flag.m_usBit ? "true" : "false")
		    << Flag.m_szName;
		if (!bWritable)
			continue;
		const uint16_t usBefore = pElement->GetFlags();
		const bool bWasSet = (usBefore & Flag.m_usBit) != 0;
		EXPECT_TRUE(Set(pFlags, Flag.m_szName, !bWasSet).m_bSucceeded);
		// The XOR comparison fails if any bit other than this flag's also moved.
		EXPECT_EQ(pElement->GetFlags(), usBefore ^ Flag.m_usBit) << Flag.m_szName;
		EXPECT_EQ(Get(pFlags, Flag.m_szName).Text(), bWasSet ? "false" : "true");
	}
	// None of the flag writes sends a packet.
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_EQ(Set(pFlags, "transient", 1).m_strError, "Expected boolean for argument 1");
}

TEST_F(ElementApiTest, DestroyingAndRegisteringFromScripts)
{
	AddClient(3);
	CTestElement* pElement = AddElement(); // id 0
	// destroyElement broadcasts once on channel 2 and unregisters the element, so its id no longer
	// resolves.
	EXPECT_EQ(Call("destroyElement", pElement).Text(), "true");
	std::vector<tSent> Packets = m_Net.Take();
	ASSERT_EQ(Packets.size(), 1u);
	EXPECT_TRUE(Packets[0].m_bEveryone);
	EXPECT_EQ(Packets[0].m_ucChannel, 2);
	EXPECT_EQ(Packets[0].m_Bytes, Sent(13, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_EQ(Call("getElementFromId", 0).Text(), "null");
	EXPECT_EQ(Call("destroyElement", 5).m_strError, "Expected Element for argument 1");

	Strong<CTestElement> pNew = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
	EXPECT_EQ(Call("registerNetObject", pNew.Get()).Text(), "true");
	// The new element gets id 1, since id 0 is not handed out again after its element was
	// destroyed.
	EXPECT_EQ(Get(pNew, "id").Text(), "1");
	Strong<CTestElement> pOld = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
	// The flagged old name registers an element just as the new name does.
	EXPECT_EQ(Call("addToWorld", pOld.Get()).Text(), "true");
	EXPECT_EQ(Call("getElementsByType", 0).Objects(), (std::vector<CBaseObject*>{pNew, pOld}));

	Strong<CBaseObject> pPlain = Strong<CBaseObject>::Adopt(new CBaseObject());
	// A plain CBaseObject is not an element, so registration refuses it.
	EXPECT_EQ(Call("registerNetObject", pPlain.Get()).m_strError, "Expected Element for argument 1");
}

TEST_F(ElementApiTest, MembersRefuseAThisOfAnotherClass)
{
	CNetMachine* pClient = AddClient(3);
	CTestElement* pElement = AddElement();
	// Each member checks its 'this' against its own class: a client, a null and, below, an element
	// in the wrong place each fail with their own message.
	EXPECT_EQ(MethodOf(m_Classes.m_pElementClass, pClient, "isType", 1).m_strError, "Element expected for 'this'");
	EXPECT_EQ(MethodOf(m_Classes.m_pElementClass, nullptr, "isType", 1).m_strError, "'this' is null");
	EXPECT_EQ(MethodOf(m_Classes.m_pClientClass, pElement, "despawnPlayer").m_strError, "Client expected for 'this'");
	ReflectedProperty* pTransient = m_Classes.m_pNetObjectFlagsClass->GetProperty("transient");
	// Run is called directly because Get would route an element to the Element class, never to
	// NetObjectFlags.
	EXPECT_EQ(Run(pTransient->m_Getter, pTransient->m_pUser, pElement).m_strError,
	          "NetObjectFlags expected for 'this'");
}

} // namespace
} // namespace Talvex3D::Testing
