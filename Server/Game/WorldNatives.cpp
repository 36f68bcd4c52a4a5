#include <Server/Game/World.h>
#include <Server/Game/WorldNatives.h>

#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

#include <cmath>
#include <string>

namespace Talvex3D
{

namespace
{

// The setters give errors of their own for values out of range.
Result<void> SetMinuteDuration(CWorld& World, double dDuration)
{
	std::string strMessage;
	if (!CGameSettings::CheckNumber("minuteduration", dDuration, nullptr, &strMessage))
		return Fail("%s", strMessage.c_str());
	World.SetMinuteDuration(dDuration);
	return {};
}

Result<void> SetSecond(CWorld& World, double dSecond)
{
	if (!World.SetSecond(dSecond))
		return Fail("The second is out of range");
	return {};
}

// The day counts whole days, but scripts read and write it as a number like the second.
double GetDay(const CWorld& World)
{
	return double(World.GetDay());
}

Result<void> SetDay(CWorld& World, double dDay)
{
	// Whole days; beyond the range of int64 the conversion would be undefined.
	dDay = std::trunc(dDay);
	if (!(std::fabs(dDay) < 0x1p62))
		return Fail("The day is out of range");
	World.SetDay(int64_t(dDay));
	return {};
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
	BindProperty<&CWorld::GetMinuteDuration, &SetMinuteDuration>(pTime, "minuteDuration", pWorld);
	BindProperty<&CWorld::GetHour, &CWorld::SetHour>(pTime, "hour", pWorld);
	BindProperty<&CWorld::GetMinute, &CWorld::SetMinute>(pTime, "minute", pWorld);
	BindProperty<&CWorld::GetSecond, &SetSecond>(pTime, "second", pWorld);
	BindProperty<&GetDay, &SetDay>(pTime, "day", pWorld);
	return pRovik;
}

} // namespace Talvex3D
