#pragma once

#include <Server/Game/GameSettings.h>

#include <Engine/BaseObject.h>

#include <cstdint>

namespace Talvex3D
{

class CNetMachine;
class CRovikClient;
class CRovikServer;
class CRovikServerManager;

// The world the server imposes on every client of the served game: the time of day, the length
// of a game minute, the weather, a millisecond timer and the state of one bridge of game 1.
class CWorld : public CBaseObject
{
  public:
	// The timer runs from this tick of the server's clock.
	explicit CWorld(uint32_t uiTickNow = 0);

	void SetManager(CRovikServerManager* pManager)
	{
		m_pManager = pManager;
	}

	// One frame: the timer from the tick count (of the server's clock), the clock by dt seconds (dt >= 0), the periodic
	// resend, and the packets of what scripts changed since the last frame.
	void Process(double dFrameTime, uint32_t uiTickNow);
	// Everything a joining client needs, in the order the client expects it.
	void SyncJoiningClient(CNetMachine* pClient);

	void SyncClock(CNetMachine* pClient);
	void SyncWeather(CNetMachine* pClient, bool bForce);
	void SyncTimer(CNetMachine* pClient);
	void SyncMinuteDuration(CNetMachine* pClient);
	void SyncSSVBridge(CNetMachine* pClient);

	// Script members. The setters carry overflow of one unit into the next, rounding towards minus
	// infinity, so negative values wrap into the previous hour or day.
	int32_t GetHour() const
	{
		return m_ucHour;
	}
	void SetHour(int64_t iHour);
	int32_t GetMinute() const
	{
		return m_ucMinute;
	}
	void SetMinute(int64_t iMinute);
	double GetSecond() const;
	// False, changing nothing, for a value that is not finite or too large to count in thousandths
	// of a minute.
	bool SetSecond(double dSecond);
	uint32_t GetDay() const
	{
		return m_uiDay;
	}
	void SetDay(int64_t iDay)
	{
		m_uiDay = uint32_t(iDay);
	}
	double GetMinuteDuration() const
	{
		return m_dMinuteDuration;
	}
	// Whether clients can be told the duration (packet 130 carries it as whole milliseconds in 32
	// bits, and a minute of 0 ms would have them divide by zero as the server's clock would): the
	// limits of the setting "minuteduration".
	static bool IsValidMinuteDuration(double dMinuteDuration)
	{
		return CGameSettings::CheckNumber("minuteduration", dMinuteDuration, nullptr, nullptr);
	}
	// False, changing nothing, for a duration that is not valid; otherwise every client of the
	// served game is told at once.
	bool SetMinuteDuration(double dMinuteDuration);
	// Only for start-up, before any client exists.
	bool InitMinuteDuration(double dMinuteDuration);
	uint8_t GetWeather() const
	{
		return m_ucWeather;
	}
	bool IsWeatherForced() const
	{
		return m_bWeatherForced;
	}
	void SetWeather(int64_t iWeather, bool bForce);
	bool IsSSVBridgeEnabled() const
	{
		return m_ullBridge != 0;
	}
	void SetSSVBridgeEnabled(bool bEnabled);
	uint64_t GetTimer() const
	{
		return m_ullTimer;
	}
	double GetMinuteFraction() const
	{
		return m_dMinuteFraction;
	}

	// Seconds between the periodic resends of the clock, the weather and the timer.
	static constexpr double RESEND_INTERVAL = 10.0;

  private:
	// Minutes beyond 59 and hours beyond 23 (or below 0) into the next unit.
	void CarryMinutes(int64_t iMinutes);
	void CarryHours(int64_t iHours);
	// Real clients (not the console, with a peer) of the served game.
	template <typename F> void ForEachGameClient(F&& Function);
	CRovikServer* GetServer() const;

	CRovikServerManager* m_pManager = nullptr;
	uint8_t m_ucWeather = 0;
	bool m_bWeatherForced = false;
	bool m_bWeatherDirty = false;
	uint32_t m_uiDay = 0;
	uint8_t m_ucHour = 0;
	uint8_t m_ucMinute = 0;
	double m_dMinuteFraction = 0.0; // thousandths of a game minute
	double m_dMinuteDuration = 1.0; // real seconds per game minute, always above zero
	bool m_bClockDirty = false;
	uint32_t m_uiLastTick;
	uint64_t m_ullTimer = 0;
	uint64_t m_ullBridge = 1;
	double m_dResendAccumulator = 0.0;
};

} // namespace Talvex3D
