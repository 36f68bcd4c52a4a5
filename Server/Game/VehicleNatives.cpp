#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GameScriptClasses.h>

#include <Engine/ARGB.h>
#include <Engine/ArgumentArray.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

CServerVehicle* GetThisVehicle(CNativeState* pState)
{
	return NativeBinding::GetObject<CServerVehicle, true>(pState, nullptr);
}

// What the two colours that setRGBColours may leave out are.
constexpr uint32_t DEFAULT_RGB_COLOUR = CARGB(0, 0, 0).m_uiValue;

// The highest lock status the game knows.
constexpr long MAX_LOCK_STATUS = 6;

bool FunctionVehicleSetLockedStatus(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	long iStatus;
	if (pVehicle == nullptr || !pState->CheckNumber(0, iStatus))
		return false;
	// The whole value is checked, so 258 is not taken for 2.
	if (iStatus < 0 || iStatus > MAX_LOCK_STATUS)
		return pState->Error("invalid vehicle lock status");
	pVehicle->SetDoorsLocked(uint32_t(iStatus));
	return true;
}

template <size_t INDEX> bool FunctionVehicleGetColour(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	if (pVehicle == nullptr)
		return false;
	pState->ReturnNumber(int(pVehicle->m_rgucPaletteColours[INDEX]));
	return true;
}

template <size_t INDEX> bool FunctionVehicleSetColour(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	uint8_t ucColour;
	if (pVehicle == nullptr || !pState->CheckNumber(0, ucColour))
		return false;
	pVehicle->SetPaletteColour(INDEX, ucColour);
	return true;
}

// The two colours given and the two optional ones after them.
template <typename T> bool CheckColours(CNativeState* pState, T (&rgColours)[4])
{
	for (int i = 0; i < 4; i++)
	{
		if (i >= 2 && pState->GetArgumentCount() <= size_t(i))
			break;
		if (!pState->CheckNumber(i, rgColours[i]))
			return false;
	}
	return true;
}

bool FunctionVehicleSetColours(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	uint8_t rgucColours[4] = {0, 0, 0, 0};
	if (pVehicle == nullptr || !CheckColours(pState, rgucColours))
		return false;
	pVehicle->SetPaletteColours(rgucColours);
	return true;
}

bool FunctionVehicleSetRGBColours(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	unsigned int rguiColours[4] = {0, 0, DEFAULT_RGB_COLOUR, DEFAULT_RGB_COLOUR};
	if (pVehicle == nullptr || !CheckColours(pState, rguiColours))
		return false;
	pVehicle->SetRGBColours(rguiColours);
	return true;
}

void RandomiseColours(CServerVehicle& Vehicle)
{
	Vehicle.RandomiseColours();
	Vehicle.ApplyColourChanges();
}

bool FunctionVehicleGetOccupant(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	int iSeat;
	if (pVehicle == nullptr || !pState->CheckNumber(0, iSeat))
		return false;
	// Whole seat numbers: 256 is not the driver's seat.
	pState->ReturnObject(iSeat >= 0 && iSeat < MAX_VEHICLE_SEATS ? pVehicle->GetOccupant(uint8_t(iSeat)) : nullptr);
	return true;
}

bool FunctionVehicleGetOccupants(CNativeState* pState, int, void*)
{
	CServerVehicle* pVehicle = GetThisVehicle(pState);
	if (pVehicle == nullptr)
		return false;
	auto* pOccupants = new CArgumentArray();
	for (uint8_t ucSeat = 0; ucSeat < MAX_VEHICLE_SEATS; ucSeat++)
		if (CServerPed* pPed = pVehicle->GetOccupant(ucSeat); pPed != nullptr)
			pOccupants->AddObject(pPed);
	pState->Return(pOccupants);
	return true;
}

} // namespace

void RegisterVehicleNatives(const tGameScriptClasses& Classes)
{
	ReflectedClass* pVehicle = Classes.m_pVehicle;
	pVehicle->AddProperty(nullptr, "lockedStatus", ARGUMENT_INTEGER,
	                      NativeBinding::tNatives<&CServerVehicle::m_uiLockStatus, true>::Get,
	                      FunctionVehicleSetLockedStatus);
	BindProperty<&CServerVehicle::IsLocked, &CServerVehicle::SetLocked>(pVehicle, "locked");
	BindProperty<&CServerVehicle::m_bEngine, &CServerVehicle::SetEngine>(pVehicle, "engine");
	pVehicle->AddProperty(nullptr, "colour1", ARGUMENT_INTEGER, FunctionVehicleGetColour<0>,
	                      FunctionVehicleSetColour<0>);
	pVehicle->AddProperty(nullptr, "colour2", ARGUMENT_INTEGER, FunctionVehicleGetColour<1>,
	                      FunctionVehicleSetColour<1>);
	pVehicle->AddProperty(nullptr, "colour3", ARGUMENT_INTEGER, FunctionVehicleGetColour<2>,
	                      FunctionVehicleSetColour<2>);
	pVehicle->AddProperty(nullptr, "colour4", ARGUMENT_INTEGER, FunctionVehicleGetColour<3>,
	                      FunctionVehicleSetColour<3>);
	pVehicle->RegisterFunction("setColours", "tii|ii", FunctionVehicleSetColours);
	pVehicle->RegisterFunction("setRGBColours", "tii|ii", FunctionVehicleSetRGBColours);
	BindMethod<&RandomiseColours>(pVehicle, "randomiseColours");
	BindMethod<&CServerVehicle::Fix>(pVehicle, "fix");
	BindProperty<&CServerVehicle::m_bStrongGrip, &CServerVehicle::m_bStrongGrip>(pVehicle, "strongGrip");
	pVehicle->RegisterFunction("getOccupant", "ti", FunctionVehicleGetOccupant);
	pVehicle->RegisterFunction("getOccupants", "t", FunctionVehicleGetOccupants);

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
