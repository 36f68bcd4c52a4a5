/*
 * Keeps the world clock, weather, timer and bridge state and sends them to clients as reliable
 * low-priority packets. Process, once a frame, advances the timer from the tick count and the
 * clock from the frame time, then sends what the clock and weather setters marked dirty. Every
 * RESEND_INTERVAL seconds it marks both dirty and resends the timer too. SetMinuteDuration and
 * SetSSVBridgeEnabled send at once instead.
 */
#include <Server/Core/GameIds.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>
#include <Server/Game/World.h>

#include <Multiplayer/NetMachine.h>

#include <Network/Packet.h>

#include <Engine/BinaryWriter.h>
#include <Engine/Stream.h>

#include <cmath>

namespace Talvex3D
{

namespace
{

int64_t FloorDiv(int64_t iValue, int64_t iDivisor)
{
	int64_t iQuotient = iValue / iDivisor;
	// Rounds the quotient down: -7 / 24 gives 0 in C++ with remainder -7, and the signs differ, so
	// the result is -1.
	return (iValue % iDivisor != 0 && (iValue < 0) != (iDivisor < 0)) ? iQuotient - 1 : iQuotient;
}

// Without multiplying back: the floor quotient times the divisor leaves int64 at the edges.
int64_t FloorMod(int64_t iValue, int64_t iDivisor)
{
	int64_t iRemainder = iValue % iDivisor;
	// For -7 and 24 the remainder -7 becomes 17; with a positive divisor the result lies in [0,
	// divisor).
	return (iRemainder != 0 && (iRemainder < 0) != (iDivisor < 0)) ? iRemainder + iDivisor : iRemainder;
}

void Send(CNetMachine* pClient, Packet& packet)
{
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
}

} // namespace

CWorld::CWorld(uint32_t uiTickNow) : m_uiLastTick(uiTickNow)
{
}

CRovikServer* CWorld::GetServer() const
{
	return m_pManager != nullptr ? m_pManager->GetServer() : nullptr;
}

template <typename F> void CWorld::ForEachGameClient(F&& Function)
{
	CRovikServer* pServer = GetServer();
	if (pServer == nullptr)
		return;
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		CNetMachine* pClient = pServer->GetClients().GetNetMachines().GetMachine(i);
		if (pClient != nullptr && pClient->IsConnected() && pClient->GetGame() == pServer->GetIdentity().m_iGameId)
			Function(pClient);
	}
}

void CWorld::Process(double dFrameTime, uint32_t uiTickNow)
{
	// A clock run backwards would leave a negative fraction, which packet 103 cannot carry.
	if (!(dFrameTime > 0.0))
		dFrameTime = 0.0;
	// The unsigned subtraction survives the tick counter wrapping: going from 0xFFFFFFF0 to 0x10
	// adds 32.
	m_ullTimer += uint32_t(uiTickNow - m_uiLastTick);
	m_uiLastTick = uiTickNow;
	m_dResendAccumulator += dFrameTime;

	// In thousandths of a minute: with a 2 s minute, a 0.5 s frame adds 250; from 900 that makes
	// 1150, so one whole minute is carried and 150 kept.
	m_dMinuteFraction += dFrameTime / m_dMinuteDuration * 1000.0;
	int64_t iWholeMinutes = int64_t(m_dMinuteFraction) / 1000;
	m_dMinuteFraction = std::fmod(m_dMinuteFraction, 1000.0);
	if (iWholeMinutes != 0)
		CarryMinutes(m_ucMinute + iWholeMinutes);

	// Marking the clock and weather here makes the two blocks below resend them in the same frame,
	// after the timer.
	if (m_dResendAccumulator > RESEND_INTERVAL)
	{
		m_bClockDirty = true;
		m_bWeatherDirty = true;
		ForEachGameClient([this](CNetMachine* pClient) { SyncTimer(pClient); });
		m_dResendAccumulator = 0.0;
	}
	if (m_bClockDirty)
	{
		ForEachGameClient([this](CNetMachine* pClient) { SyncClock(pClient); });
		m_bClockDirty = false;
	}
	if (m_bWeatherDirty)
	{
		ForEachGameClient([this](CNetMachine* pClient) { SyncWeather(pClient, m_bWeatherForced); });
		m_bWeatherDirty = false;
	}
}

void CWorld::SyncJoiningClient(CNetMachine* pClient)
{
	CRovikServer* pServer = GetServer();
	if (pServer == nullptr || !pClient->IsConnected())
		return;
	// Clients of another game get only the bridge state, which SyncSSVBridge sends to
	// GAME_ROVIK_III clients alone.
	if (pClient->GetGame() == pServer->GetIdentity().m_iGameId)
	{
		SyncMinuteDuration(pClient);
		SyncClock(pClient);
		SyncWeather(pClient, true);
		SyncTimer(pClient);
	}
	SyncSSVBridge(pClient);
}

void CWorld::SyncClock(CNetMachine* pClient)
{
	CRovikServer* pServer = GetServer();
	if (pServer == nullptr || !pServer->GetGameSettings().m_bTimeSync)
		return;
	Packet packet(PACKET_WORLD_CLOCK);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt8(m_ucHour);
	Writer.WriteUInt8(m_ucMinute);
	// Truncated to whole thousandths, 0 to 999.
	Writer.WriteUInt16(uint16_t(m_dMinuteFraction));
	Send(pClient, packet);
}

void CWorld::SyncWeather(CNetMachine* pClient, bool bForce)
{
	CRovikServer* pServer = GetServer();
	if (pServer == nullptr || !pServer->GetGameSettings().m_bWeatherSync)
		return;
	Packet packet(PACKET_WEATHER);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt8(bForce ? 1 : 0);
	Writer.WriteUInt8(m_ucWeather);
	Send(pClient, packet);
}

void CWorld::SyncTimer(CNetMachine* pClient)
{
	Packet packet(PACKET_WORLD_TIMER);
	CBinaryWriter(&packet).WriteUInt64(m_ullTimer);
	Send(pClient, packet);
}

void CWorld::SyncMinuteDuration(CNetMachine* pClient)
{
	Packet packet(PACKET_MINUTE_DURATION);
	// Seconds to whole milliseconds: 1.5 becomes 1500.
	CBinaryWriter(&packet).WriteUInt32(uint32_t(1000.0 * m_dMinuteDuration));
	Send(pClient, packet);
}

void CWorld::SyncSSVBridge(CNetMachine* pClient)
{
	if (pClient->GetGame() != GAME_ROVIK_III)
		return;
	Packet packet(PACKET_BRIDGE_STATE);
	CBinaryWriter(&packet).WriteUInt64(m_ullBridge);
	Send(pClient, packet);
}

void CWorld::CarryHours(int64_t iHours)
{
	// Floor division borrows a day for negative hours: -7 gives hour 17 of the previous day, and
	// 50 gives hour 2 two days on.
	m_uiDay = uint32_t(int64_t(m_uiDay) + FloorDiv(iHours, 24));
	m_ucHour = uint8_t(FloorMod(iHours, 24));
}

void CWorld::CarryMinutes(int64_t iMinutes)
{
	// The carried hours are added to the current hour: minute 130 at hour 5 gives 7:10.
	int64_t iHours = int64_t(m_ucHour) + FloorDiv(iMinutes, 60);
	m_ucMinute = uint8_t(FloorMod(iMinutes, 60));
	CarryHours(iHours);
}

void CWorld::SetHour(int64_t iHour)
{
	CarryHours(iHour);
	m_bClockDirty = true;
}

void CWorld::SetMinute(int64_t iMinute)
{
	CarryMinutes(iMinute);
	m_bClockDirty = true;
}

double CWorld::GetSecond() const
{
	// In floating point: whole thousandths of a minute, as seconds.
	return std::trunc(m_dMinuteFraction) / 1000.0 * 60.0;
}

bool CWorld::SetSecond(double dSecond)
{
	// Converting a double beyond the range of int64 is undefined; NaN fails the test as well.
	const double dThousandths = std::trunc(dSecond / 60.0 * 1000.0);
	if (!(std::fabs(dThousandths) < 0x1p62))
		return false;
	int64_t iThousandths = int64_t(dThousandths);
	// 90 s is 1500 thousandths, which gives fraction 500 and one minute on; -15 s is -250, which
	// gives fraction 750 and one minute back.
	m_dMinuteFraction = double(FloorMod(iThousandths, 1000));
	CarryMinutes(int64_t(m_ucMinute) + FloorDiv(iThousandths, 1000));
	m_bClockDirty = true;
	return true;
}

bool CWorld::InitMinuteDuration(double dMinuteDuration)
{
	if (!IsValidMinuteDuration(dMinuteDuration))
		return false;
	m_dMinuteDuration = dMinuteDuration;
	return true;
}

bool CWorld::SetMinuteDuration(double dMinuteDuration)
{
	if (!InitMinuteDuration(dMinuteDuration))
		return false;
	ForEachGameClient([this](CNetMachine* pClient) { SyncMinuteDuration(pClient); });
	return true;
}

void CWorld::SetWeather(int64_t iWeather, bool bForce)
{
	m_ucWeather = uint8_t(iWeather);
	m_bWeatherForced = bForce;
	m_bWeatherDirty = true;
}

void CWorld::SetSSVBridgeEnabled(bool bEnabled)
{
	if (bEnabled)
		m_ullBridge = m_ullTimer != 0 ? m_ullTimer : 1;
	else
		m_ullBridge = 0;
	CRovikServer* pServer = GetServer();
	if (pServer == nullptr)
		return;
	// Covers every connected client of any game; SyncSSVBridge keeps only GAME_ROVIK_III ones, and
	// the packet goes out at once rather than through a dirty flag.
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		CNetMachine* pClient = pServer->GetClients().GetNetMachines().GetMachine(i);
		if (pClient != nullptr && pClient->IsConnected())
			SyncSSVBridge(pClient);
	}
}

} // namespace Talvex3D
