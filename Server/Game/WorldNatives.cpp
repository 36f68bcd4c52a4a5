#include <Server/Game/World.h>
#include <Server/Game/WorldNatives.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

#include <cmath>

namespace Talvex3D
{

namespace
{

CWorld* World(void* pUser)
{
	return static_cast<CWorld*>(pUser);
}

// The setters give errors of their own for values out of range.
bool FunctionSetMinuteDuration(CNativeState* pState, int, void* pUser)
{
	double dDuration;
	if (!pState->CheckNumber(0, dDuration))
		return false;
	std::string strMessage;
	if (!CGameSettings::CheckNumber("minuteduration", dDuration, nullptr, &strMessage))
		return pState->Error("%s", strMessage.c_str());
	World(pUser)->SetMinuteDuration(dDuration);
	return true;
}

bool FunctionSetSecond(CNativeState* pState, int, void* pUser)
{
	double dSecond;
	if (!pState->CheckNumber(0, dSecond))
		return false;
	if (!World(pUser)->SetSecond(dSecond))
		return pState->Error("The second is out of range");
	return true;
}

// The day counts whole days, but scripts read and write it as a number like the second.
double GetDay(const CWorld& World)
{
	return double(World.GetDay());
}

bool FunctionSetDay(CNativeState* pState, int, void* pUser)
{
	double dDay;
	if (!pState->CheckNumber(0, dDay))
		return false;
	// Whole days; beyond the range of int64 the conversion would be undefined.
	dDay = std::trunc(dDay);
	if (!(std::fabs(dDay) < 0x1p62))
		return pState->Error("The day is out of range");
	World(pUser)->SetDay(int64_t(dDay));
	return true;
}

// The weather as set (the property) or forced (forceWeather); clients learn which.
void ChangeWeather(CWorld& World, int64_t iWeather)
{
	World.SetWeather(iWeather, false);
}

void ForceWeather(CWorld& World, int64_t iWeather)
{
	World.SetWeather(iWeather, true);
}

} // namespace

ReflectedNamespace* RegisterWorldFunctions(ReflectedNamespace* pGlobal, CWorld* pWorld)
{
	ReflectedNamespace* pRovik = pGlobal->AddNamespace("rovik");
	pRovik->SetSecondName("game");
	BindProperty<&CWorld::GetWeather, &ChangeWeather>(pRovik, "weather", pWorld);
	BindMethod<&ForceWeather>(pRovik, "forceWeather", pWorld);
	BindProperty<&CWorld::IsSSVBridgeEnabled, &CWorld::SetSSVBridgeEnabled>(pRovik, "ssvBridgeEnabled", pWorld);

	ReflectedNamespace* pTime = pRovik->AddNamespace("time");
	pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_FLOAT,
	                   NativeBinding::tNatives<&CWorld::GetMinuteDuration, false>::Get, FunctionSetMinuteDuration);
	BindProperty<&CWorld::GetHour, &CWorld::SetHour>(pTime, "hour", pWorld);
	BindProperty<&CWorld::GetMinute, &CWorld::SetMinute>(pTime, "minute", pWorld);
	pTime->AddProperty(pWorld, "second", ARGUMENT_FLOAT, NativeBinding::tNatives<&CWorld::GetSecond, false>::Get,
	                   FunctionSetSecond);
	pTime->AddProperty(pWorld, "day", ARGUMENT_FLOAT, NativeBinding::tNatives<&GetDay, false>::Get, FunctionSetDay);
	return pRovik;
}

} // namespace Talvex3D
