/*
 * Exposes the world's weather, time of day and bridge switch to scripts, as properties and one
 * function in a namespace added to the global one. The world pointer is registered as the user
 * pointer, and every native casts it back with World. Each native reads its argument with
 * CheckNumber and returns false when that fails, leaving the error to the native state; getters
 * hand back their value with ReturnNumber.
 */
#include <Server/World.h>
#include <Server/WorldNatives.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

CWorld* World(void* pUser)
{
	return static_cast<CWorld*>(pUser);
}

// Works like the weather setter, except that it passes true rather than false as SetWeather's
// second argument.
bool FunctionForceWeather(CNativeState* pState, int, void* pUser)
{
	long iWeather;
	if (!pState->CheckNumber(0, iWeather))
		return false;
	World(pUser)->SetWeather(iWeather, true);
	return true;
}

bool FunctionGetMinuteDuration(CNativeState* pState, int, void* pUser)
{
	pState->ReturnNumber(World(pUser)->GetMinuteDuration());
	return true;
}

bool FunctionSetMinuteDuration(CNativeState* pState, int, void* pUser)
{
	double dDuration;
	if (!pState->CheckNumber(0, dDuration))
		return false;
	// The clock divides by it.
	if (!World(pUser)->SetMinuteDuration(dDuration))
		return pState->Error("The minute duration must be above 0");
	return true;
}

bool FunctionGetWeather(CNativeState* pState, int, void* pUser)
{
	// The value is converted to int before it is returned, so scripts always see an integer.
	pState->ReturnNumber(int(World(pUser)->GetWeather()));
	return true;
}

bool FunctionSetWeather(CNativeState* pState, int, void* pUser)
{
	long iWeather;
	if (!pState->CheckNumber(0, iWeather))
		return false;
	World(pUser)->SetWeather(iWeather, false);
	return true;
}

} // namespace

ReflectedNamespace* RegisterWorldFunctions(ReflectedNamespace* pGlobal, CWorld* pWorld)
{
	ReflectedNamespace* pRovik = pGlobal->AddNamespace("rovik");
	pRovik->SetSecondName("game");
	// Properties with hand-written natives declare their argument type here (integer for weather,
	// float for the minute duration). BindProperty instead builds the natives from a getter and
	// setter pair.
	pRovik->AddProperty(pWorld, "weather", ARGUMENT_INTEGER, FunctionGetWeather, FunctionSetWeather);
	pRovik->RegisterFunction("forceWeather", "i", FunctionForceWeather, pWorld);
	BindProperty<&CWorld::IsSSVBridgeEnabled, &CWorld::SetSSVBridgeEnabled>(pRovik, "ssvBridgeEnabled", pWorld);

	ReflectedNamespace* pTime = pRovik->AddNamespace("time");
	pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_FLOAT, FunctionGetMinuteDuration, FunctionSetMinuteDuration);
	BindProperty<&CWorld::GetHour, &CWorld::SetHour>(pTime, "hour", pWorld);
	BindProperty<&CWorld::GetMinute, &CWorld::SetMinute>(pTime, "minute", pWorld);
	BindProperty<&CWorld::GetSecond, &CWorld::SetSecond>(pTime, "second", pWorld);
	BindProperty<&CWorld::GetDay, &CWorld::SetDay>(pTime, "day", pWorld);
	// The namespace is returned so the caller can register more under it.
	return pRovik;
}

} // namespace Talvex3D
