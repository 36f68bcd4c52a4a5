/*
 * Turns performance-counter readings into clamped, scaled frame times and whole fixed steps. Start
 * must run before Update, since it sets the frequency and the first reading.
 */
#include <Server/Core/FrameClock.h>

#include <Engine/OS.h>

#include <algorithm>
#include <cmath>

namespace Talvex3D
{

void CFrameClock::Start()
{
	if (!OS::g_bInitialised)
		OS::Initialise();
	m_ullFrequency = OS::g_ullTicksFrequency;
	m_dMaxFrameTime = MAX_FRAME_TIME;
	m_Info.m_dFixedStep = 1.0 / 60;
	m_dTimeScale = 1.0;
	m_dAccumulator = 0;
	m_ullLast = OS::GetPerformanceCounter();
}

void CFrameClock::Update()
{
	Update(OS::GetPerformanceCounter());
}

void CFrameClock::Update(uint64_t ullNow)
{
	// A counter that went backwards counts as a zero-length frame.
	double dDelta = ullNow >= m_ullLast ? double(ullNow - m_ullLast) / double(m_ullFrequency) : 0.0;
	m_ullLast = ullNow;
	dDelta = std::min(dDelta, m_dMaxFrameTime);
	m_Info.m_dFrameTime = dDelta * m_dTimeScale;
	m_dAccumulator += m_Info.m_dFrameTime;
	// For example, an accumulator of 0.04 with a 1/60 step gives 2 steps and leaves about 0.0067
	// for the next frame.
	m_Info.m_iSteps = static_cast<int32_t>(std::floor(m_dAccumulator / m_Info.m_dFixedStep));
	m_dAccumulator -= m_Info.m_iSteps * m_Info.m_dFixedStep;
}

} // namespace Talvex3D
