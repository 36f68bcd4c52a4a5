#pragma once

#include <cstdint>

namespace Talvex3D
{

// How many log lines one source (a client, an address) may add: a burst, then a steady rate.
// Lines past it are counted instead of logged, and the count is reported with the next line
// that is let through, so a flood costs the log a line now and then.
class CLogBudget
{
  public:
	static constexpr double BURST_LINES = 30;
	static constexpr double LINES_PER_SECOND = 2;

	// Whether a line may be logged at this time (seconds on the caller's clock). When it may,
	// uiHeldBack is the number of lines held back since the last one, which the caller reports.
	bool Take(double fNow, uint32_t& uiHeldBack);
	// Whether the budget is whole again at that time (nothing to remember about the source).
	bool IsFull(double fNow) const;

  private:
	double m_fLines = BURST_LINES;
	double m_fLast = 0;
	uint32_t m_uiHeldBack = 0;
};

} // namespace Talvex3D
