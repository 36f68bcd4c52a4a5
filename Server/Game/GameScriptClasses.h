#pragma once

// The game's script classes in the "rovik" namespace, one per element class, and the script names
// that 'this' and argument errors give for each element class.

#include <Engine/NativeBinding.h>

#include <cstdint>

namespace Talvex3D
{

class CServerBlip;
class CServerBuilding;
class CServerEntity;
class CServerMarker;
class CServerObject;
class CServerPed;
class CServerPhysical;
class CServerPickup;
class CServerPlayer;
class CServerTrain;
class CServerVehicle;
class ReflectedClass;
class ReflectedNamespace;

template <> inline constexpr const char* ScriptClassName<CServerEntity> = "Entity";
template <> inline constexpr const char* ScriptClassName<CServerPhysical> = "Physical";
template <> inline constexpr const char* ScriptClassName<CServerPed> = "Ped";
template <> inline constexpr const char* ScriptClassName<CServerPlayer> = "Player";
template <> inline constexpr const char* ScriptClassName<CServerVehicle> = "Vehicle";
template <> inline constexpr const char* ScriptClassName<CServerTrain> = "Train";
template <> inline constexpr const char* ScriptClassName<CServerObject> = "Object";
template <> inline constexpr const char* ScriptClassName<CServerBuilding> = "Building";
template <> inline constexpr const char* ScriptClassName<CServerBlip> = "Blip";
template <> inline constexpr const char* ScriptClassName<CServerPickup> = "Pickup";
template <> inline constexpr const char* ScriptClassName<CServerMarker> = "Marker";

struct tGameScriptClasses
{
	ReflectedClass* m_pWorld = nullptr;
	ReflectedClass* m_pEntity = nullptr;
	ReflectedClass* m_pPhysical = nullptr;
	ReflectedClass* m_pPed = nullptr;
	ReflectedClass* m_pPlayer = nullptr;
	ReflectedClass* m_pVehicle = nullptr;
	ReflectedClass* m_pTrain = nullptr;
	ReflectedClass* m_pBlip = nullptr;
	ReflectedClass* m_pObject = nullptr;
	ReflectedClass* m_pBuilding = nullptr;
	ReflectedClass* m_pPickup = nullptr;
	ReflectedClass* m_pMarker = nullptr;
	ReflectedClass* m_pCarGenerator = nullptr;

	// The class of the elements of that type id, null for an id of no element class.
	ReflectedClass* ForType(uint32_t uiType) const;
};

// Makes the classes in the namespace, their bases as the elements' classes derive, and binds
// their members (EntityNatives.cpp, PedNatives.cpp, VehicleNatives.cpp).
tGameScriptClasses RegisterGameScriptClasses(ReflectedNamespace* pRovik, ReflectedClass* pElementClass);

void RegisterEntityNatives(const tGameScriptClasses& Classes);
void RegisterPedNatives(const tGameScriptClasses& Classes);
void RegisterVehicleNatives(const tGameScriptClasses& Classes);

} // namespace Talvex3D
