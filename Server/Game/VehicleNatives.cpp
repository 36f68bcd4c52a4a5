/*
 * Binds the vehicle and train script members onto their reflected classes. Most vehicle members go
 * through small wrappers that check the whole script value before narrowing it, or that chain the
 * vehicle calls a member needs. The train members and strongGrip are bound straight to fields, so
 * no range check of this file runs on their setters.
 */
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GameScriptClasses.h>

#include <Engine/ARGB.h>
#include <Engine/ArgumentArray.h>
#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

// What the two colours that setRGBColours may leave out are.
constexpr uint32_t DEFAULT_RGB_COLOUR = CARGB(0, 0, 0).m_uiValue;

// The highest lock status the game knows.
constexpr long MAX_LOCK_STATUS = 6;

// An error of its own for a status the game does not know.
Result<void> SetLockedStatus(CServerVehicle& Vehicle, long iStatus)
{
	// The whole value is checked, so 258 is not taken for 2.
	if (iStatus < 0 || iStatus > MAX_LOCK_STATUS)
		return Fail("invalid vehicle lock status");
	// Reached only for 0 to 6, so the unsigned conversion never wraps.
	Vehicle.SetDoorsLocked(uint32_t(iStatus));
	return {};
}

template <size_t INDEX> uint8_t GetColour(const CServerVehicle& Vehicle)
{
	// Reads the stored palette byte; the index is fixed at compile time, one instance per colourN
	// property.
	return Vehicle.m_rgucPaletteColours[INDEX];
}

template <size_t INDEX> void SetColour(CServerVehicle& Vehicle, uint8_t ucColour)
{
	// Goes through SetPaletteColour rather than writing the array the getter reads.
	Vehicle.SetPaletteColour(INDEX, ucColour);
}

// setColours(a, b, c = 0, d = 0)
void SetColours(CServerVehicle& Vehicle, uint8_t ucA, uint8_t ucB, uint8_t ucC, uint8_t ucD)
{
	// The Optional in the binding makes c and d default to 0, so setColours(1, 2) sets {1, 2, 0,
	// 0}.
	const uint8_t rgucColours[4] = {ucA, ucB, ucC, ucD};
	Vehicle.SetPaletteColours(rgucColours);
}

void SetRGBColours(CServerVehicle& Vehicle, uint32_t uiA, uint32_t uiB, uint32_t uiC, uint32_t uiD)
{
	// The two trailing colours default to DEFAULT_RGB_COLOUR when a script leaves them out.
	const uint32_t rguiColours[4] = {uiA, uiB, uiC, uiD};
	Vehicle.SetRGBColours(rguiColours);
}

void RandomiseColours(CServerVehicle& Vehicle)
{
	Vehicle.RandomiseColours();
	// Called after the randomising, so it works on the new colours.
	Vehicle.ApplyColourChanges();
}

CServerPed* GetOccupant(CServerVehicle& Vehicle, int32_t iSeat)
{
	// Whole seat numbers: 256 is not the driver's seat.
	return iSeat >= 0 && iSeat < MAX_VEHICLE_SEATS ? Vehicle.GetOccupant(uint8_t(iSeat)) : nullptr;
}

CArgumentArray* GetOccupants(CServerVehicle& Vehicle)
{
	// Seats are scanned in order and empty ones skipped, so the first element is the lowest
	// occupied seat, not always the driver's; an empty vehicle gives an empty array.
	auto* pOccupants = new CArgumentArray();
	for (uint8_t ucSeat = 0; ucSeat < MAX_VEHICLE_SEATS; ucSeat++)
		if (CServerPed* pPed = Vehicle.GetOccupant(ucSeat); pPed != nullptr)
			pOccupants->AddObject(pPed);
	return pOccupants;
}

} // namespace

void RegisterVehicleNatives(const tGameScriptClasses& Classes)
{
	ReflectedClass* pVehicle = Classes.m_pVehicle;
	// The getter reads the field; the setter is the checked SetLockedStatus, so scripts get its
	// error for 7 or -1.
	BindProperty<&CServerVehicle::m_uiLockStatus, &SetLockedStatus>(pVehicle, "lockedStatus");
	BindProperty<&CServerVehicle::IsLocked, &CServerVehicle::SetLocked>(pVehicle, "locked");
	BindProperty<&CServerVehicle::m_bEngine, &CServerVehicle::SetEngine>(pVehicle, "engine");
	BindProperty<&GetColour<0>, &SetColour<0>>(pVehicle, "colour1");
	BindProperty<&GetColour<1>, &SetColour<1>>(pVehicle, "colour2");
	BindProperty<&GetColour<2>, &SetColour<2>>(pVehicle, "colour3");
	BindProperty<&GetColour<3>, &SetColour<3>>(pVehicle, "colour4");
	BindMethod<&SetColours, Optional<0, 0>>(pVehicle, "setColours");
	BindMethod<&SetRGBColours, Optional<DEFAULT_RGB_COLOUR, DEFAULT_RGB_COLOUR>>(pVehicle, "setRGBColours");
	BindMethod<&RandomiseColours>(pVehicle, "randomiseColours");
	BindMethod<&CServerVehicle::Fix>(pVehicle, "fix");
	BindProperty<&CServerVehicle::m_bStrongGrip, &CServerVehicle::m_bStrongGrip>(pVehicle, "strongGrip");
	BindMethod<&GetOccupant>(pVehicle, "getOccupant");
	BindMethod<&GetOccupants>(pVehicle, "getOccupants");

	// Clients learn these from the train's create and sync records.
	ReflectedClass* pTrain = Classes.m_pTrain;
	BindProperty<&CServerTrain::m_ucTrack, &CServerTrain::m_ucTrack>(pTrain, "track");
	BindProperty<&CServerTrain::m_fTrackPosition, &CServerTrain::m_fTrackPosition>(pTrain, "trackPosition");
	BindProperty<&CServerTrain::m_fSpeed, &CServerTrain::m_fSpeed>(pTrain, "speed");
	BindProperty<&CServerTrain::m_bDerailed, &CServerTrain::m_bDerailed>(pTrain, "derailed");
	BindProperty<&CServerTrain::m_bHeadlights, &CServerTrain::m_bHeadlights>(pTrain, "headlights");
	BindProperty<&CServerTrain::m_bTaillights, &CServerTrain::m_bTaillights>(pTrain, "taillights");
}

} // namespace Talvex3D
