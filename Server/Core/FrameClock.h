#pragma once

#include <cstdint>

namespace Talvex3D
{

// What one frame of the main loop is told about time.
struct FrameTimeInfo
{
	int32_t m_iSteps = 0;           // whole fixed steps due this frame
	double m_dFixedStep = 1.0 / 60; // seconds
	double m_dFrameTime = 0;        // seconds since the last frame, clamped and scaled
};

// The main loop's clock: measures each frame on the raw monotonic counter, clamps a long frame
// so that timers and the game clock do not jump after a stall, and counts fixed steps.
class CFrameClock
{
  public:
	// Starts measuring from now.
	void Start();
	// Measures the frame that just ended (from the last Start or Update).
	void Update();
	// The same, with the counter value given (in units of the counter frequency).
	void Update(uint64_t ullNow);

	const FrameTimeInfo& GetInfo() const
	{
		return m_Info;
	}
	double GetAccumulator() const
	{
		return m_dAccumulator;
	}

	static constexpr double MAX_FRAME_TIME = 0.0625;

  private:
	FrameTimeInfo m_Info;
	double m_dAccumulator = 0;
	uint64_t m_ullFrequency = 1;
	uint64_t m_ullLast = 0;
	double m_dMaxFrameTime = MAX_FRAME_TIME;
	double m_dTimeScale = 1.0;
};

} // namespace Talvex3D
