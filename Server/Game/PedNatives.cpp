/*
 * Binds the script members of the Ped class: properties over the ped's fields and getters, plus
 * warpIntoVehicle and giveWeapon. The skin property reads the model index and writes it through
 * SetModelIndex. warpIntoVehicle sets the entering state straight to inside a vehicle or to none,
 * with no entering step between.
 */
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GameScriptClasses.h>

#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

// warpIntoVehicle(vehicle or null, seat): puts the ped in the seat, or takes it out of any.
void WarpIntoVehicle(CServerPed& Ped, Nullable<CServerVehicle> pVehicle, uint8_t ucSeat)
{
	// With a null vehicle, ucSeat is ignored and the seat becomes 0. For example,
	// warpIntoVehicle(null, 3) leaves the ped in no vehicle at seat 0.
	if (pVehicle != nullptr)
		Ped.SetVehicleEnteringState(pVehicle, ucSeat, VEHICLE_ENTERING_IN_VEHICLE);
	else
		Ped.SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
}

} // namespace

void RegisterPedNatives(const tGameScriptClasses& Classes)
{
	ReflectedClass* pPed = Classes.m_pPed;
	// The skin is the ped's model.
	BindPropertyFor<CServerPed, &CServerPed::m_iModelIndex, &CServerPed::SetModelIndex>(pPed, "skin");
	// Only a getter is bound for vehicle and seat.
	BindProperty<&CServerPed::GetOccupiedVehicle>(pPed, "vehicle");
	BindProperty<&CServerPed::GetOccupiedSeat>(pPed, "seat");
	BindProperty<&CServerPed::m_fHealth>(pPed, "health");
	BindProperty<&CServerPed::m_fArmour>(pPed, "armour");
	BindProperty<&CServerPed::m_usWeapon>(pPed, "weapon");
	BindProperty<&CServerPed::m_usAmmunition>(pPed, "weaponAmmunition");
	BindProperty<&CServerPed::m_usClipAmmunition>(pPed, "weaponClipAmmunition");
	BindProperty<&CServerPed::m_ucWeaponState>(pPed, "weaponState");
	BindProperty<&CServerPed::IsEnteringVehicle>(pPed, "isEnteringVehicle");
	BindProperty<&CServerPed::IsExitingVehicle>(pPed, "isExitingVehicle");
	BindMethod<&WarpIntoVehicle>(pPed, "warpIntoVehicle");
	BindMethod<&CServerPed::GiveWeapon, Optional<false>>(pPed, "giveWeapon");
}

} // namespace Talvex3D
