#include <Engine/Clock.h>
#include <Engine/OS.h>

namespace Talvex3D
{

namespace
{

class CSystemClock final : public CClock
{
  public:
	// Chooses the counter here, once, rather than on a first read that two threads may race to.
	CSystemClock()
	{
		OS::GetTicks();
	}
	uint64_t GetTicks() const override
	{
		return OS::GetTicks();
	}
};

} // namespace

CClock& CClock::System()
{
	static CSystemClock s_Clock;
	return s_Clock;
}

} // namespace Talvex3D
