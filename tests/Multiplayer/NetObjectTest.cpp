/*
 * Checks how networked elements behave on a manager driven by a recording network system: their
 * defaults, the change packets they send when their syncer, parent, name, data or dimension
 * changes, and the records they write and read at creation. The ReplicationTest fixture supplies
 * the manager, clients and elements, and m_Net records every send until Take drains it.
 * ElementChangeTest adds clients in different states and checks the route each change packet
 * takes. The expected bytes are spelled out, so each test also pins down a wire layout. Malformed
 * create records must be refused, and a client-side manager must derive ownership and syncing from
 * ids.
 */
#include "ReplicationTestSupport.h"

#include <Multiplayer/ArgumentNetObject.h>

#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <cmath>
#include <string>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

// A freshly built element is not registered, so it has no id. Its flags are compared as one raw
// value, and every machine slot starts as CLIENTSTATE_EXISTS_FOR.
TEST_F(ReplicationTest, NewElementDefaults)
{
	CTestElement Element(m_pManager.get());
	EXPECT_EQ(Element.GetFlags(), 0x930);
	EXPECT_EQ(Element.GetDimension(), 0);
	EXPECT_EQ(Element.GetStreamInDistance(), 0.0f);
	EXPECT_TRUE(std::isinf(Element.GetStreamOutDistance()));
	EXPECT_EQ(Element.GetId(), INVALID_NETWORK_ID);
	EXPECT_TRUE(Element.IsLocal());
	EXPECT_EQ(Element.GetSyncer(), nullptr);
	EXPECT_EQ(Element.GetParent(), nullptr);
	EXPECT_STREQ(Element.GetName(), "");
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
		ASSERT_EQ(Element.GetClientState(i), CLIENTSTATE_EXISTS_FOR) << i;
}

// Every change packet of an element goes, at once, to exactly the joined non-console clients
// that have the element: low priority, reliable, channel 6.
class ElementChangeTest : public ReplicationTest
{
  protected:
	// The element is marked as created for the joined client, the unjoined client and the console.
	// Only() still expects a single packet to peer 0, so the other two must be filtered out by the
	// send. The final Take drops the packets from setup so that each test starts with an empty
	// record.
	void SetUp() override
	{
		ReplicationTest::SetUp();
		m_pHas = AddClient(0);
		m_pLacks = AddClient(1);
		m_pNotJoined = AddClient(2, false);
		m_pConsole = AddConsole();
		m_pElement = AddElement(); // id 0
		m_pOther = AddElement();   // id 1
		for (CNetMachine* pMachine : {m_pHas, m_pNotJoined, m_pConsole})
			m_pElement->SetCreatedFor(pMachine, true);
		m_Net.Take();
	}

	// The one packet the change sent, checked for its route.
	Bytes Only()
	{
		// If the count is wrong, Only returns empty bytes rather than indexing Sent, so the
		// caller's byte comparison also fails.
		std::vector<tSent> Sent = m_Net.Take();
		EXPECT_EQ(Sent.size(), 1u);
		if (Sent.size() != 1)
			return {};
		EXPECT_EQ(Sent[0].m_pPeer, Peer(0));
		EXPECT_FALSE(Sent[0].m_bEveryone);
		EXPECT_EQ(Sent[0].m_ucChannel, 6);
		EXPECT_EQ(Sent[0].m_Priority, PACKET_PRIORITY_LOW);
		EXPECT_EQ(Sent[0].m_Flags, PACKET_FLAG_RELIABLE);
		return Sent[0].m_Bytes;
	}

	// m_pHas is the only receiver; m_pLacks is joined but was never marked as created for this
	// element.
	CNetMachine* m_pHas = nullptr;
	CNetMachine* m_pLacks = nullptr;
	CNetMachine* m_pNotJoined = nullptr;
	CNetMachine* m_pConsole = nullptr;
	CTestElement* m_pElement = nullptr;
	CTestElement* m_pOther = nullptr;
};

TEST_F(ElementChangeTest, SyncerChange)
{
	m_pElement->SetSyncer(m_pLacks);
	// Payload trace: 0x01 0x00 is a 16-bit count of 1 (the same form as U16(1) in
	// ParentSlotsAndLoops). Next come the element id 0 as four bytes, then the syncer's machine
	// index 1 as four bytes. A null syncer writes 0xFFFFFFFF.
	EXPECT_EQ(Only(), Wire(14, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
	// Setting the same syncer again changes nothing and sends nothing.
	m_pElement->SetSyncer(m_pLacks);
	EXPECT_TRUE(m_Net.Take().empty());
	m_pElement->SetSyncer(nullptr);
	EXPECT_EQ(Only(), Wire(14, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ElementChangeTest, ForcedSyncerIsLeftAloneByAutomaticChanges)
{
	// Passing true sets NETOBJECT_FORCED_SYNCER. After that, the plain SetSyncer and SetSyncerId
	// calls neither move the syncer nor send anything. Only an explicit false clears the flag.
	m_pElement->SetSyncer(m_pHas, true);
	Only();
	EXPECT_TRUE(m_pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	m_pElement->SetSyncer(m_pLacks);
	m_pElement->SetSyncerId(1);
	EXPECT_EQ(m_pElement->GetSyncer(), m_pHas);
	EXPECT_TRUE(m_Net.Take().empty());
	m_pElement->SetSyncer(m_pLacks, false);
	EXPECT_EQ(m_pElement->GetSyncer(), m_pLacks);
	EXPECT_FALSE(m_pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	Only();
	// Id 300 matches no machine, so the syncer resolves to null.
	m_pElement->SetSyncerId(300);
	EXPECT_EQ(m_pElement->GetSyncer(), nullptr);
}

TEST_F(ElementChangeTest, ParentChange)
{
	// The value written is the new parent's id, 1. Setting the same parent again returns false and
	// stays silent, and the parent's child count follows each attach and detach.
	ASSERT_TRUE(m_pElement->SetParent(m_pOther));
	EXPECT_EQ(Only(), Wire(16, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
	EXPECT_EQ(m_pOther->GetChildCount(), 1u);
	EXPECT_FALSE(m_pElement->SetParent(m_pOther));
	EXPECT_TRUE(m_Net.Take().empty());
	ASSERT_TRUE(m_pElement->SetParent(nullptr));
	EXPECT_EQ(Only(), Wire(16, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(m_pOther->GetChildCount(), 0u);
}

TEST_F(ElementChangeTest, NameChange)
{
	m_pElement->SetName("car");
	// After the id comes the length 3 and then the characters. A null name sends length 0 with no
	// characters.
	EXPECT_EQ(Only(), Wire(19, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'c', 'a', 'r'}));
	m_pElement->SetName(nullptr);
	EXPECT_EQ(Only(), Wire(19, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ElementChangeTest, DataChanges)
{
	CArgumentInteger Seven(7);
	// After the id comes a second 16-bit count of 1, then key length 1, 'k', type 4 and the
	// integer 7 in four little-endian bytes.
	ASSERT_TRUE(m_pElement->SetData("k", &Seven, true));
	EXPECT_EQ(Only(),
	          Wire(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x04, 0x07, 0x00, 0x00, 0x00}));
	ASSERT_NE(m_pElement->GetData("k"), nullptr);

	// Stored but not sent.
	CArgumentString Text("hi");
	ASSERT_TRUE(m_pElement->SetData("s", &Text, false));
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_STREQ(m_pElement->GetData("s")->ToString(), "hi");

	// A null value removes the key and still tells the clients (type 0).
	CArgument* pNil = CArgument::Create(ARGUMENT_NIL);
	// A nil value removes the key but is still sent, as type 0 with no value bytes.
	ASSERT_TRUE(m_pElement->SetData("k", pNil, true));
	pNil->Release();
	EXPECT_EQ(Only(), Wire(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x00}));
	EXPECT_EQ(m_pElement->GetData("k"), nullptr);

	// Removing a key that is not there returns false and sends nothing.
	EXPECT_FALSE(m_pElement->RemoveData("absent"));
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_TRUE(m_pElement->RemoveData("s"));
	EXPECT_EQ(Only(), Wire(23, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 's', 0x00}));

	m_pElement->ClearData();
	// Clearing sends only the count and the element id, with no keys.
	EXPECT_EQ(Only(), Wire(24, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ElementChangeTest, DimensionChange)
{
	m_pElement->SetDimension(3);
	// The dimension is sent as four little-endian bytes; repeating the same value is silent.
	EXPECT_EQ(Only(), Wire(30, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}));
	m_pElement->SetDimension(3);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ElementChangeTest, UnregisteredElementSendsNothing)
{
	// The element is built directly and never given an id. Each change still applies locally, but
	// none of them reaches the network.
	CTestElement Local(m_pManager.get());
	Local.SetName("x");
	Local.SetDimension(4);
	CArgumentInteger One(1);
	EXPECT_TRUE(Local.SetData("a", &One, true));
	Local.ClearData();
	EXPECT_TRUE(m_Net.Take().empty());
	Local.SetName(nullptr);
}

// A value that cannot travel (or would make the element too large to create) is refused whole:
// the server never holds what the clients were not, and could not be, told.
TEST_F(ElementChangeTest, UnsendableDataIsRefused)
{
	// A plain object argument has no wire form even when it points to an element. It is refused
	// and nothing is stored.
	CArgumentObject Object(m_pOther);
	EXPECT_FALSE(m_pElement->SetData("o", &Object, true));
	EXPECT_EQ(m_pElement->GetData("o"), nullptr);

	CArgumentArray Array;
	Array.AddNumber(1);
	// One unsendable entry rejects the whole array.
	Array.AddObject(m_pHas); // a client is an instance, not an element: no wire form
	EXPECT_FALSE(m_pElement->SetData("a", &Array, true));
	EXPECT_EQ(m_pElement->GetData("a"), nullptr);

	// A string as long as MAX_DATA_SIZE cannot fit once its key and length bytes are added.
	std::string strBig(CNetObjectMgr::MAX_DATA_SIZE, 'x');
	CArgumentString Big(strBig.c_str());
	EXPECT_FALSE(m_pElement->SetData("big", &Big, true));
	EXPECT_EQ(m_pElement->GetData("big"), nullptr);
	EXPECT_TRUE(m_Net.Take().empty());

	// Replacing a large value by a small one frees its share again.
	std::string strHalf(CNetObjectMgr::MAX_DATA_SIZE / 2, 'y');
	CArgumentString Half(strHalf.c_str());
	// The size limit counts unsent values too. One half-size string fits, but a second would pass
	// the limit. Replacing "h" with a small integer frees that room, so "h2" then fits.
	ASSERT_TRUE(m_pElement->SetData("h", &Half, false));
	EXPECT_FALSE(m_pElement->SetData("h2", &Half, false));
	CArgumentInteger Small(1);
	ASSERT_TRUE(m_pElement->SetData("h", &Small, false));
	EXPECT_TRUE(m_pElement->SetData("h2", &Half, false));
}

TEST_F(ReplicationTest, ParentSlotsAndLoops)
{
	// Eight children fill the parent's slots, so the ninth is refused and stays detached.
	CTestElement* pParent = AddElement();
	CTestElement* Children[8];
	for (CTestElement*& pChild : Children)
	{
		pChild = AddElement();
		ASSERT_TRUE(pChild->SetParent(pParent));
	}
	EXPECT_EQ(pParent->GetChildCount(), 8u);

	CTestElement* pNinth = AddElement();
	EXPECT_FALSE(pNinth->SetParent(pParent));
	EXPECT_EQ(pNinth->GetParent(), nullptr);

	// An attached element moved to a full parent ends up detached, and its clients are told so.
	CTestElement* pOtherParent = AddElement();
	ASSERT_TRUE(pNinth->SetParent(pOtherParent));
	CNetMachine* pClient = AddClient(0);
	pNinth->SetCreatedFor(pClient, true);
	m_Net.Take();
	// The failed move to the full parent also detaches pNinth from pOtherParent. Its one client
	// receives a parent packet of count 1, the element's id and 0xFFFFFFFF.
	EXPECT_FALSE(pNinth->SetParent(pParent));
	EXPECT_EQ(pNinth->GetParent(), nullptr);
	EXPECT_EQ(pOtherParent->GetChildCount(), 0u);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(16, Cat({U16(1), U32(static_cast<uint32_t>(pNinth->GetId())), U32(0xFFFFFFFF)})));

	// No loops: not under itself, not under its own descendant.
	EXPECT_FALSE(pParent->SetParent(pParent));
	// Children[0] already sits under pParent, so pParent cannot be placed under it. Putting
	// pOtherParent under Children[1] makes it a descendant of pParent, so that parent change is
	// refused too.
	EXPECT_FALSE(pParent->SetParent(Children[0]));
	ASSERT_TRUE(pOtherParent->SetParent(Children[1]));
	EXPECT_FALSE(pParent->SetParent(pOtherParent));
	EXPECT_EQ(pParent->GetParent(), nullptr);
}

TEST_F(ReplicationTest, NameLookup)
{
	CTestElement* pFirst = AddElement();
	CTestElement* pSecond = AddElement();
	pFirst->SetName("bob");
	pSecond->SetName("bob");
	// With a duplicate name, lookup returns the element named last.
	EXPECT_EQ(m_pManager->FromName("bob"), pSecond);
	pFirst->SetName("alice");
	// After pFirst is renamed, "bob" resolves to nothing, even though pSecond still carries that
	// name.
	EXPECT_EQ(m_pManager->FromName("bob"), nullptr);
	EXPECT_EQ(m_pManager->FromName("alice"), pFirst);
	// An empty name is never found, even after an element is given one.
	EXPECT_EQ(m_pManager->FromName(""), nullptr);
	pSecond->SetName("");
	EXPECT_EQ(m_pManager->FromName(""), nullptr);

	// Destruction drops the name; so does dropping an element that was never registered.
	EXPECT_TRUE(m_pManager->DestroyObject(pFirst, true, false));
	EXPECT_EQ(m_pManager->FromName("alice"), nullptr);
	{
		// An unregistered element's name is found while it lives; its destructor removes it.
		CTestElement Local(m_pManager.get());
		Local.SetName("temp");
		EXPECT_EQ(m_pManager->FromName("temp"), &Local);
	}
	EXPECT_EQ(m_pManager->FromName("temp"), nullptr);
}

TEST_F(ReplicationTest, CreateRecordLayout)
{
	// The two clients added first make the syncer's machine index 2.
	AddClient(0);
	AddClient(1);
	CNetMachine* pSyncer = AddClient(2);
	CTestElement* pParent = AddElement();  // id 0
	CTestElement* pElement = AddElement(); // id 1
	pElement->SetSyncer(pSyncer);
	pElement->SetParent(pParent);
	pElement->SetDimension(7);
	pElement->SetName("ab");
	CArgumentInteger One(1);
	pElement->SetData("x", &One, false);

	CUnlimitedStream Stream;
	ASSERT_TRUE(pElement->WriteCreatePacket(&Stream));
	// Syncer index 2, parent id 0 and dimension 7 are each four bytes. Then come name length 2
	// with "ab", a 16-bit data count of 1, and key "x" with type 4 and the integer 1.
	Bytes Expected = {0x02, 0x00, 0x00, 0x00,                    // syncer
	                  0x00, 0x00, 0x00, 0x00,                    // parent id
	                  0x07, 0x00, 0x00, 0x00,                    // dimension
	                  0x02, 'a',  'b',                           // name
	                  0x01, 0x00,                                // data count
	                  0x01, 'x',  0x04, 0x01, 0x00, 0x00, 0x00}; // key, type, value
	EXPECT_EQ(Bytes(Stream.GetBuffer(), Stream.GetBuffer() + Stream.GetLength()), Expected);
}

TEST_F(ReplicationTest, ReadCreateRecord)
{
	AddClient(0);
	CNetMachine* pSyncer = AddClient(3);
	CTestElement* pTarget = AddElement(); // id 0, what the element value names
	// Record trace: syncer 3, parent 5, dimension 9, then "van". Next is a data count of 2, key
	// "e" of type 6 holding element id 0, and key "f" of type 5 holding the four bytes of 1.0f.
	Bytes Record = {0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 'v',  'a',  'n',
	                0x02, 0x00, 0x01, 'e',  0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 'f',  0x05, 0x00, 0x00, 0x80, 0x3F};
	CMemoryStream Stream(Record.data(), Record.size(), true, false);
	CTestElement Element(m_pManager.get());
	ASSERT_TRUE(Element.ReadCreatePacket(&Stream));
	EXPECT_EQ(Element.GetSyncer(), pSyncer);
	// Parent id 5 names no element, so it is kept as a pending id rather than attached.
	EXPECT_EQ(Element.GetPendingParentId(), 5);
	EXPECT_EQ(Element.GetDimension(), 9);
	EXPECT_STREQ(Element.GetName(), "van");
	const CArgument* pValue = Element.GetData("e");
	ASSERT_NE(pValue, nullptr);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_NETOBJECT);
	EXPECT_EQ(pValue->ToObject(), pTarget);
	float fValue = 0;
	ASSERT_NE(Element.GetData("f"), nullptr);
	Element.GetData("f")->ToNumber(fValue);
	EXPECT_EQ(fValue, 1.0f);
	Element.SetName(nullptr);
}

// Create records come from clients too: every length is checked before anything is copied.
TEST_F(ReplicationTest, ReadCreateRecordRefusesBadInput)
{
	// Head means no syncer (0xFFFFFFFF), no parent and dimension 0. The short header case uses
	// only its first six bytes.
	const Bytes Head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
	struct tCase
	{
		const char* m_szWhat;
		Bytes m_Tail;
	};
	// Each tail breaks the record at a different point, from the name length through to the value
	// bytes, and the read must fail.
	const tCase Cases[] = {
	    {"short header", {}},
	    {"name longer than the record", {0x10, 'a'}},
	    {"six-byte name length", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
	    {"no data count", {0x00}},
	    {"data count without entries", {0x00, 0x02, 0x00}},
	    {"key longer than the record", {0x00, 0x01, 0x00, 0x7F, 'k'}},
	    {"unknown value type", {0x00, 0x01, 0x00, 0x01, 'k', 0x03}},
	    {"value type above the table", {0x00, 0x01, 0x00, 0x01, 'k', 0x40}},
	    {"short value", {0x00, 0x01, 0x00, 0x01, 'k', 0x04, 0x01, 0x00}},
	    {"string value longer than the record", {0x00, 0x01, 0x00, 0x01, 'k', 0x02, 0x20, 'x'}},
	};
	for (const tCase& Case : Cases)
	{
		Bytes Record = Case.m_Tail.empty() ? Bytes(Head.begin(), Head.begin() + 6) : Cat({Head, Case.m_Tail});
		CMemoryStream Stream(Record.data(), Record.size(), true, false);
		CTestElement Element(m_pManager.get());
		EXPECT_FALSE(Element.ReadCreatePacket(&Stream)) << Case.m_szWhat;
		Element.SetName(nullptr);
	}
}

TEST_F(ReplicationTest, ElementValue)
{
	CTestElement* pElement = AddElement();
	AddElement();
	CTestElement* pThird = AddElement(); // id 2
	// An element's argument has type ARGUMENT_NETOBJECT and writes only the four-byte id, here 2.
	Strong<CArgument> pValue = Strong<CArgument>::Adopt(pThird->CreateArgument());
	ASSERT_EQ(pValue->GetType(), ARGUMENT_NETOBJECT);
	CUnlimitedStream Stream;
	ASSERT_TRUE(pValue->Write(&Stream));
	EXPECT_EQ(Bytes(Stream.GetBuffer(), Stream.GetBuffer() + Stream.GetLength()), U32(2));

	// Destroyed: the value still writes the id it was made with.
	Strong<CArgument> pClone = Strong<CArgument>::Adopt(pValue->Clone());
	ASSERT_TRUE(m_pManager->DestroyObject(pThird, true, false));
	CUnlimitedStream After;
	ASSERT_TRUE(pClone->Write(&After));
	EXPECT_EQ(Bytes(After.GetBuffer(), After.GetBuffer() + After.GetLength()), U32(2));

	// Read through a container: resolved against the manager its reader hands on.
	Bytes Array = {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x06, 0x02, 0x00, 0x00, 0x00};
	CMemoryStream In(Array.data(), Array.size(), true, false);
	CArgumentArray Read;
	// The context is the manager the ids are resolved against. Id 0 finds pElement. Destroyed id 2
	// resolves to null, yet it still writes 2.
	Read.SetContext(m_pManager.get());
	ASSERT_TRUE(Read.Read(&In));
	ASSERT_EQ(Read.GetCount(), 2u);
	EXPECT_EQ(Read[0]->ToObject(), pElement);
	EXPECT_EQ(Read[1]->ToObject(), nullptr);
	CUnlimitedStream Again;
	ASSERT_TRUE(Read[1]->Write(&Again));
	EXPECT_EQ(Bytes(Again.GetBuffer(), Again.GetBuffer() + Again.GetLength()), U32(2));
}

TEST_F(ReplicationTest, SyncRules)
{
	CNetMachine* pSyncer = AddClient(0);
	CNetMachine* pOther = AddClient(1);
	CTestElement* pElement = AddElement();
	CTestElement* pParent = AddElement();

	// Without a syncer nobody is sent the element's sync; with one, everybody but the syncer.
	EXPECT_FALSE(pElement->CanSendSync(pOther));
	pElement->SetSyncer(pSyncer);
	EXPECT_TRUE(pElement->CanSendSync(pOther));
	EXPECT_FALSE(pElement->CanSendSync(pSyncer));

	pElement->SetParent(pParent);
	// With this flag and a parent, the call without a machine says no. For a given machine, sync
	// goes only while the parent has not been created for it.
	pElement->SetFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
	EXPECT_FALSE(pElement->CanSendSync());
	EXPECT_TRUE(pElement->CanSendSync(pOther));
	pParent->SetCreatedFor(pOther, true);
	EXPECT_FALSE(pElement->CanSendSync(pOther));

	// An explicit false from SetExistsFor wins until ClearExistsFor. After that,
	// NETOBJECT_DEFAULT_EXISTANCE decides.
	EXPECT_TRUE(pElement->CanExistForMachine(pOther));
	pElement->SetExistsFor(pOther, false);
	EXPECT_FALSE(pElement->CanExistForMachine(pOther));
	pElement->ClearExistsFor();
	EXPECT_TRUE(pElement->CanExistForMachine(pOther));
	pElement->SetFlag(NETOBJECT_DEFAULT_EXISTANCE, false);
	EXPECT_FALSE(pElement->CanExistForMachine(pOther));
}

} // namespace
} // namespace Talvex3D::Testing

namespace Talvex3D::Testing
{
namespace
{

// On a manager that is not the server, with a local client, ownership and syncing follow the ids.
TEST(NetObjectClientSide, OwnerAndSyncer)
{
	// Local index 3 makes machine 3 this process's own; machine 2 is another.
	CRecordingNetSystem Net;
	CNetMachines Machines;
	Machines.SetLocalIndex(3);
	CNetObjectMgr Manager(nullptr, false, &Net, &Machines);
	for (size_t i : {2u, 3u})
	{
		// The machine table keeps its own reference, so the test's reference is released at once.
		auto* pMachine = new CNetMachine(&Manager);
		Machines.SetMachine(i, pMachine);
		pMachine->Release();
	}
	CTestElement Element(&Manager);
	// Without an id the element counts as owned by this side. Once it has an id from elsewhere it
	// does not.
	EXPECT_TRUE(Element.IsOwner());
	EXPECT_TRUE(Element.IsSyncer());
	Element.SetId(5);
	EXPECT_FALSE(Element.IsOwner());
	// IsSyncer compares the syncer id with the local index 3.
	Element.SetSyncerId(2);
	EXPECT_FALSE(Element.IsSyncer());
	Element.SetSyncerId(3);
	EXPECT_TRUE(Element.IsSyncer());
	EXPECT_EQ(Manager.FromId(5), &Element);
	// Clearing the id removes the element from id lookup. No step in this test sends anything.
	Element.SetId(INVALID_NETWORK_ID);
	EXPECT_EQ(Manager.FromId(5), nullptr);
	EXPECT_TRUE(Net.Take().empty());
}

} // namespace
} // namespace Talvex3D::Testing
