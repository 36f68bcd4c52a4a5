// The game's elements as scripts see them: each kind an object of its own class in the game's
// namespace, the members that read the ped's seat, and the errors of members given something else.
#include "../../Engine/NativeCallHelpers.h"

#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/ElementChunk.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Talvex3D;
using namespace Talvex3D::Test;

namespace
{

// Exercises the script classes found in the scripting's rovik namespace without running a script.
// Elements are made through the game manager, and their reflected properties and functions are
// called directly through CallNative. Get and Method look a member up on a class by name, run it
// on a given 'this' with the given arguments, and keep the call in m_pCall. ObjectOf and Error
// then read the result. Each Get or Method replaces m_pCall, so a returned reference is only good
// until the next one.
class GameScriptClassesTest : public ::testing::Test
{
  protected:
	GameScriptClassesTest() : m_Server(nullptr)
	{
		m_Server.GetIdentity().m_iGameId = 1;
		m_pRovik = m_Server.GetScripts().GetResourceMgr()->GetScripting()->m_Global.GetNamespace("rovik");
	}
	CRovikServerManager* Manager()
	{
		return m_Server.GetGameManager();
	}
	// No position and no syncer; after Release the caller does not own the pointer.
	template <typename T> T* Register(uint32_t uiType)
	{
		T* pObject = static_cast<T*>(Manager()->Create(int(uiType)));
		EXPECT_TRUE(Manager()->RegisterNetObject(pObject));
		pObject->Release();
		return pObject;
	}
	ReflectedClass* Class(const char* szName)
	{
		return FindClass(*m_pRovik, szName);
	}
	// A property of the class (or its bases) read on 'this'.
	const tNativeCall& Get(const char* szClass, const char* szProperty, CBaseObject* pThis)
	{
		// A fresh call each time replaces the previous one, so the reference the last Get or
		// Method returned is no longer valid.
		m_pCall = std::make_unique<tNativeCall>();
		ReflectedProperty* pProperty = Class(szClass)->GetProperty(szProperty);
		EXPECT_NE(pProperty, nullptr) << szProperty;
		// A missing member fails the expectation and returns the untouched call rather than
		// calling through a null pointer.
		if (pProperty != nullptr)
			CallNative(*m_pCall, nullptr, pProperty->m_Getter, pProperty->m_pUser, pThis);
		return *m_pCall;
	}
	template <typename... TArgs>
	const tNativeCall& Method(const char* szClass, const char* szMethod, CBaseObject* pThis, TArgs&&... Args)
	{
		m_pCall = std::make_unique<tNativeCall>();
		ReflectedFunction* pFunction = FindFunction(Class(szClass)->GetFunctions(), szMethod);
		EXPECT_NE(pFunction, nullptr) << szMethod;
		if (pFunction != nullptr)
			CallNative(*m_pCall, nullptr, pFunction->m_Function, pFunction->m_pUser, pThis, Args...);
		return *m_pCall;
	}
	// The object a call returned; null for null.
	static CBaseObject* ObjectOf(const tNativeCall& Call)
	{
		// A missing or non-object result gives null, so "no vehicle" and "empty seat" both compare
		// equal to nullptr.
		return Call.Result() != nullptr && Call.Result()->IsObject() ? Call.Result()->ToObject() : nullptr;
	}
	// The error of a call that failed; "(none)" when it did not.
	static std::string Error(const tNativeCall& Call)
	{
		// m_bResult is true on success; only a failed call carries error text.
		return Call.m_bResult ? "(none)" : Call.m_strError;
	}

	CRovikServer m_Server;
	ReflectedNamespace* m_pRovik = nullptr;
	std::unique_ptr<tNativeCall> m_pCall;
};

// The class's name and its bases', "Train<Vehicle<Physical<Entity<Element".
std::string Lineage(ReflectedClass* pClass)
{
	std::string strNames;
	// Walks up through GetParent until a class has none, joining the names with '<'.
	for (; pClass != nullptr; pClass = pClass->GetParent())
		strNames += (strNames.empty() ? "" : "<") + std::string(pClass->GetName());
	return strNames;
}

} // namespace

TEST_F(GameScriptClassesTest, EachKindIsAnObjectOfItsOwnClass)
{
	ASSERT_NE(m_pRovik, nullptr);
	const struct
	{
		uint32_t m_uiType;
		const char* m_szLineage;
	} Cases[] = {
	    {ELEMENT_PED, "Ped<Physical<Entity<Element"},
	    {ELEMENT_PLAYER, "Player<Ped<Physical<Entity<Element"},
	    {ELEMENT_VEHICLE, "Vehicle<Physical<Entity<Element"},
	    {ELEMENT_TRAIN, "Train<Vehicle<Physical<Entity<Element"},
	    {ELEMENT_OBJECT, "Object<Physical<Entity<Element"},
	    {ELEMENT_BUILDING, "Building<Entity<Element"},
	    {ELEMENT_BLIP, "Blip<Element"},
	    {ELEMENT_PICKUP, "Pickup<Element"},
	    {ELEMENT_MARKER, "Marker<Element"},
	};
	for (const auto& Case : Cases)
	{
		// Adopt takes over the reference Create returned, so each element is released at the end
		// of its iteration without ever being registered.
		Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Manager()->Create(int(Case.m_uiType)));
		EXPECT_EQ(Lineage(pElement->GetReflectedClass()), Case.m_szLineage);
	}
	// CarGenerator and World are found by name; World has no base class.
	EXPECT_EQ(Lineage(Class("CarGenerator")), "CarGenerator<Element");
	EXPECT_EQ(Lineage(Class("World")), "World");

	// Elements of maps too.
	std::string strMap = "<map><vehicle model=\"90\"/><pickup/></map>";
	Strong<CMemoryStream> pStream =
	    Strong<CMemoryStream>::Adopt(new CMemoryStream(strMap.data(), strMap.size(), true, false));
	// A vehicle and an attribute-less pickup load from a map too, into slots 0 and 1 in map order.
	std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream));
	ASSERT_TRUE(Manager()->LoadMap(pMap.get(), nullptr));
	EXPECT_EQ(Manager()->GetObjectInSlot(0)->GetReflectedClass(), Class("Vehicle"));
	EXPECT_EQ(Manager()->GetObjectInSlot(1)->GetReflectedClass(), Class("Pickup"));
}

TEST_F(GameScriptClassesTest, SeatAndVehicleOnlyOfAPedThatSitsInIt)
{
	CServerVehicle* pVehicle = Register<CServerVehicle>(ELEMENT_VEHICLE);
	CServerPed* pPed = Register<CServerPed>(ELEMENT_PED);
	const struct
	{
		uint32_t m_uiState;
		bool m_bInside, m_bEntering, m_bExiting;
	} Cases[] = {
	    {VEHICLE_ENTERING_NONE, false, false, false},   {VEHICLE_ENTERING_1, false, true, false},
	    {VEHICLE_ENTERING_2, false, true, false},       {VEHICLE_ENTERING_IN_VEHICLE, true, false, false},
	    {VEHICLE_ENTERING_EXITING, false, false, true},
	};
	// Only VEHICLE_ENTERING_IN_VEHICLE gives the seat and the vehicle; states 1 and 2 count as
	// entering, and the exiting state as exiting.
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.m_uiState);
		pPed->m_uiVehicleEnteringState = Case.m_uiState;
		pPed->m_uiVehicleId = uint32_t(pVehicle->GetId());
		pPed->m_ucSeat = 2;
		EXPECT_EQ(Get("Ped", "seat", pPed).Result()->GetNumber<int>(), Case.m_bInside ? 2 : -1);
		EXPECT_EQ(ObjectOf(Get("Ped", "vehicle", pPed)), Case.m_bInside ? pVehicle : nullptr);
		EXPECT_EQ(Get("Ped", "isEnteringVehicle", pPed).Result()->ToBoolean(), Case.m_bEntering);
		EXPECT_EQ(Get("Ped", "isExitingVehicle", pPed).Result()->ToBoolean(), Case.m_bExiting);
	}
	// Inside a vehicle that is gone.
	pPed->m_uiVehicleId = uint32_t(pVehicle->GetId()) + 1;
	EXPECT_EQ(Get("Ped", "seat", pPed).Result()->GetNumber<int>(), -1);
	EXPECT_EQ(ObjectOf(Get("Ped", "vehicle", pPed)), nullptr);

	// A seat is a whole number: 256 is no seat, not the driver's.
	pPed->m_uiVehicleId = uint32_t(pVehicle->GetId());
	pPed->m_ucSeat = 0;
	pVehicle->SetOccupant(0, pPed);
	// The seat argument is not cut to a byte: 256 finds no occupant rather than wrapping to seat
	// 0, and -1 finds none either.
	EXPECT_EQ(ObjectOf(Method("Vehicle", "getOccupant", pVehicle, 0)), pPed);
	EXPECT_EQ(ObjectOf(Method("Vehicle", "getOccupant", pVehicle, 256)), nullptr);
	EXPECT_EQ(ObjectOf(Method("Vehicle", "getOccupant", pVehicle, -1)), nullptr);

	// Occupants in seat order, only those that still name their seat.
	CServerPlayer* pPlayer = Register<CServerPlayer>(ELEMENT_PLAYER);
	CServerPed* pGone = Register<CServerPed>(ELEMENT_PED);
	// Both name the vehicle, but only the player's seat matches its slot; pGone sits in slot 1
	// without m_ucSeat 1, so it is left out.
	pPlayer->m_uiVehicleId = pGone->m_uiVehicleId = uint32_t(pVehicle->GetId());
	pPlayer->m_ucSeat = 4;
	pVehicle->SetOccupant(4, pPlayer);
	pVehicle->SetOccupant(1, pGone);
	const tNativeCall& Occupants = Method("Vehicle", "getOccupants", pVehicle);
	ASSERT_EQ(Occupants.ResultType(), ARGUMENT_ARRAY);
	const auto* pArray = static_cast<const CArgumentArray*>(Occupants.Result());
	ASSERT_EQ(pArray->GetCount(), 2u);
	// Seat order puts the ped in slot 0 before the player in slot 4.
	EXPECT_EQ(pArray->Get(0)->ToObject(), pPed);
	EXPECT_EQ(pArray->Get(1)->ToObject(), pPlayer);
}

TEST_F(GameScriptClassesTest, ColoursFromTheModelsTableAndTheMatrixAsAWhole)
{
	// One table line: model 130 with colours 5 and 6, so the model-130 vehicle below must get 5
	// and 6.
	std::string strColours = "130 5 6\n";
	CMemoryStream colours(strColours.data(), strColours.size(), true, false);
	ASSERT_TRUE(m_Server.GetVehicleColours().Load(&colours));
	CServerVehicle* pVehicle = Register<CServerVehicle>(ELEMENT_VEHICLE);
	pVehicle->m_iModelIndex = 130;
	pVehicle->m_bRGBMode = true;
	// Randomising also turns RGB mode off.
	ASSERT_TRUE(Method("Vehicle", "randomiseColours", pVehicle).m_bResult);
	EXPECT_FALSE(pVehicle->m_bRGBMode);
	EXPECT_EQ(Get("Vehicle", "colour1", pVehicle).Result()->GetNumber<int>(), 5);
	EXPECT_EQ(Get("Vehicle", "colour2", pVehicle).Result()->GetNumber<int>(), 6);

	CMatrix4x4 matMoved;
	// A rotation of 0.5 about Z, with x translation 7 in m[12]; setting the matrix whole moves the
	// position and sets the heading to 0.5.
	matMoved.SetRotateZ(0.5f);
	matMoved.m[12] = 7;
	ReflectedProperty* pMatrix = Class("Entity")->GetProperty("matrix");
	tNativeCall Set;
	CallNative(Set, nullptr, pMatrix->m_Setter, pMatrix->m_pUser, pVehicle, new CArgumentMatrix4x4(matMoved));
	ASSERT_TRUE(Set.m_bResult) << Set.m_strError;
	CVector3D vecPosition;
	pVehicle->GetPosition(vecPosition);
	EXPECT_EQ(vecPosition.x, 7);
	EXPECT_NEAR(Get("Entity", "heading", pVehicle).Result()->GetNumber<double>(), 0.5, 1e-6);
	EXPECT_EQ(Get("Entity", "matrix", pVehicle).Result()->GetType(), ARGUMENT_MATRIX4X4);
}

TEST_F(GameScriptClassesTest, MembersRefuseOtherKindsAndBadValues)
{
	CServerVehicle* pVehicle = Register<CServerVehicle>(ELEMENT_VEHICLE);
	CServerPed* pPed = Register<CServerPed>(ELEMENT_PED);
	// By their lineage a blip is only an Element and a building an Entity without Physical, the
	// wrong kinds for Entity and Physical members.
	CNetObject* pBlip = Register<CNetObject>(ELEMENT_BLIP);
	CNetObject* pBuilding = Register<CNetObject>(ELEMENT_BUILDING);
	// Each Error string is taken while the table is built, before the next Get or Method replaces
	// the call it came from.
	const struct
	{
		std::string m_strError;
		const char* m_szError;
	} Cases[] = {
	    {Error(Method("Vehicle", "fix", pPed)), "Vehicle expected for 'this'"},
	    {Error(Get("Vehicle", "colour1", pPed)), "Vehicle expected for 'this'"},
	    // The skin is the entity's model, yet only a ped's.
	    {Error(Get("Ped", "skin", pVehicle)), "Ped expected for 'this'"},
	    {Error(Get("Train", "speed", pVehicle)), "Train expected for 'this'"},
	    {Error(Get("Physical", "velocity", pBuilding)), "Physical expected for 'this'"},
	    {Error(Get("Entity", "modelIndex", pBlip)), "Entity expected for 'this'"},
	    {Error(Method("Ped", "warpIntoVehicle", pPed, pPed, 0)), "Expected Vehicle for argument 1"},
	    {Error(Method("Ped", "giveWeapon", pPed, 1)), "Expected integer for argument 2"},
	    {Error(Method("Vehicle", "setColours", pVehicle, 1)), "Expected integer for argument 2"},
	    {Error(Method("Vehicle", "setRGBColours", pVehicle, 1, 2, "black")), "Expected integer for argument 3"},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Case.m_strError, Case.m_szError);
	}
	// Nothing changed.
	EXPECT_FALSE(pVehicle->m_bRGBMode);
	// The refused calls left no trace: RGB mode is still off, and warping with a ped as the
	// vehicle did not set the ped's vehicle.
	EXPECT_EQ(pPed->m_uiVehicleId, INVALID_VEHICLE_ID);
}
