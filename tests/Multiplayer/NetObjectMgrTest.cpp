/*
 * Tests CNetObjectMgr, which registers replicated elements in a fixed-size table, hands out ids,
 * and decides for each client which elements are created, synced and deleted. Each test builds
 * clients and elements through the fixture, runs a pass such as CreateObjectsAsNeeded,
 * DeleteFarAwayStuff, SendSync or FindSyncers, and inspects the packets drained from the recording
 * transport with m_Net.Take(). Two helpers, RecordIds and DeleteIds, parse create, sync and delete
 * packets and check that their counts agree with their lengths. Further tests cover tearing down
 * element trees, handlers that change the table in the middle of a pass, frame-scoped copies, and
 * size limits on records and data maps.
 */
#include "ReplicationTestSupport.h"

#include <Engine/ArgumentMap.h>
#include <Engine/UnlimitedStream.h>

#include <algorithm>
#include <string>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

// The ids of the records of a create (12) or sync (4) packet, walked by their lengths; the walk
// must end exactly at the end of the packet.
std::vector<uint32_t> RecordIds(const Bytes& Packet)
{
	std::vector<uint32_t> Ids;
	// Both readers assemble little-endian values from the packet bytes.
	auto U16At = [&](size_t i) { return static_cast<size_t>(Packet[i] | Packet[i + 1] << 8); };
	auto U32At = [&](size_t i) {
		return static_cast<uint32_t>(Packet[i] | Packet[i + 1] << 8 | Packet[i + 2] << 16 | Packet[i + 3] << 24);
	};
	EXPECT_GE(Packet.size(), 10u);
	// A packet too short for the count field yields no ids rather than a read past its end.
	if (Packet.size() < 10)
		return Ids;
	// The count sits at offset 8 and the first record at 10; with one record of length 26, iAt
	// moves from 10 to 38, which must equal the packet size.
	size_t iCount = U16At(8), iAt = 10;
	for (size_t i = 0; i < iCount; i++)
	{
		if (iAt + 2 > Packet.size())
			break;
		size_t iLength = U16At(iAt);
		// After its length field each record holds at least a 4-byte type and a 4-byte id, so 8 is
		// the smallest valid length.
		EXPECT_GE(iLength, 8u);
		if (iAt + 2 + iLength > Packet.size())
			break;
		// The id follows the 2-byte length and the 4-byte type, hence the offset of 6.
		Ids.push_back(U32At(iAt + 6));
		iAt += 2 + iLength;
	}
	// These checks fail on a count that disagrees with the records found, or on bytes left over
	// after the last record.
	EXPECT_EQ(Ids.size(), iCount);
	EXPECT_EQ(iAt, Packet.size());
	return Ids;
}

// The ids of a delete packet (13).
std::vector<uint32_t> DeleteIds(const Bytes& Packet)
{
	std::vector<uint32_t> Ids;
	// The count sits at offset 8 and is followed by 4-byte ids, so one id makes a 14-byte packet.
	size_t iCount = Packet[8] | Packet[9] << 8;
	EXPECT_EQ(Packet.size(), 10 + 4 * iCount);
	// The bound on the index keeps a short packet from being read past its end, while the size
	// check above reports it.
	for (size_t i = 0; i < iCount && 10 + 4 * i + 4 <= Packet.size(); i++)
	{
		size_t iAt = 10 + 4 * i;
		Ids.push_back(
		    static_cast<uint32_t>(Packet[iAt] | Packet[iAt + 1] << 8 | Packet[iAt + 2] << 16 | Packet[iAt + 3] << 24));
	}
	return Ids;
}

TEST_F(ReplicationTest, IdsAreHandedOutInOrderAndNotReused)
{
	CTestElement* pFirst = AddElement();
	CTestElement* pSecond = AddElement();
	EXPECT_EQ(pFirst->GetId(), 0);
	EXPECT_EQ(pSecond->GetId(), 1);
	// Destroying the element frees id 1, but the counter does not go back to it.
	ASSERT_TRUE(m_pManager->DestroyObject(pSecond, true, false));
	EXPECT_FALSE(m_pManager->DoesIdExist(1));

	// An element that comes with an id keeps it; the counter steps over it.
	auto* pPreset = new CTestElement(m_pManager.get());
	pPreset->SetId(3);
	ASSERT_TRUE(m_pManager->RegisterNetObject(pPreset));
	pPreset->Release();
	// The counter stood at 2, so 2 is handed out next; 3 is taken by the preset element, so 4
	// follows, and the freed 1 is never given again.
	EXPECT_EQ(AddElement()->GetId(), 2);
	EXPECT_EQ(AddElement()->GetId(), 4);
	EXPECT_EQ(m_pManager->FromId(3), pPreset);
	// The second argument matches the element's type 2; any other value gives null even though the
	// id exists.
	EXPECT_EQ(m_pManager->FromId(3, 0x02), pPreset);
	EXPECT_EQ(m_pManager->FromId(3, 0x06), nullptr);
	// A negative id finds nothing.
	EXPECT_EQ(m_pManager->FromId(-1), nullptr);
}

TEST_F(ReplicationTest, TableHolds16384Elements)
{
	// Fills every slot, so one more registration fails and that element stays local and unflagged.
	for (size_t i = 0; i < CNetObjectMgr::MAX_OBJECTS; i++)
		ASSERT_NE(AddElement(), nullptr);
	auto* pExtra = new CTestElement(m_pManager.get());
	EXPECT_FALSE(m_pManager->RegisterNetObject(pExtra));
	EXPECT_TRUE(pExtra->IsLocal());
	EXPECT_FALSE(pExtra->HasFlag(NETOBJECT_REGISTERED));
	// A freed slot is taken again.
	ASSERT_TRUE(m_pManager->DestroyObject(m_pManager->GetObjectInSlot(100), true, false));
	EXPECT_TRUE(m_pManager->RegisterNetObject(pExtra));
	EXPECT_EQ(pExtra->GetSlot(), 100u);
	pExtra->Release();
}

TEST_F(ReplicationTest, CreatePassWritesRecordsThenThePlayer)
{
	CNetMachine* pClient = AddClient(0);
	pClient->SetName("ann");
	// The player element has type 0x5E and is registered first, so it gets id 0 and its record
	// comes first.
	auto* pPlayer = new CTestElement(m_pManager.get(), 0x5E);
	ASSERT_TRUE(m_pManager->RegisterNetObject(pPlayer)); // id 0, at the origin, not distance-streamed
	pPlayer->Release();
	pClient->SetPlayer(pPlayer);
	// 30 and 40 on the axes give a distance of 50, inside the range; 300 lies outside it.
	AddElement({30.0f, 40.0f, 0.0f}); // id 1, 50 away
	AddElement({300.0f, 0.0f, 0.0f}); // id 2, too far
	m_Net.Take();

	// One create packet on channel 2, low priority and reliable, holds both records; packet 5 on
	// channel 8 then tells the client its own player id 0.
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].m_pPeer, Peer(0));
	EXPECT_EQ(Sent[0].m_ucChannel, 2);
	EXPECT_EQ(Sent[0].m_Priority, PACKET_PRIORITY_LOW);
	EXPECT_EQ(Sent[0].m_Flags, PACKET_FLAG_RELIABLE);
	EXPECT_EQ(Sent[0].m_Bytes,
	          Wire(12, {0x02, 0x00,                                     // two records
	                    0x1A, 0x00,                                     // length 26
	                    0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // type, id 0
	                    0x00, 0x00, 0x00, 0x00,                         // syncer: this client
	                    0xFF, 0xFF, 0xFF, 0xFF,                         // no parent
	                    0x00, 0x00, 0x00, 0x00,                         // dimension
	                    0x03, 'a',  'n',  'n',                          // the client's name
	                    0x00, 0x00,                                     // no data
	                    0x17, 0x00,                                     // length 23
	                    0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // type, id 1
	                    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	// The client's own player element was among them.
	EXPECT_EQ(Sent[1].m_pPeer, Peer(0));
	EXPECT_EQ(Sent[1].m_ucChannel, 8);
	EXPECT_EQ(Sent[1].m_Bytes, Wire(5, {0x00, 0x00, 0x00, 0x00}));

	// Nothing new: nothing sent.
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ReplicationTest, CreatePassNeedsAJoinedStreamingClientAndHonoursTheTypeMask)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pVehicle = AddElement({10.0f, 0.0f, 0.0f}, 100.0f, 150.0f, 142);
	CTestElement* pBlip = AddElement({10.0f, 0.0f, 0.0f}, 100.0f, 150.0f, 258);
	m_Net.Take();

	// Neither a non-streaming client nor an unjoined one gets any records.
	pClient->SetStreaming(false);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	pClient->SetStreaming(true);
	pClient->SetJoined(false);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_TRUE(m_Net.Take().empty());

	pClient->SetJoined(true);
	// A type mask of 142 lets only the vehicle through; 0 sets no limit on type.
	m_pManager->CreateObjectsAsNeeded(pClient, 142);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(RecordIds(Sent[0].m_Bytes), std::vector<uint32_t>{static_cast<uint32_t>(pVehicle->GetId())});
	// The vehicle is already created for the client, so this pass adds only the player and the
	// blip, and packet 5 follows because the player element was among them.
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 2u); // the player and the blip, then packet 5
	EXPECT_EQ(RecordIds(Sent[0].m_Bytes), (std::vector<uint32_t>{static_cast<uint32_t>(pClient->GetPlayer()->GetId()),
	                                                             static_cast<uint32_t>(pBlip->GetId())}));
}

TEST_F(ReplicationTest, StreamDistancesAreStrict)
{
	CNetMachine* pClient = AddPlayer(0);
	// 60 and 80 give exactly 100, equal to the stream-in distance, so the element is not created;
	// 99 is inside. Streaming in needs a distance strictly below the limit.
	CTestElement* pAtEdge = AddElement({60.0f, 80.0f, 0.0f}, 100.0f, 150.0f); // exactly 100 away
	CTestElement* pInside = AddElement({0.0f, 99.0f, 0.0f}, 100.0f, 150.0f);
	m_Net.Take();

	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_FALSE(pAtEdge->IsCreatedFor(pClient));
	EXPECT_TRUE(pInside->IsCreatedFor(pClient));
	m_Net.Take();

	// Exactly at the stream-out distance it stays; beyond it goes.
	pInside->SetPosition({90.0f, 120.0f, 0.0f});
	m_pManager->DeleteFarAwayStuff(pClient);
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_TRUE(pInside->IsCreatedFor(pClient));

	pInside->SetPosition({90.0f, 120.5f, 0.0f});
	m_pManager->DeleteFarAwayStuff(pClient);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_pPeer, Peer(0));
	EXPECT_EQ(Sent[0].m_ucChannel, 2);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(13, Cat({U16(1), U32(static_cast<uint32_t>(pInside->GetId()))})));
	EXPECT_FALSE(pInside->IsCreatedFor(pClient));
	// The client synced it: it no longer does.
	EXPECT_EQ(pInside->GetSyncer(), nullptr);
}

TEST_F(ReplicationTest, UnknownDistanceCreatesNothingAndDeletesNothing)
{
	// Without a player element the client has no position, so the passes neither create the near
	// element nor delete the far one it already has.
	CNetMachine* pClient = AddClient(0); // no player element
	CTestElement* pNear = AddElement({1.0f, 0.0f, 0.0f});
	pNear->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	CTestElement* pHad = AddElement({1000.0f, 0.0f, 0.0f}, 100.0f, 150.0f);
	pHad->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pHad->SetCreatedFor(pClient, true);

	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	m_pManager->DeleteFarAwayStuff(pClient);
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_FALSE(pNear->IsCreatedFor(pClient));
	EXPECT_TRUE(pHad->IsCreatedFor(pClient));

	// A position the element itself cannot tell is unknown too.
	CNetMachine* pOther = AddPlayer(1);
	// With m_bHasPosition false the element has no position either, so even a client with a player
	// gets nothing.
	pNear->m_bHasPosition = false;
	m_pManager->CreateObjectsAsNeeded(pOther, 0);
	EXPECT_FALSE(pNear->IsCreatedFor(pOther));
}

TEST_F(ReplicationTest, ZeroStreamInDistanceNeedsSyncerOrOverride)
{
	CNetMachine* pClient = AddPlayer(0);
	// A stream-in distance of 0 can never pass a strict comparison, so distance alone never
	// creates this element.
	CTestElement* pElement = AddElement({}, 0.0f, 150.0f);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_FALSE(pElement->IsCreatedFor(pClient));

	// As syncer with NETOBJECT_ALWAYS_EXIST_FOR_SYNCER set, the client gets the element regardless
	// of distance.
	pElement->SetSyncer(pClient);
	pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_TRUE(pElement->IsCreatedFor(pClient));

	CNetMachine* pOther = AddPlayer(1);
	CTestElement* pOverridden = AddElement({}, 0.0f, 150.0f);
	// The stream override in the state for client slot 1 does the same for that client only; the
	// first element stays absent for it.
	pOverridden->SetClientState(1, CLIENTSTATE_EXISTS_FOR | CLIENTSTATE_STREAM_OVERRIDE);
	m_pManager->CreateObjectsAsNeeded(pOther, 0);
	EXPECT_TRUE(pOverridden->IsCreatedFor(pOther));
	EXPECT_FALSE(pElement->IsCreatedFor(pOther));
}

TEST_F(ReplicationTest, DimensionsDecideExistence)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pElsewhere = AddElement({1.0f, 0.0f, 0.0f});
	// Dimension 1 keeps this element from a client in dimension 0 unless
	// NETOBJECT_ON_ALL_DIMENSIONS is set.
	pElsewhere->SetDimension(1);
	CTestElement* pEverywhere = AddElement({1.0f, 0.0f, 0.0f});
	pEverywhere->SetDimension(1);
	pEverywhere->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	// An attached element is where its parent is.
	CTestElement* pParent = AddElement({5000.0f, 0.0f, 0.0f});
	CTestElement* pChild = AddElement({1.0f, 0.0f, 0.0f});
	pChild->SetDimension(1);
	// The child is itself in dimension 1, but its parent in dimension 0 decides.
	pChild->SetParent(pParent);

	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_FALSE(pElsewhere->IsCreatedFor(pClient));
	EXPECT_TRUE(pEverywhere->IsCreatedFor(pClient));
	EXPECT_TRUE(pChild->IsCreatedFor(pClient));
	EXPECT_TRUE(pClient->IsObjectOnMyDimension(pChild));

	// The client moves to dimension 1: what is not there leaves, what is there comes.
	pClient->GetPlayer()->SetDimension(1);
	m_pManager->DeleteFarAwayStuff(pClient);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_FALSE(pChild->IsCreatedFor(pClient));
	EXPECT_TRUE(pElsewhere->IsCreatedFor(pClient));
	EXPECT_TRUE(pEverywhere->IsCreatedFor(pClient));
}

TEST_F(ReplicationTest, TransientElementGoesWithItsLastClient)
{
	CNetMachine* pClient = AddPlayer(0);
	CNetMachine* pOther = AddPlayer(1, {2000.0f, 0.0f, 0.0f});
	CTestElement* pTransient = AddElement({10.0f, 0.0f, 0.0f});
	pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
	CTestElement* pStays = AddElement({10.0f, 0.0f, 0.0f});
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	// The other player, at 2000, is too far to receive the transient element, so the first client
	// is its only holder.
	m_pManager->CreateObjectsAsNeeded(pOther, 0);
	int32_t iTransient = pTransient->GetId();
	// The hold keeps the object readable after the manager destroys it.
	Strong<CTestElement> pHold(pTransient);
	m_Net.Take();

	// Moving the player to 1000 takes both elements out of range for the client.
	pClient->GetPlayer()->SetPosition({1000.0f, 0.0f, 0.0f});
	m_pManager->DeleteFarAwayStuff(pClient);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 2u);
	// Destroyed: every peer hears of it...
	EXPECT_TRUE(Sent[0].m_bEveryone);
	EXPECT_EQ(Sent[0].m_ucChannel, 2);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(13, Cat({U16(1), U32(static_cast<uint32_t>(iTransient))})));
	// ...and the client's own stream-out packet names only the element that lives on.
	EXPECT_EQ(Sent[1].m_pPeer, Peer(0));
	EXPECT_EQ(DeleteIds(Sent[1].m_Bytes), std::vector<uint32_t>{static_cast<uint32_t>(pStays->GetId())});
	EXPECT_FALSE(pTransient->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(m_pManager->FromId(iTransient), nullptr);
}

TEST_F(ReplicationTest, SingleCreate)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pElement = AddElement({1.0f, 0.0f, 0.0f});
	m_Net.Take();
	m_pManager->SendCreatePacket(pClient, pElement);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].m_Bytes,
	          Wire(12, Cat({U16(1), U16(23), U32(2), U32(1), U32(0xFFFFFFFF), U32(0xFFFFFFFF), U32(0), {0, 0, 0}})));
	// It had no syncer: the client becomes it, and now has the element, so it hears so.
	EXPECT_EQ(Sent[1].m_Bytes, Wire(14, Cat({U16(1), U32(1), U32(0)})));
	EXPECT_EQ(Sent[1].m_ucChannel, 6);
	// The element now exists for the client, so a second call sends nothing.
	m_pManager->SendCreatePacket(pClient, pElement);
	EXPECT_TRUE(m_Net.Take().empty());

	// The reporter is a captureless lambda so that it converts to a plain function pointer; the
	// vector it fills therefore has to be static.
	static std::vector<std::string> s_Asserts;
	AssertReporter pOld = SetAssertReporter(
	    [](const char* szExpression, const char*, const char*, int) { s_Asserts.push_back(szExpression); });
	CTestElement Local(m_pManager.get());
	// A local element is refused with an assert and no packet, and the previous reporter is
	// restored right after.
	m_pManager->SendCreatePacket(pClient, &Local);
	SetAssertReporter(pOld);
	EXPECT_EQ(s_Asserts, std::vector<std::string>{"!pObject->IsLocal()"});
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ReplicationTest, StreamEventsCanBeCancelled)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pVetoed = AddElement({1.0f, 0.0f, 0.0f});
	CTestElement* pAllowed = AddElement({2.0f, 0.0f, 0.0f});
	std::vector<std::pair<CBaseObject*, CBaseObject*>> Seen;
	// The handler receives the element and the client as its two arguments; Prevent cancels the
	// stream-in, so only the other element is created.
	Bind("OnElementStreamIn", pVetoed, [&](EventHandlers::CEvent* pEvent, const CArgumentArray& Arguments) {
		Seen.emplace_back(Arguments[0]->ToObject(), Arguments[1]->ToObject());
		Prevent(pEvent);
	});
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_FALSE(pVetoed->IsCreatedFor(pClient));
	EXPECT_TRUE(pAllowed->IsCreatedFor(pClient));
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].first, pVetoed);
	EXPECT_EQ(Seen[0].second, pClient);

	// Cancelling the stream-out keeps the far element created and suppresses its delete packet.
	Bind("OnElementStreamOut", pAllowed, [](EventHandlers::CEvent* pEvent, const CArgumentArray&) { Prevent(pEvent); });
	pAllowed->SetPosition({500.0f, 0.0f, 0.0f});
	m_Net.Take();
	m_pManager->DeleteFarAwayStuff(pClient);
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_TRUE(pAllowed->IsCreatedFor(pClient));
}

TEST_F(ReplicationTest, DestroyEventStopsOnlyElementsWithoutId)
{
	CTestElement* pRegistered = AddElement();
	size_t iCalls = 0;
	// A handler bound to no element sees every destroy with one argument and tries to cancel it.
	Bind("OnElementDestroy", nullptr, [&](EventHandlers::CEvent* pEvent, const CArgumentArray& Arguments) {
		EXPECT_EQ(Arguments.GetCount(), 1u);
		iCalls++;
		Prevent(pEvent);
	});
	// A registered element is destroyed despite the cancel, and the handler runs once.
	EXPECT_TRUE(m_pManager->DestroyObject(pRegistered, true, false));
	EXPECT_EQ(iCalls, 1u);

	CTestElement Local(m_pManager.get());
	// An element without an id obeys the cancel: the call fails and the deleting flag is cleared
	// again, while passing true as the last argument destroys it anyway, which makes three handler
	// calls in all.
	EXPECT_FALSE(m_pManager->DestroyObject(&Local, true, false));
	EXPECT_FALSE(Local.HasFlag(NETOBJECT_DELETING));
	EXPECT_TRUE(m_pManager->DestroyObject(&Local, true, true));
	EXPECT_EQ(iCalls, 3u);
}

TEST_F(ReplicationTest, DestroyedElementCanBeRegisteredAndDestroyedAgain)
{
	auto* pElement = new CTestElement(m_pManager.get());
	// Adopt takes over the reference from new, so the final count of 1 shows that destroying and
	// registering again leave no extra references behind.
	Strong<CTestElement> pHold = Strong<CTestElement>::Adopt(pElement);
	for (int i = 0; i < 2; i++)
	{
		// Each round registers and then destroys, after which the element is local again with both
		// flags cleared.
		ASSERT_TRUE(m_pManager->RegisterNetObject(pElement));
		EXPECT_FALSE(pElement->IsLocal());
		EXPECT_TRUE(m_pManager->DestroyObject(pElement, true, false));
		EXPECT_TRUE(pElement->IsLocal());
		EXPECT_EQ(pElement->GetFlags() & (NETOBJECT_REGISTERED | NETOBJECT_DELETING), 0);
	}
	// Without ever being registered, too.
	EXPECT_TRUE(m_pManager->DestroyObject(pElement, true, false));
	EXPECT_TRUE(m_pManager->DestroyObject(pElement, true, false));
	EXPECT_EQ(pHold->GetRefCount(), 1);
}

TEST_F(ReplicationTest, DestructionTellsEveryPeerAndTearsDownTheTree)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pParent = AddElement();
	CTestElement* pChild = AddElement();
	CTestElement* pGrandChild = AddElement();
	pChild->SetParent(pParent);
	pGrandChild->SetParent(pChild);
	pChild->SetName("child");
	CArgumentInteger One(1);
	pParent->SetData("a", &One, false);
	// Held so the child can still be inspected after the tree is torn down.
	Strong<CTestElement> pHoldChild(pChild);
	m_Net.Take();

	CNetObject* pPlayer = pClient->GetPlayer();
	// Destroying a client's player element also clears that client's player.
	ASSERT_TRUE(m_pManager->DestroyObject(pPlayer, false, false));
	EXPECT_EQ(pClient->GetPlayer(), nullptr);

	// Destroying the parent takes the child and the grandchild with it; each deletion is broadcast
	// in its own packet 13, which together with the player's gives ids 0 to 3 in order.
	ASSERT_TRUE(m_pManager->DestroyObject(pParent, false, false));
	std::vector<uint32_t> Deleted;
	for (const tSent& Sent : m_Net.Take())
		if (Sent.GetId() == 13)
		{
			EXPECT_TRUE(Sent.m_bEveryone);
			Deleted.push_back(DeleteIds(Sent.m_Bytes)[0]);
		}
	EXPECT_EQ(Deleted, (std::vector<uint32_t>{0, 1, 2, 3}));
	// Nothing stays registered, the name lookup no longer finds the child, and the held child is
	// detached from both parent and children.
	EXPECT_EQ(m_pManager->GetObjectCount(), 0u);
	EXPECT_EQ(m_pManager->FromName("child"), nullptr);
	EXPECT_EQ(pHoldChild->GetParent(), nullptr);
	EXPECT_EQ(pHoldChild->GetChildCount(), 0u);
}

// Handlers may destroy and register elements while a pass walks the table; the packet that
// leaves still holds exactly the records it counts, and nothing destroyed is written.
TEST_F(ReplicationTest, HandlersMayChangeTheTableDuringAPass)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pFirst = AddElement({1.0f, 0.0f, 0.0f});
	CTestElement* pSelfDestroying = AddElement({2.0f, 0.0f, 0.0f});
	CTestElement* pVictim = AddElement({3.0f, 0.0f, 0.0f});
	CTestElement* pLast = AddElement({4.0f, 0.0f, 0.0f});
	CTestElement* pNew = nullptr;
	m_Net.Take();
	// When the pass reaches the self-destroying element, the handler destroys it and a later
	// element, and registers a new one.
	Bind("OnElementStreamIn", nullptr, [&](EventHandlers::CEvent*, const CArgumentArray& Arguments) {
		if (Arguments[0]->ToObject() != pSelfDestroying)
			return;
		m_pManager->DestroyObject(pSelfDestroying, true, false);
		m_pManager->DestroyObject(pVictim, true, false);
		pNew = AddElement({5.0f, 0.0f, 0.0f});
	});
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	Bytes Create;
	for (const tSent& Sent : m_Net.Take())
		if (Sent.GetId() == 12)
			Create = Sent.m_Bytes;
	// The new element took the slot the pass had just reached: it waits for the next pass.
	ASSERT_NE(pNew, nullptr);
	// The record list leaves out both destroyed elements; the new element waits for the next pass,
	// which creates it.
	EXPECT_EQ(RecordIds(Create),
	          (std::vector<uint32_t>{static_cast<uint32_t>(pClient->GetPlayer()->GetId()),
	                                 static_cast<uint32_t>(pFirst->GetId()), static_cast<uint32_t>(pLast->GetId())}));
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_TRUE(pNew->IsCreatedFor(pClient));

	// Stream-out: a handler destroying the next leaving element takes it out of the packet.
	Bind("OnElementStreamOut", nullptr, [&](EventHandlers::CEvent*, const CArgumentArray& Arguments) {
		if (Arguments[0]->ToObject() == pFirst)
			m_pManager->DestroyObject(pLast, true, false);
	});
	int32_t iFirst = pFirst->GetId();
	pClient->GetPlayer()->SetPosition({1000.0f, 0.0f, 0.0f});
	m_Net.Take();
	m_pManager->DeleteFarAwayStuff(pClient);
	std::vector<tSent> Sent = SentTo(m_Net.Take(), Peer(0));
	ASSERT_EQ(Sent.size(), 1u);
	std::vector<uint32_t> Left = DeleteIds(Sent[0].m_Bytes);
	// Sorted because only the set of ids is checked, not their order.
	std::sort(Left.begin(), Left.end());
	EXPECT_EQ(Left, (std::vector<uint32_t>{static_cast<uint32_t>(iFirst), static_cast<uint32_t>(pNew->GetId())}));
}

// Inside a frame the passes share one copy of every element; what the manager is told of, and
// anything a handler does, still reaches the passes that follow.
TEST_F(ReplicationTest, FrameSharesCopiesButSeesChanges)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pTrigger = AddElement({1.0f, 0.0f, 0.0f}, 100.0f, 150.0f, 142);
	CTestElement* pFar = AddElement({500.0f, 0.0f, 0.0f}, 100.0f, 150.0f, 142);
	CTestElement* pOverridden = AddElement({900.0f, 0.0f, 0.0f});
	CTestElement* pWidened = AddElement({300.0f, 0.0f, 0.0f});
	CTestElement* pMovedQuietly = AddElement({400.0f, 0.0f, 0.0f});
	// While the pass runs, the handler moves a later element from 500 into range.
	Bind("OnElementStreamIn", pTrigger, [&](EventHandlers::CEvent*, const CArgumentArray&) {
		pFar->SetPosition({2.0f, 0.0f, 0.0f});
	});

	m_pManager->BeginFrame();
	// With the mask 142 only the trigger and the far element are candidates.
	m_pManager->CreateObjectsAsNeeded(pClient, 142);
	// The handler moved an element later in the table: the same pass saw it.
	EXPECT_TRUE(pTrigger->IsCreatedFor(pClient));
	EXPECT_TRUE(pFar->IsCreatedFor(pClient));

	// A state override and a wider stream-in distance, set between passes, reach the next pass
	// within the same frame.
	pOverridden->SetClientState(0, CLIENTSTATE_EXISTS_FOR | CLIENTSTATE_STREAM_OVERRIDE);
	pWidened->SetStreamInDistance(400.0f);
	pMovedQuietly->SetPosition({3.0f, 0.0f, 0.0f}); // nobody told: waits for the next frame
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	EXPECT_TRUE(pOverridden->IsCreatedFor(pClient));
	EXPECT_TRUE(pWidened->IsCreatedFor(pClient));
	EXPECT_FALSE(pMovedQuietly->IsCreatedFor(pClient));
	m_pManager->EndFrame();

	m_pManager->BeginFrame();
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	m_pManager->EndFrame();
	EXPECT_TRUE(pMovedQuietly->IsCreatedFor(pClient));

	// A stream-out cleared for the client makes the element a candidate again in the same frame.
	m_pManager->BeginFrame();
	pWidened->SetCreatedFor(pClient, false);
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	m_pManager->EndFrame();
	EXPECT_TRUE(pWidened->IsCreatedFor(pClient));
}

TEST_F(ReplicationTest, SyncGoesToTheClientsThatDoNotSyncTheElement)
{
	CNetMachine* pSyncer = AddClient(0);
	CNetMachine* pWatcher = AddClient(1);
	CNetMachine* pStranger = AddClient(2);
	CTestElement* pElement = AddElement(); // id 0
	CTestElement* pOrphan = AddElement();  // no syncer: synced to nobody
	for (CNetMachine* pMachine : {pSyncer, pWatcher})
	{
		pElement->SetCreatedFor(pMachine, true);
		pOrphan->SetCreatedFor(pMachine, true);
	}
	pElement->SetSyncer(pSyncer);
	m_Net.Take();

	// Nothing is marked pending, so no packet goes out.
	m_pManager->SendSync(pWatcher, PACKET_PRIORITY_MEDIUM, PACKET_FLAG_UNSEQUENCED);
	EXPECT_TRUE(m_Net.Take().empty()); // nothing pending

	pElement->SetSyncPending();
	pOrphan->SetSyncPending();
	// Of the three clients only the watcher gets a packet: the syncer does not sync to itself, the
	// stranger never had the element, and the orphan has no syncer, so its record is left out.
	for (CNetMachine* pMachine : {pSyncer, pWatcher, pStranger})
		m_pManager->SendSync(pMachine, PACKET_PRIORITY_MEDIUM, PACKET_FLAG_UNSEQUENCED);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_pPeer, Peer(1));
	// The channel is 1, and the priority and flags are the ones passed in; the single record has
	// length 8.
	EXPECT_EQ(Sent[0].m_ucChannel, 1);
	EXPECT_EQ(Sent[0].m_Priority, PACKET_PRIORITY_MEDIUM);
	EXPECT_EQ(Sent[0].m_Flags, PACKET_FLAG_UNSEQUENCED);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(4, {0x01, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

	// The send consumes the pending mark, so a repeat sends nothing.
	m_pManager->SendSync(pWatcher, PACKET_PRIORITY_MEDIUM, PACKET_FLAG_UNSEQUENCED);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ReplicationTest, SyncerSearchTakesTheLowestClientThatHasTheElement)
{
	// Client 1 does not have the elements, so the lowest holder is 3, not 1.
	AddClient(1);
	CNetMachine* pThree = AddClient(3);
	CNetMachine* pFive = AddClient(5);
	CTestElement* pElement = AddElement();
	CTestElement* pForced = AddElement();
	CTestElement* pNotLooking = AddElement();
	CTestElement* pUnseen = AddElement();
	for (CTestElement* pEach : {pElement, pForced, pNotLooking})
	{
		pEach->SetCreatedFor(pFive, true);
		pEach->SetCreatedFor(pThree, true);
	}
	// NETOBJECT_FORCED_SYNCER, or a cleared NETOBJECT_FIND_SYNCER, keeps the search from assigning
	// a syncer; an element that no client has gets none.
	pForced->SetFlag(NETOBJECT_FORCED_SYNCER, true);
	pNotLooking->SetFlag(NETOBJECT_FIND_SYNCER, false);

	m_pManager->FindSyncers();
	EXPECT_EQ(pElement->GetSyncer(), pThree);
	EXPECT_EQ(pForced->GetSyncer(), nullptr);
	EXPECT_EQ(pNotLooking->GetSyncer(), nullptr);
	EXPECT_EQ(pUnseen->GetSyncer(), nullptr);

	// Losing the syncer makes it look again.
	pElement->SetSyncer(nullptr);
	// With 3 no longer holding the element, the search falls to 5.
	pElement->SetCreatedFor(pThree, false);
	m_pManager->FindSyncers();
	EXPECT_EQ(pElement->GetSyncer(), pFive);
}

// A record whose length does not fit 16 bits is left out whole; the records around it arrive
// intact and the element stays uncreated for the client.
TEST_F(ReplicationTest, OversizedRecordIsRefusedNotTruncated)
{
	CNetMachine* pClient = AddPlayer(0);
	CTestElement* pBefore = AddElement({1.0f, 0.0f, 0.0f});
	CTestElement* pHuge = AddElement({1.0f, 0.0f, 0.0f});
	// 70000 bytes of sync data exceed 65535, the most a 16-bit length can state.
	pHuge->m_SyncBytes.assign(70000, 0xAB);
	CTestElement* pAfter = AddElement({1.0f, 0.0f, 0.0f});
	m_Net.Take();

	// The record is dropped whole, and the records on both sides still parse cleanly.
	m_pManager->CreateObjectsAsNeeded(pClient, 0);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_GE(Sent.size(), 1u);
	EXPECT_EQ(RecordIds(Sent[0].m_Bytes),
	          (std::vector<uint32_t>{static_cast<uint32_t>(pClient->GetPlayer()->GetId()),
	                                 static_cast<uint32_t>(pBefore->GetId()), static_cast<uint32_t>(pAfter->GetId())}));
	EXPECT_FALSE(pHuge->IsCreatedFor(pClient));

	// The same holds for sync records.
	CNetMachine* pWatcher = AddPlayer(1);
	for (CTestElement* pEach : {pBefore, pHuge, pAfter})
	{
		pEach->SetCreatedFor(pWatcher, true);
		// The sync pass drops the same record, so the watcher gets only the other two.
		pEach->SetSyncer(pClient);
		pEach->SetSyncPending();
	}
	m_Net.Take();
	m_pManager->SendSync(pWatcher, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE);
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(RecordIds(Sent[0].m_Bytes),
	          (std::vector<uint32_t>{static_cast<uint32_t>(pBefore->GetId()), static_cast<uint32_t>(pAfter->GetId())}));
}

TEST_F(ReplicationTest, DataMapCountMustFitSixteenBits)
{
	CArgumentMap Data;
	// One entry more than MAX_DATA_ENTRIES cannot be counted in the format, so WriteData refuses
	// the map.
	for (size_t i = 0; i <= CNetObjectMgr::MAX_DATA_ENTRIES; i++)
		Data.Set(std::to_string(i).c_str(), new CArgumentBoolean(true));
	CUnlimitedStream Stream;
	EXPECT_FALSE(CNetObjectMgr::WriteData(Data, &Stream));
	Data.Remove("0");
	CUnlimitedStream Fits;
	ASSERT_TRUE(CNetObjectMgr::WriteData(Data, &Fits));
	// At exactly the maximum, the count opens the stream as the two bytes 0xFF 0xFF.
	EXPECT_EQ(Fits.GetBuffer()[0], 0xFF);
	EXPECT_EQ(Fits.GetBuffer()[1], 0xFF);
}

TEST_F(ReplicationTest, LeavingClientIsForgotten)
{
	CNetMachine* pLeaving = AddPlayer(0);
	CNetMachine* pStaying = AddPlayer(1);
	CTestElement* pShared = AddElement({1.0f, 0.0f, 0.0f});
	CTestElement* pTransient = AddElement({1.0f, 0.0f, 0.0f});
	pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
	m_pManager->CreateObjectsAsNeeded(pLeaving, 0);
	m_pManager->CreateObjectsAsNeeded(pStaying, 0);
	// Now only the leaving client holds the transient element.
	pTransient->SetCreatedFor(pStaying, false);
	pShared->SetSyncer(pLeaving, true);
	pShared->SetExistsFor(pLeaving, false);
	int32_t iTransient = pTransient->GetId();
	m_Net.Take();

	// Forgetting the client drops it as syncer, resets the state in its slot 0 to exactly
	// CLIENTSTATE_EXISTS_FOR, leaves the other client's copy alone, and destroys the transient
	// element it alone held.
	m_pManager->ForgetMachine(pLeaving);
	EXPECT_EQ(pShared->GetSyncer(), nullptr);
	EXPECT_EQ(pShared->GetClientState(0), CLIENTSTATE_EXISTS_FOR);
	EXPECT_TRUE(pShared->IsCreatedFor(pStaying));
	EXPECT_EQ(m_pManager->FromId(iTransient), nullptr);
}

TEST(NetObjectMgrClientSide, SendsNothingAsServerWould)
{
	CRecordingNetSystem Net;
	CNetMachines Machines;
	// Built with false where the fixture passes true, this manager refuses both the broadcast and
	// the send that excludes one peer, and hands nothing to the transport.
	CNetObjectMgr Manager(nullptr, false, &Net, &Machines);
	Packet packet(PACKET_CHAT);
	EXPECT_FALSE(Manager.SendEveryonePacket(&packet));
	EXPECT_FALSE(Manager.SendPacketExcluding(&packet, nullptr, 3));
	EXPECT_TRUE(Net.Take().empty());
}

} // namespace
} // namespace Talvex3D::Testing
