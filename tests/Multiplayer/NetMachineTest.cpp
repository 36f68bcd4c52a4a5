/*
 * Exercises CNetMachine, the per-client record, and the CNetMachines slot table against a
 * recording transport from the replication fixture. Each test acts on a machine and then drains
 * what was sent with m_Net.Take(), so each check sees only the packets from the steps since the
 * previous drain. The tests cover the packets that player, data and administrator changes produce,
 * the stream written by Write, refused sends, and slot bookkeeping, including the ordered walk
 * over occupied slots.
 */
#include "ReplicationTestSupport.h"

#include <Engine/UnlimitedStream.h>

namespace Talvex3D::Testing
{
namespace
{

using tSent = CRecordingNetSystem::tSent;

TEST_F(ReplicationTest, ConsoleIsNeverSentAnything)
{
	// The console has no peer, so its send returns false, and even a joined console's SendPlayer
	// puts nothing on the wire.
	CNetMachine* pConsole = AddConsole();
	Packet packet(PACKET_CHAT);
	EXPECT_FALSE(pConsole->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 3));
	pConsole->SetJoined(true);
	pConsole->SendPlayer();
	EXPECT_TRUE(m_Net.Take().empty());

	// Sends without a transport fail quietly too.
	CNetObjectMgr Bare(nullptr, true, nullptr, &m_Machines);
	// This manager has a null transport, so a client with a real peer still gets false back rather
	// than reaching a send.
	CNetMachine Client(&Bare);
	Client.SetPeer(Peer(1));
	EXPECT_FALSE(Client.SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 3));
}

TEST_F(ReplicationTest, PlayerElementPackets)
{
	CNetMachine* pClient = AddClient(2, false);
	pClient->SetName("zed");
	CTestElement* pElement = AddElement(); // id 0

	// Assigning the player names the element after the client and broadcasts packet 28 on channel
	// 8; packet 5 goes to the client only once it has joined.
	pClient->SetPlayer(pElement);
	std::vector<tSent> Sent = m_Net.Take();
	// Not joined yet: only the broadcast 28, no packet 5.
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_TRUE(Sent[0].m_bEveryone);
	EXPECT_EQ(Sent[0].m_ucChannel, 8);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(28, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_STREQ(pElement->GetName(), "zed");
	EXPECT_EQ(pClient->GetPlayer(), pElement);

	// Setting the same element again changes nothing and sends nothing.
	pClient->SetPlayer(pElement);
	EXPECT_TRUE(m_Net.Take().empty());

	// Joined, but the element is not created for it yet: 0xFFFFFFFF.
	pClient->SetJoined(true);
	pClient->SendPlayer();
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_pPeer, Peer(2));
	EXPECT_EQ(Sent[0].m_ucChannel, 8);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(5, {0xFF, 0xFF, 0xFF, 0xFF}));

	// Once the element counts as created for this client, clearing the player sends both the
	// broadcast 28 and the client's packet 5, and the stored id drops to INVALID_NETWORK_ID.
	pElement->SetCreatedFor(pClient, true);
	pClient->SetPlayer(nullptr);
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(28, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(Sent[1].m_Bytes, Wire(5, {0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(pClient->GetPlayerId(), INVALID_NETWORK_ID);
}

TEST_F(ReplicationTest, PlayerReferenceIsRefreshedFromItsId)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pElement = AddElement();
	pClient->SetPlayer(pElement);
	EXPECT_EQ(pClient->GetPlayerId(), pElement->GetId());
	// Despawning destroys the element, so id 0 leaves the manager and a delete packet 13 goes to
	// every peer; the order among the other packets is not checked, hence the scan.
	pClient->DespawnPlayer();
	EXPECT_EQ(pClient->GetPlayer(), nullptr);
	EXPECT_FALSE(m_pManager->DoesIdExist(0));
	std::vector<tSent> Sent = m_Net.Take();
	bool bDeleted = false;
	for (const tSent& Packet : Sent)
		bDeleted |= Packet.GetId() == 13 && Packet.m_bEveryone;
	EXPECT_TRUE(bDeleted);
}

TEST_F(ReplicationTest, ClientDataPackets)
{
	CNetMachine* pClient = AddClient(3);
	CArgumentString Text("ok");
	ASSERT_TRUE(pClient->SetData("t", &Text, true));
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_TRUE(Sent[0].m_bEveryone);
	EXPECT_EQ(Sent[0].m_ucChannel, 8);
	EXPECT_EQ(Sent[0].m_Bytes,
	          Wire(26, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 't', 0x02, 0x02, 'o', 'k'}));

	// Removing an absent key reports false and sends nothing; removing a present key is announced
	// with the same packet id 26, and clearing all data with 27.
	EXPECT_FALSE(pClient->RemoveData("missing"));
	EXPECT_TRUE(m_Net.Take().empty());
	EXPECT_TRUE(pClient->RemoveData("t"));
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(26, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 't', 0x00}));

	pClient->ClearData();
	Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(27, {0x01, 0x00, 0x03, 0x00, 0x00, 0x00}));

	// What cannot travel is not kept.
	CArgumentObject Object(pClient);
	// SetData refuses an object argument: it returns false, stores nothing and sends nothing.
	EXPECT_FALSE(pClient->SetData("o", &Object, true));
	EXPECT_EQ(pClient->GetData().Get("o"), nullptr);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ReplicationTest, AdministratorChangeIsAnnounced)
{
	CNetMachine* pClient = AddClient(1);
	pClient->SetAdministrator(true);
	std::vector<tSent> Sent = m_Net.Take();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].m_Bytes, Wire(36, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}));
	// A second call with the same value is not announced again.
	pClient->SetAdministrator(true);
	EXPECT_TRUE(m_Net.Take().empty());
}

TEST_F(ReplicationTest, ClientRecord)
{
	CNetMachine* pClient = AddClient(4);
	pClient->SetName("bo");
	pClient->SetGame(5);
	pClient->SetGameVersion(2);
	pClient->SetAdministrator(true);
	AddElement();
	pClient->SetPlayer(AddElement()); // id 1
	CArgumentBoolean True(true);
	pClient->SetData("v", &True, false);

	CUnlimitedStream Stream;
	// Write serializes the client's record into the stream; the expected bytes include the name
	// and, last, the single data entry "v".
	ASSERT_TRUE(pClient->Write(&Stream));
	Bytes Expected = {0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 'b', 'o', 0x01, 0x00, 0x01, 'v', 0x01, 0x01};
	EXPECT_EQ(Bytes(Stream.GetBuffer(), Stream.GetBuffer() + Stream.GetLength()), Expected);

	// The console writes its fixed name "Console" in the same layout.
	CNetMachine* pConsole = AddConsole();
	CUnlimitedStream Console;
	ASSERT_TRUE(pConsole->Write(&Console));
	Bytes ConsoleExpected = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'C',
	                         'o',  'n',  's',  'o',  'l',  'e',  0x00, 0x00};
	EXPECT_EQ(Bytes(Console.GetBuffer(), Console.GetBuffer() + Console.GetLength()), ConsoleExpected);
}

// A transport that refuses a send (no host, peer gone) does not keep the packet: nothing of it
// outlives the call that built it.
TEST_F(ReplicationTest, RefusedSendLeavesNoPacketBehind)
{
	// Keeps only weak references to each packet it is handed and refuses every send; afterwards
	// each weak reference must be empty, so the refused packet was released by the sending side.
	class CRefusingNetSystem : public CRecordingNetSystem
	{
	  public:
		bool SendPacket(void*, Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
		{
			m_Seen.emplace_back(pPacket);
			return false;
		}
		bool SendEveryonePacket(Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
		{
			m_Seen.emplace_back(pPacket);
			return false;
		}
		std::vector<Weak<Packet>> m_Seen;
	};
	CRefusingNetSystem Net;
	CNetObjectMgr Manager(&m_Events, true, &Net, &m_Machines);
	auto* pClient = new CNetMachine(&Manager);
	pClient->SetPeer(Peer(0));
	pClient->SetJoined(true);
	m_Machines.SetMachine(0, pClient);
	pClient->Release();
	auto* pElement = new CTestElement(&Manager);
	pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	ASSERT_TRUE(Manager.RegisterNetObject(pElement));
	pElement->Release();

	Manager.CreateObjectsAsNeeded(pClient, 0);
	pElement->SetName("x");
	pClient->SetAdministrator(true);
	Manager.DestroyObject(pElement, true, false);
	// The create pass, the rename, the administrator change and the destroy together hand over at
	// least four packets.
	ASSERT_GE(Net.m_Seen.size(), 4u);
	for (const Weak<Packet>& pSeen : Net.m_Seen)
		EXPECT_EQ(pSeen.Get(), nullptr);
	m_Machines.RemoveMachine(0);
}

TEST_F(ReplicationTest, ClientTable)
{
	CNetMachine* pFirst = AddClient(0);
	CNetMachine* pThird = AddClient(2);
	EXPECT_EQ(m_Machines.GetMachineFromPeer(Peer(2)), pThird);
	EXPECT_EQ(m_Machines.GetMachineFromPeer(nullptr), nullptr);
	// Slots 0 and 2 are taken, so the lowest free slot is 1.
	EXPECT_EQ(m_Machines.GetFreeSlot(), 1);
	// SetMachine refuses an occupied slot.
	EXPECT_FALSE(m_Machines.SetMachine(0, pThird));
	EXPECT_EQ(pFirst->GetIndex(), 0);
	// The strong reference keeps the machine alive after the table lets go, so its index can still
	// be read as -1.
	Strong<CNetMachine> pHold(pFirst);
	m_Machines.RemoveMachine(0);
	EXPECT_EQ(pFirst->GetIndex(), -1);
	EXPECT_EQ(m_Machines.GetMachine(0), nullptr);
	// An index past the table yields null rather than a read outside it.
	EXPECT_EQ(m_Machines.GetMachine(256), nullptr);
	EXPECT_EQ(m_Machines.GetLocalIndex(), -1);
}

TEST_F(ReplicationTest, OccupiedSlotsAreVisitedInOrder)
{
	// Slots on both sides of each 64-slot word boundary, the first and the console's.
	for (size_t iSlot : {0, 63, 64, 127, 200, 255})
		AddClient(iSlot);
	auto Visited = [&] {
		// NextMachine(i) gives the first occupied slot at or after i, or MAX_NET_MACHINES when
		// none is left, which ends the loop.
		std::vector<size_t> Slots;
		for (size_t i = m_Machines.NextMachine(0); i < MAX_NET_MACHINES; i = m_Machines.NextMachine(i + 1))
			Slots.push_back(i);
		return Slots;
	};
	EXPECT_EQ(Visited(), (std::vector<size_t>{0, 63, 64, 127, 200, 255}));
	// From 65 the next occupied slot is 127, past the empty rest of the second word.
	EXPECT_EQ(m_Machines.NextMachine(65), 127u);
	EXPECT_EQ(m_Machines.NextMachine(256), MAX_NET_MACHINES);

	for (size_t iSlot : {0, 64, 255})
	{
		// The hold keeps the machine alive through its removal until the end of the loop body.
		Strong<CNetMachine> pHold(m_Machines.GetMachine(iSlot));
		m_Machines.RemoveMachine(iSlot);
	}
	EXPECT_EQ(Visited(), (std::vector<size_t>{63, 127, 200}));
	// A refilled slot is visited again in its place in the order.
	AddClient(64);
	EXPECT_EQ(Visited(), (std::vector<size_t>{63, 64, 127, 200}));
}

} // namespace
} // namespace Talvex3D::Testing
