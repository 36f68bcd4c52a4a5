// The game's element classes as the factory makes them, maps turned into elements, and the
// rules that tie peds to vehicles.
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/ElementChunk.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Talvex3D;

namespace
{

// Fixture holding a game server built without a context. Game id 1 and separate general and pickup
// stream distances let the factory's choices be told apart.
class ElementClassesTest : public ::testing::Test
{
  protected:
	ElementClassesTest() : m_Server(nullptr)
	{
		m_Server.GetIdentity().m_iGameId = 1;
		// General distances 111/222 and pickup distances 33/44 differ, so the factory cases show
		// which pair each kind takes.
		m_Server.SetSetting("streamindistance", "111");
		m_Server.SetSetting("streamoutdistance", "222");
		m_Server.SetGameSetting("pickupstreamindistance", "33");
		m_Server.SetGameSetting("pickupstreamoutdistance", "44");
	}
	CRovikServerManager* Manager()
	{
		return m_Server.GetGameManager();
	}
	// Create hands over one reference, and Release gives it up after registration. The tests then
	// keep using the raw pointer while the object is registered.
	template <typename T> T* Register(uint32_t uiType)
	{
		T* pObject = static_cast<T*>(Manager()->Create(int(uiType)));
		EXPECT_TRUE(Manager()->RegisterNetObject(pObject));
		pObject->Release();
		return pObject;
	}
	void LoadMap(const std::string& strXml)
	{
		// The XML is copied into a local string whose data the memory stream reads from.
		std::string strText = strXml;
		Strong<CMemoryStream> pStream =
		    Strong<CMemoryStream>::Adopt(new CMemoryStream(strText.data(), strText.size(), true, false));
		// Load returns null on text it cannot read. The ASSERT ends only this helper, and the
		// failure is still recorded.
		std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream));
		ASSERT_NE(pMap, nullptr);
		EXPECT_TRUE(Manager()->LoadMap(pMap.get(), nullptr));
	}

	CRovikServer m_Server;
};

} // namespace

TEST_F(ElementClassesTest, FactoryMakesEachKindWithItsFlagsAndDistances)
{
	constexpr uint16_t BASE = NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED;
	// Synced kinds add syncer search and sending sync on top of the base flags every kind has.
	constexpr uint16_t SYNCED = BASE | NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC;
	struct tCase
	{
		uint32_t m_uiType;
		uint16_t m_usFlags;
		float m_fStreamIn, m_fStreamOut;
	};
	// Pickups take the pickup distances 33/44. Trains have no distance streaming but always exist
	// for their syncer.
	const tCase cases[] = {
	    {ELEMENT_PED, SYNCED | NETOBJECT_DISTANCE_STREAMING, 111, 222},
	    {ELEMENT_PLAYER, SYNCED | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, 111, 222},
	    {ELEMENT_VEHICLE, SYNCED | NETOBJECT_DISTANCE_STREAMING, 111, 222},
	    {ELEMENT_TRAIN, SYNCED | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, 111, 222},
	    {ELEMENT_OBJECT, BASE | NETOBJECT_DISTANCE_STREAMING, 111, 222},
	    {ELEMENT_BUILDING, BASE | NETOBJECT_DISTANCE_STREAMING, 111, 222},
	    {ELEMENT_BLIP, BASE | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED, 111,
	     222},
	    {ELEMENT_PICKUP, BASE | NETOBJECT_DISTANCE_STREAMING, 33, 44},
	    {ELEMENT_MARKER, BASE | NETOBJECT_DISTANCE_STREAMING, 111, 222},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_uiType);
		// Adopt takes the factory's single reference, which the count of 1 below confirms, so the
		// object is freed at the end of each iteration.
		Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(Manager()->Create(int(test.m_uiType)));
		ASSERT_NE(pObject, nullptr);
		EXPECT_EQ(pObject->GetType(), test.m_uiType);
		EXPECT_EQ(pObject->GetFlags(), test.m_usFlags);
		EXPECT_EQ(pObject->GetStreamInDistance(), test.m_fStreamIn);
		EXPECT_EQ(pObject->GetStreamOutDistance(), test.m_fStreamOut);
		EXPECT_TRUE(pObject->IsLocal());
		EXPECT_EQ(pObject->GetRefCount(), 1);
	}
	// Abstract kinds and unknown ids make nothing.
	for (int iType : {0, 2, 6, 14, 124, 999})
		EXPECT_EQ(Manager()->Create(iType), nullptr) << iType;
}

TEST_F(ElementClassesTest, MapsMakeVehiclesAndPickups)
{
	// One line of the colours file gives model 130 the palette colours 5 and 6.
	std::string strColours = "130 5 6\n";
	CMemoryStream colours(strColours.data(), strColours.size(), true, false);
	ASSERT_TRUE(m_Server.GetVehicleColours().Load(&colours));

	// Element names match in any case, and position reads from posX or x. The object and ped
	// entries create nothing.
	LoadMap("<map>\n"
	        "<Vehicle posX=\"1\" y=\"2\" angle=\"90\" rotZ=\"45\" model=\"130\"/>\n"
	        "<vehicle x=\"3\" rotZ=\"180\" model=\"124\"/>\n"
	        "<object model=\"1\"/><ped model=\"2\"/>\n"
	        "<PICKUP posX=\"4\" posY=\"5\" posZ=\"abc\"/>\n"
	        "<pickup model=\"1240\"/>\n"
	        "</map>\n");
	// Four elements result: the two vehicles and the two pickups.
	ASSERT_EQ(Manager()->GetObjectCount(), 4u);

	CServerVehicle* pFirst = static_cast<CServerVehicle*>(Manager()->GetObjectInSlot(0));
	ASSERT_EQ(pFirst->GetType(), uint32_t(ELEMENT_VEHICLE));
	CVector3D vecPosition;
	pFirst->GetPosition(vecPosition);
	EXPECT_EQ(vecPosition.x, 1);
	EXPECT_EQ(vecPosition.y, 2);
	// A missing z reads as 0.
	EXPECT_EQ(vecPosition.z, 0);
	// "angle" wins over rotZ and is in degrees, so 90 becomes pi/2 radians.
	EXPECT_NEAR(pFirst->GetHeading(), M_PI / 2, 1e-6);
	EXPECT_EQ(pFirst->m_iModelIndex, 130);
	EXPECT_EQ(pFirst->m_rgucPaletteColours[0], 5);
	EXPECT_EQ(pFirst->m_rgucPaletteColours[1], 6);

	// "rotZ" only without "angle"; model 124 is a plain vehicle here.
	CServerVehicle* pSecond = static_cast<CServerVehicle*>(Manager()->GetObjectInSlot(1));
	EXPECT_EQ(pSecond->GetType(), uint32_t(ELEMENT_VEHICLE));
	// 180 degrees may read back as +pi or -pi, so only the magnitude is compared.
	EXPECT_NEAR(std::fabs(pSecond->GetHeading()), M_PI, 1e-6);
	EXPECT_EQ(pSecond->m_iModelIndex, 124);

	CServerPickup* pPickup = static_cast<CServerPickup*>(Manager()->GetObjectInSlot(2));
	// The unreadable posZ "abc" becomes 0.
	EXPECT_EQ(pPickup->m_vecPosition.x, 4);
	EXPECT_EQ(pPickup->m_vecPosition.z, 0);
	// A pickup without a model gets NO_MODEL and pickup type 2.
	EXPECT_EQ(pPickup->m_uiModel, CServerPickup::NO_MODEL);
	EXPECT_EQ(pPickup->m_ucPickupType, 2);
	EXPECT_EQ(static_cast<CServerPickup*>(Manager()->GetObjectInSlot(3))->m_uiModel, 1240u);

	// An empty map adds nothing to the four elements already there.
	LoadMap("<map/>");
	EXPECT_EQ(Manager()->GetObjectCount(), 4u);
}

TEST_F(ElementClassesTest, SeatsHoldOnlyPedsThatStillNameThem)
{
	CServerVehicle* pVehicle = Register<CServerVehicle>(ELEMENT_VEHICLE);
	CServerPlayer* pPlayer = Register<CServerPlayer>(ELEMENT_PLAYER);
	CServerPed* pClientPed = Register<CServerPed>(ELEMENT_PED);
	// With no occupants the vehicle cannot send sync.
	EXPECT_FALSE(pVehicle->CanSendSync());

	// Both sides are set: the ped names the vehicle and its seat, and the vehicle names the ped in
	// that seat.
	pPlayer->SetVehicleEnteringState(pVehicle, 0, VEHICLE_ENTERING_IN_VEHICLE);
	pVehicle->SetOccupant(0, pPlayer);
	pClientPed->SetVehicleEnteringState(pVehicle, 1, VEHICLE_ENTERING_IN_VEHICLE);
	pVehicle->SetOccupant(1, pClientPed);
	EXPECT_EQ(pVehicle->GetOccupant(0), pPlayer);
	// Seat 9 holds nobody.
	EXPECT_EQ(pVehicle->GetOccupant(9), nullptr);
	EXPECT_TRUE(pVehicle->CanSendSync());

	// A ped in a vehicle exists for exactly the clients that have the vehicle.
	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(m_Server.NewMachine(Manager()));
	// The client is put in slot 3 of the machine list so that created-for state can refer to it.
	ASSERT_TRUE(m_Server.GetClients().GetNetMachines().SetMachine(3, pClient));
	EXPECT_FALSE(pClientPed->CanExistForMachine(pClient));
	pVehicle->SetCreatedFor(pClient, true);
	EXPECT_TRUE(pClientPed->CanExistForMachine(pClient));

	// A ped that moved to another seat leaves its old slot empty.
	pClientPed->m_ucSeat = 2;
	EXPECT_EQ(pVehicle->GetOccupant(1), nullptr);
	// The seat is restored so the destruction below starts from a ped seated in slot 1.
	pClientPed->m_ucSeat = 1;

	// A ped destroyed in its seat leaves the seat empty; with none left the vehicle sends no sync.
	ASSERT_TRUE(Manager()->DestroyObject(pClientPed, true, false));
	EXPECT_EQ(pVehicle->GetOccupant(1), nullptr);
	ASSERT_TRUE(Manager()->DestroyObject(pPlayer, true, false));
	EXPECT_EQ(pVehicle->GetOccupant(0), nullptr);
	// With both seats empty, sync sending stops again.
	EXPECT_FALSE(pVehicle->CanSendSync());
}

TEST_F(ElementClassesTest, RemovingAVehicleEjectsAndDestroysItsOccupants)
{
	CServerVehicle* pVehicle = Register<CServerVehicle>(ELEMENT_VEHICLE);
	CServerPlayer* pPlayer = Register<CServerPlayer>(ELEMENT_PLAYER);
	CServerPed* pClientPed = Register<CServerPed>(ELEMENT_PED);
	pPlayer->SetVehicleEnteringState(pVehicle, 0, VEHICLE_ENTERING_IN_VEHICLE);
	pVehicle->SetOccupant(0, pPlayer);
	pClientPed->SetVehicleEnteringState(pVehicle, 1, VEHICLE_ENTERING_IN_VEHICLE);
	pVehicle->SetOccupant(1, pClientPed);

	// Removing the vehicle takes the player out and destroys the ped that a client made.
	const int32_t iPed = pClientPed->GetId();
	// Destroying the vehicle removes the ped, so its id finds nothing. The player remains, with
	// its vehicle id and entering state cleared.
	ASSERT_TRUE(Manager()->DestroyObject(pVehicle, true, false));
	EXPECT_EQ(Manager()->FromId(iPed), nullptr);
	EXPECT_EQ(pPlayer->m_uiVehicleId, INVALID_VEHICLE_ID);
	EXPECT_EQ(pPlayer->m_uiVehicleEnteringState, uint32_t(VEHICLE_ENTERING_NONE));
}

TEST_F(ElementClassesTest, RotationFromTheMatrix)
{
	Strong<CServerEntity> pEntity =
	    Strong<CServerEntity>::Adopt(static_cast<CServerEntity*>(Manager()->Create(ELEMENT_OBJECT)));
	// Setting only a position leaves a rotation of all zeros.
	pEntity->SetPosition(CVector3D(5, 6, 7));
	CVector3D vecRotation;
	ASSERT_TRUE(pEntity->GetRotation(vecRotation));
	EXPECT_EQ(vecRotation.x, 0);
	EXPECT_EQ(vecRotation.y, 0);
	EXPECT_EQ(vecRotation.z, 0);
	// A pitch of exactly +-90 degrees reads back as +-pi/2 to the float, whatever the roll and yaw.
	for (float fPitch : {float(M_PI / 2), float(-M_PI / 2)})
		for (float fOther : {0.0f, 0.5f, -2.0f})
		{
			// The middle component is the pitch. At exactly plus or minus 90 degrees the other two
			// components vary, but the pitch must read back to float precision.
			pEntity->SetRotation(CVector3D(fOther, fPitch, fOther));
			ASSERT_TRUE(pEntity->GetRotation(vecRotation));
			EXPECT_FLOAT_EQ(vecRotation.y, fPitch) << fOther;
		}
	pEntity->SetRotation(CVector3D(0, 1.5f, 0));
	ASSERT_TRUE(pEntity->GetRotation(vecRotation));
	// A pitch near but not at 90 degrees comes back within 1e-5.
	EXPECT_NEAR(vecRotation.y, 1.5f, 1e-5);
	pEntity->SetRotation(CVector3D(0.1f, 0.2f, 0.3f));
	ASSERT_TRUE(pEntity->GetRotation(vecRotation));
	EXPECT_NEAR(vecRotation.x, 0.1f, 1e-4);
	EXPECT_NEAR(vecRotation.y, 0.2f, 1e-4);
	EXPECT_NEAR(vecRotation.z, 0.3f, 1e-4);
	CVector3D vecPosition;
	pEntity->GetPosition(vecPosition);
	// Rotation changes leave the position unchanged.
	EXPECT_EQ(vecPosition.z, 7);
}
