// The manager's streaming passes, which find their candidates through the spatial index, against
// the plain walk over every slot on random moving worlds: two copies of one world, driven by the
// same random sequence, must send the same bytes and fire the same events frame after frame.

#include "BruteForceStreaming.h"
#include "ReplicationTestSupport.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace Talvex3D::Testing
{
namespace
{

constexpr uint32_t VEHICLE = 142;
constexpr uint32_t PLAYER = 0x5E;
constexpr size_t CLIENTS = 8;
constexpr float MAP = 600.0f;

// Positions an element may be put at besides the map: far, huge, on the edge of what a float
// holds exactly, and not a number at all.
const float ODD_POSITIONS[] = {1e30f,
                               -3e38f,
                               2.5e7f,
                               16777215.0f,
                               -16777217.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
// Stream-in distances, from never to everywhere; some worlds also have a few that are long but
// not huge, around the longest that the index's cells are made for.
const float STREAM_IN_DISTANCES[] = {0.0f,   50.0f,  100.0f, 100.0f, 100.0f,
                                     150.0f, 400.0f, 1e6f,   -5.0f,  std::numeric_limits<float>::quiet_NaN(),
                                     600.0f, 1100.0f};
constexpr size_t SHORT_DISTANCES = 10;
const NetObjectFlags TOGGLED_FLAGS[] = {NETOBJECT_DISTANCE_STREAMING,      NETOBJECT_ON_ALL_DIMENSIONS,
                                        NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, NETOBJECT_NETWORKED,
                                        NETOBJECT_DEFAULT_EXISTANCE,       NETOBJECT_TRANSIENT};

// One copy of the world: elements, clients and script handlers, streamed by the manager or, with
// bReference, by the brute-force walk. Everything random comes from its own generator, so two
// copies with one seed stay equal as long as their passes decide alike.
class CWorld
{
  public:
	CWorld(uint32_t uiSeed, bool bReference) : m_Random(uiSeed), m_iDistances(uiSeed % 2 ? 12 : SHORT_DISTANCES)
	{
		m_pManager = std::make_unique<CNetObjectMgr>(&m_Events, true, &m_Net, &m_Machines);
		if (bReference)
			m_pReference = std::make_unique<CBruteForceStreaming>(m_pManager.get(), &m_Events);
		BindHandlers();
		for (size_t i = 0; i < 250; i++)
			AddElement();
		for (size_t i = 0; i < CLIENTS; i++)
		{
			auto* pMachine = new CNetMachine(m_pManager.get());
			pMachine->SetPeer(reinterpret_cast<void*>(0x1000 + i * 0x10));
			pMachine->SetJoined(i != CLIENTS - 1 || Chance(50));
			m_Machines.SetMachine(i, pMachine);
			pMachine->Release();
			// The last two start without a player element.
			if (i < CLIENTS - 2)
				pMachine->SetPlayer(AddPlayer(i));
		}
	}
	~CWorld()
	{
		m_pManager.reset();
	}

	// Changes a few things, as a running game does between frames.
	void Mutate()
	{
		bool bQuake = Chance(3);
		for (size_t iOp = 0; iOp < (bQuake ? 400u : 40u); iOp++)
		{
			CTestElement* pElement = RandomElement();
			int iWhat = bQuake ? 52 : Uniform(0, 99);
			if (pElement == nullptr && iWhat < 85)
				continue;
			if (iWhat < 50)
			{
				CVector3D vecPosition = pElement->m_vecPosition;
				pElement->SetPosition({vecPosition.x + Real(-8, 8), vecPosition.y + Real(-8, 8), vecPosition.z});
			}
			else if (iWhat < 55)
				pElement->SetPosition(RandomPosition());
			else if (iWhat < 57)
				pElement->SetPosition({Pick(ODD_POSITIONS), Real(-MAP, MAP), 0.0f});
			else if (iWhat < 59)
				pElement->m_bHasPosition = !pElement->m_bHasPosition;
			else
				Set(pElement, iWhat, true);
		}
	}

	// Changes made through the elements' and clients' setters, which the passes see at once, even
	// between two clients of one frame.
	void MutateBySetters()
	{
		for (int iOp = Uniform(1, 6); iOp > 0; iOp--)
		{
			CTestElement* pElement = RandomElement();
			int iWhat = Uniform(59, 99);
			if (pElement != nullptr || iWhat >= 85)
				Set(pElement, iWhat, false);
		}
	}

	void Set(CTestElement* pElement, int iWhat, bool bQuietly)
	{
		if (iWhat < 63)
			pElement->SetDimension(Uniform(0, 2));
		else if (iWhat < 66)
		{
			pElement->SetStreamInDistance(StreamInDistance());
			pElement->SetStreamOutDistance(pElement->GetStreamInDistance() + Real(0, 100));
		}
		else if (iWhat < 69)
		{
			NetObjectFlags flag = Pick(TOGGLED_FLAGS);
			pElement->SetFlag(flag, !pElement->HasFlag(flag));
		}
		else if (iWhat < 72)
			pElement->SetParent(Chance(50) ? RandomElement() : nullptr);
		else if (iWhat < 75)
		{
			size_t iClient = static_cast<size_t>(Uniform(0, CLIENTS - 1));
			pElement->SetClientState(iClient, pElement->GetClientState(iClient) ^ CLIENTSTATE_STREAM_OVERRIDE);
		}
		else if (iWhat < 77)
		{
			CNetMachine* pMachine = RandomClient();
			pElement->SetExistsFor(pMachine, !pElement->GetExistsFor(pMachine));
		}
		else if (iWhat < 80)
			pElement->SetSyncer(Chance(30) ? nullptr : RandomClient(), Chance(20));
		else if (iWhat < 85)
			m_pManager->DestroyObject(pElement, true, false);
		else if (iWhat < 90)
			AddElement();
		else
			MutateClient(RandomClient(), bQuietly);
	}

	// One server frame: every joined client's passes, then sync and the syncer search.
	void Frame(bool bInFrame)
	{
		if (bInFrame)
			m_pManager->BeginFrame();
		for (size_t i = 0; i < CLIENTS; i++)
		{
			if (Chance(50))
				MutateBySetters();
			CNetMachine* pMachine = m_Machines.GetMachine(i);
			if (pMachine == nullptr || !pMachine->IsJoined())
				continue;
			if (m_pReference != nullptr)
			{
				m_pReference->CreateObjectsAsNeeded(pMachine, VEHICLE);
				m_pReference->CreateObjectsAsNeeded(pMachine, 0);
				m_pReference->DeleteFarAwayStuff(pMachine);
			}
			else
			{
				m_pManager->CreateObjectsAsNeeded(pMachine, VEHICLE);
				m_pManager->CreateObjectsAsNeeded(pMachine, 0);
				m_pManager->DeleteFarAwayStuff(pMachine);
			}
		}
		if (bInFrame)
			m_pManager->EndFrame();
		for (size_t i = 0; i < CLIENTS; i++)
			if (m_Machines.GetMachine(i) != nullptr && m_Machines.GetMachine(i)->IsJoined())
				m_pManager->SendSync(m_Machines.GetMachine(i), PACKET_PRIORITY_LOW, PACKET_FLAG_NONE);
		m_pManager->FindSyncers();
	}

	// Which element each client has, slot by slot.
	std::string CreatedTable()
	{
		std::string strTable;
		for (size_t iSlot = 0; iSlot < m_pManager->GetSlotLimit(); iSlot++)
		{
			CNetObject* pObject = m_pManager->GetObjectInSlot(iSlot);
			for (size_t i = 0; i < CLIENTS; i++)
				strTable += pObject != nullptr && pObject->IsCreatedFor(m_Machines.GetMachine(i)) ? '1' : '0';
			strTable += ' ';
		}
		return strTable;
	}

	EventHandlers::CEventHandlers m_Events{nullptr};
	CRecordingNetSystem m_Net;
	CNetMachines m_Machines;
	std::unique_ptr<CNetObjectMgr> m_pManager;
	std::unique_ptr<CBruteForceStreaming> m_pReference;
	// "in <id> <client>" and "out <id> <client>", in the order the handlers ran.
	std::vector<std::string> m_Log;
	std::mt19937 m_Random;

  private:
	float StreamInDistance()
	{
		return STREAM_IN_DISTANCES[static_cast<size_t>(Uniform(0, static_cast<int>(m_iDistances) - 1))];
	}

	size_t m_iDistances;

	int Uniform(int iLow, int iHigh)
	{
		return std::uniform_int_distribution<int>(iLow, iHigh)(m_Random);
	}
	float Real(float fLow, float fHigh)
	{
		return std::uniform_real_distribution<float>(fLow, fHigh)(m_Random);
	}
	bool Chance(int iPercent)
	{
		return Uniform(0, 99) < iPercent;
	}
	template <typename T, size_t N> T Pick(const T (&Values)[N])
	{
		return Values[static_cast<size_t>(Uniform(0, N - 1))];
	}
	CVector3D RandomPosition()
	{
		return {Real(-MAP, MAP), Real(-MAP, MAP), Real(-20, 20)};
	}
	CTestElement* RandomElement()
	{
		size_t iLimit = m_pManager->GetSlotLimit();
		if (iLimit == 0)
			return nullptr;
		return static_cast<CTestElement*>(m_pManager->GetObjectInSlot(static_cast<size_t>(Uniform(0, iLimit - 1))));
	}
	CNetMachine* RandomClient()
	{
		return m_Machines.GetMachine(static_cast<size_t>(Uniform(0, CLIENTS - 1)));
	}

	CTestElement* Register(CVector3D vecPosition, float fStreamIn, uint32_t uiType)
	{
		auto* pElement = new CTestElement(m_pManager.get(), uiType);
		pElement->SetPosition(vecPosition);
		pElement->SetStreamInDistance(fStreamIn);
		pElement->SetStreamOutDistance(fStreamIn + 50.0f);
		pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
		bool bRegistered = m_pManager->RegisterNetObject(pElement);
		pElement->Release();
		return bRegistered ? pElement : nullptr;
	}

	void AddElement()
	{
		CTestElement* pElement = Register(RandomPosition(), StreamInDistance(), Chance(30) ? VEHICLE : 0x02);
		if (pElement == nullptr)
			return;
		pElement->SetDimension(Chance(80) ? 0 : Uniform(1, 2));
		if (Chance(10))
			pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
		if (Chance(5))
			pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
		if (Chance(5))
			pElement->SetFlag(NETOBJECT_TRANSIENT, true);
		if (Chance(5))
			pElement->m_bHasPosition = false;
	}

	// As the game makes players: distance-streamed, kept for their syncer.
	CTestElement* AddPlayer(size_t iClient)
	{
		CTestElement* pPlayer = Register(RandomPosition(), 100.0f, PLAYER);
		pPlayer->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
		pPlayer->SetSyncer(m_Machines.GetMachine(iClient));
		return pPlayer;
	}

	// From bQuietly on, the player elements may move without the manager being told.
	void MutateClient(CNetMachine* pMachine, bool bQuietly)
	{
		CNetObject* pPlayer = pMachine->GetPlayer();
		int iWhat = Uniform(bQuietly ? 0 : 70, 99);
		if (iWhat < 60 && pPlayer != nullptr)
		{
			CVector3D vecPosition;
			pPlayer->GetPosition(vecPosition);
			pPlayer->SetPosition({vecPosition.x + Real(-20, 20), vecPosition.y + Real(-20, 20), vecPosition.z});
		}
		else if (iWhat < 70 && pPlayer != nullptr)
			pPlayer->SetPosition(RandomPosition());
		else if (iWhat < 78 && pPlayer != nullptr)
			pPlayer->SetDimension(Uniform(0, 2));
		else if (iWhat < 85)
			pMachine->SetPlayer(Chance(50) ? RandomElement() : nullptr);
		else if (iWhat < 90)
			pMachine->SetPlayer(AddPlayer(static_cast<size_t>(pMachine->GetIndex())));
		else if (iWhat < 95)
			pMachine->SetStreaming(!pMachine->IsStreaming());
		else
			pMachine->SetJoined(!pMachine->IsJoined());
	}

	// Script handlers that cancel, destroy, register and move, decided by ids alone so that both
	// copies do the same.
	void BindHandlers()
	{
		auto Element = [](const CArgumentArray& Arguments) {
			return dynamic_cast<CNetObject*>(Arguments[0]->ToObject());
		};
		auto Client = [](const CArgumentArray& Arguments) {
			return dynamic_cast<CNetMachine*>(Arguments[1]->ToObject());
		};
		m_Events.GetEventType("OnElementStreamIn")
		    ->AddHandler(new CTestHandler(
		        nullptr, [this, Element, Client](EventHandlers::CEvent* pEvent, const CArgumentArray& Arguments) {
			        CNetObject* pElement = Element(Arguments);
			        CNetMachine* pMachine = Client(Arguments);
			        int32_t iId = pElement->GetId(), iClient = pMachine->GetIndex();
			        m_Log.push_back("in " + std::to_string(iId) + " " + std::to_string(iClient));
			        if ((iId * 7 + iClient) % 23 == 0)
				        Prevent(pEvent);
			        if (iId % 41 == 3)
				        if (CNetObject* pVictim = m_pManager->FromId(iId + 2))
					        m_pManager->DestroyObject(pVictim, true, false);
			        if (iId % 53 == 7 && iClient == 1)
			        {
				        CVector3D vecPosition;
				        pElement->GetPosition(vecPosition);
				        Register({vecPosition.x + 5.0f, vecPosition.y, vecPosition.z}, 100.0f, VEHICLE);
			        }
			        if (iId % 59 == 11)
				        if (auto* pMoved = static_cast<CTestElement*>(m_pManager->FromId(iId + 1)))
				        {
					        CVector3D vecPosition;
					        if (pMachine->GetPlayer() != nullptr && pMachine->GetPlayer()->GetPosition(vecPosition))
						        pMoved->SetPosition(vecPosition);
				        }
		        }));
		m_Events.GetEventType("OnElementStreamOut")
		    ->AddHandler(new CTestHandler(
		        nullptr, [this, Element, Client](EventHandlers::CEvent* pEvent, const CArgumentArray& Arguments) {
			        CNetObject* pElement = Element(Arguments);
			        int32_t iId = pElement->GetId(), iClient = Client(Arguments)->GetIndex();
			        m_Log.push_back("out " + std::to_string(iId) + " " + std::to_string(iClient));
			        if ((iId + iClient) % 19 == 0)
				        Prevent(pEvent);
			        if (iId % 43 == 5)
				        if (CNetObject* pVictim = m_pManager->FromId(iId + 1))
					        m_pManager->DestroyObject(pVictim, true, false);
		        }));
	}
};

std::string Describe(const CRecordingNetSystem::tSent& Sent)
{
	std::string strText =
	    "packet " + std::to_string(Sent.GetId()) + " to " +
	    (Sent.m_bEveryone ? std::string("everyone") : std::to_string(reinterpret_cast<uintptr_t>(Sent.m_pPeer))) +
	    " on " + std::to_string(Sent.m_ucChannel) + ":";
	for (uint8_t ucByte : Sent.m_Bytes)
		strText += " " + std::to_string(ucByte);
	return strText;
}

std::vector<std::string> Describe(const std::vector<CRecordingNetSystem::tSent>& Sent)
{
	std::vector<std::string> Out;
	for (const CRecordingNetSystem::tSent& Packet : Sent)
		Out.push_back(Describe(Packet));
	return Out;
}

TEST(StreamingIndex, DecidesAsTheWalkOverEverySlotOnRandomMovingWorlds)
{
	for (uint32_t uiSeed : {1u, 2u, 3u, 4u})
	{
		SCOPED_TRACE("seed " + std::to_string(uiSeed));
		CWorld Indexed(uiSeed, false), Reference(uiSeed, true);
		size_t iPackets = 0, iEvents = 0;
		for (int iFrame = 0; iFrame < 250; iFrame++)
		{
			SCOPED_TRACE("frame " + std::to_string(iFrame));
			Indexed.Mutate();
			Reference.Mutate();
			// Most frames share one snapshot; some run each pass on its own, as outside the loop.
			Indexed.Frame(iFrame % 7 != 0);
			Reference.Frame(iFrame % 7 != 0);
			std::vector<std::string> Sent = Describe(Indexed.m_Net.Take());
			ASSERT_EQ(Sent, Describe(Reference.m_Net.Take()));
			ASSERT_EQ(Indexed.m_Log, Reference.m_Log);
			ASSERT_EQ(Indexed.CreatedTable(), Reference.CreatedTable());
			iPackets += Sent.size();
			iEvents += Indexed.m_Log.size();
			Indexed.m_Log.clear();
			Reference.m_Log.clear();
		}
		// The worlds did stream: elements came and went, and handlers ran.
		EXPECT_GT(iPackets, 500u);
		EXPECT_GT(iEvents, 500u);
	}
}

// Far, huge and not-a-number coordinates and distances: each pair of element and client has a
// dimension of its own, and the outcome is the float arithmetic's, grid or no grid.
TEST_F(ReplicationTest, OddCoordinatesStreamAsTheirDistanceSays)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float INF = std::numeric_limits<float>::infinity();
	struct tCase
	{
		CVector3D m_vecElement;
		CVector3D m_vecClient;
		float m_fStreamIn;
		bool m_bCreated;
	} Cases[] = {
	    {{1e30f, 0, 0}, {1e30f, 50, 0}, 100, true},
	    {{1e30f, 0, 0}, {1e30f, 0, 1e30f}, 100, false},
	    // On both sides of the edge of the range that the grid holds.
	    {{16777215, 0, 0}, {16777165, 0, 0}, 100, true},
	    {{16777150, 0, 0}, {16777240, 0, 0}, 100, true},
	    {{-16777000, 0, 0}, {-16777150, 0, 0}, 100, false},
	    // Just inside the distance, across a cell's width: the cells are a little wider than the
	    // distance, so these are in neighbouring cells.
	    {{99, 0, 0}, {198.99f, 0, 0}, 100, true},
	    {{-99, 5, 0}, {-198.99f, 5, 0}, 100, true},
	    {{2.5e7f, 0, 0}, {2.5e7f + 98, 0, 0}, 100, true},
	    {{NaN, 0, 0}, {0, 0, 0}, 100, false},
	    {{0, 0, 0}, {NaN, 0, 0}, 100, false},
	    {{-3e38f, 0, 0}, {3e38f, 0, 0}, INF, false},
	    {{INF, 0, 0}, {INF, 0, 0}, INF, false},
	    {{0, 0, 0}, {0, 0, 0}, -5, false},
	    {{0, 0, 0}, {0, 0, 0}, NaN, false},
	    // Far beyond the usual distances: not held by a cell, still found.
	    {{0, 0, 0}, {9e5f, 0, 0}, 1e6f, true},
	    {{0, 0, 0}, {1.1e6f, 0, 0}, 1e6f, false},
	};
	// Most elements stream 100 units, so that the cells are sized for that (and nothing between
	// 100 and the longest a cell takes).
	for (int i = 0; i < 50; i++)
		AddElement({static_cast<float>(i * 10), 0, 0}, 100.0f, 150.0f)->SetDimension(-7);
	std::vector<std::pair<CNetMachine*, CTestElement*>> Pairs;
	for (size_t i = 0; i < std::size(Cases); i++)
	{
		CNetMachine* pClient = AddPlayer(i, Cases[i].m_vecClient);
		pClient->GetPlayer()->SetDimension(static_cast<int32_t>(i) + 1);
		CTestElement* pElement = AddElement(Cases[i].m_vecElement, Cases[i].m_fStreamIn, Cases[i].m_fStreamIn);
		pElement->SetDimension(static_cast<int32_t>(i) + 1);
		Pairs.emplace_back(pClient, pElement);
	}
	m_pManager->BeginFrame();
	for (auto& [pClient, pElement] : Pairs)
		m_pManager->CreateObjectsAsNeeded(pClient, 0);
	m_pManager->EndFrame();
	for (size_t i = 0; i < std::size(Cases); i++)
		EXPECT_EQ(Pairs[i].second->IsCreatedFor(Pairs[i].first), Cases[i].m_bCreated) << "case " << i;
}

} // namespace
} // namespace Talvex3D::Testing
