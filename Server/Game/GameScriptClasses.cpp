/*
 * Builds the game's script class tree and maps element type ids back to it.
 * RegisterGameScriptClasses makes each class after its base, fills one tGameScriptClasses record
 * with them, and only then binds the members. ForType later reads that same record.
 */
#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/GameScriptClasses.h>

#include <Engine/Reflection.h>

namespace Talvex3D
{

ReflectedClass* tGameScriptClasses::ForType(uint32_t uiType) const
{
	// Nine element types map to a class. World, Entity, Physical and CarGenerator are never
	// returned, and any other id gives null.
	switch (uiType)
	{
	case ELEMENT_PED:
		return m_pPed;
	case ELEMENT_PLAYER:
		return m_pPlayer;
	case ELEMENT_VEHICLE:
		return m_pVehicle;
	case ELEMENT_TRAIN:
		return m_pTrain;
	case ELEMENT_OBJECT:
		return m_pObject;
	case ELEMENT_BUILDING:
		return m_pBuilding;
	case ELEMENT_BLIP:
		return m_pBlip;
	case ELEMENT_PICKUP:
		return m_pPickup;
	case ELEMENT_MARKER:
		return m_pMarker;
	default:
		return nullptr;
	}
}

tGameScriptClasses RegisterGameScriptClasses(ReflectedNamespace* pRovik, ReflectedClass* pElementClass)
{
	tGameScriptClasses Classes;
	// World is the only class here made with no base.
	Classes.m_pWorld = pRovik->NewClass("World", nullptr);
	Classes.m_pEntity = pRovik->NewClass("Entity", pElementClass);
	Classes.m_pPhysical = pRovik->NewClass("Physical", Classes.m_pEntity);
	Classes.m_pPed = pRovik->NewClass("Ped", Classes.m_pPhysical);
	Classes.m_pPlayer = pRovik->NewClass("Player", Classes.m_pPed);
	Classes.m_pVehicle = pRovik->NewClass("Vehicle", Classes.m_pPhysical);
	Classes.m_pTrain = pRovik->NewClass("Train", Classes.m_pVehicle);
	Classes.m_pBlip = pRovik->NewClass("Blip", pElementClass);
	Classes.m_pObject = pRovik->NewClass("Object", Classes.m_pPhysical);
	Classes.m_pBuilding = pRovik->NewClass("Building", Classes.m_pEntity);
	Classes.m_pPickup = pRovik->NewClass("Pickup", pElementClass);
	Classes.m_pMarker = pRovik->NewClass("Marker", pElementClass);
	// Scripts name it; no element of the server is of it.
	Classes.m_pCarGenerator = pRovik->NewClass("CarGenerator", pElementClass);
	// The natives are bound only after every class exists, since each register function takes the
	// whole record.
	RegisterEntityNatives(Classes);
	RegisterPedNatives(Classes);
	RegisterVehicleNatives(Classes);
	return Classes;
}

} // namespace Talvex3D
