#pragma once

#include <atomic>
#include <cstdint>

namespace Talvex3D
{

// The one "now" that deadlines and windows read (join deadlines, bans, login windows, resends,
// idle connections): milliseconds on a monotonic count. Each part that has a deadline is handed
// a clock, so that a test can move time forward instead of waiting for it to pass.
class CClock
{
  public:
	// Milliseconds since an arbitrary start; never goes back. Safe from any thread.
	virtual uint64_t GetTicks() const = 0;
	// The same in seconds.
	double GetSeconds() const
	{
		return double(GetTicks()) / 1000;
	}

	// The process's monotonic clock (OS::GetTicks), which the running server reads.
	static CClock& System();

  protected:
	~CClock() = default;
};

// A clock that moves only when told to: tests hand it to the part under test and advance it.
class CManualClock final : public CClock
{
  public:
	explicit CManualClock(uint64_t ullStart = 1000) : m_ullTicks(ullStart)
	{
	}

	uint64_t GetTicks() const override
	{
		return m_ullTicks.load(std::memory_order_acquire);
	}
	void Advance(uint64_t ullMilliseconds)
	{
		m_ullTicks.fetch_add(ullMilliseconds, std::memory_order_acq_rel);
	}

  private:
	std::atomic<uint64_t> m_ullTicks;
};

} // namespace Talvex3D
