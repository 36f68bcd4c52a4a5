#pragma once

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Talvex3D
{

// The addresses refused at the handshake, in memory only. An address is its exact text as
// CIPAddress::ToString gives it; a ban lasts until its expiry on the clock it is handed or,
// with no expiry, until it is lifted.
class CBanList
{
  public:
	explicit CBanList(const CClock& Clock) : m_Clock(Clock)
	{
	}

	// Replaces any ban of the address. A duration of 0 never expires.
	void Ban(const char* szAddress, uint32_t uiDurationMs);
	// True when the address had a ban.
	bool Unban(const char* szAddress);
	void UnbanAll()
	{
		m_Bans.clear();
	}
	// An expired ban is removed here and no longer counts.
	bool IsBanned(const char* szAddress);

	size_t GetCount() const
	{
		return m_Bans.size();
	}

  private:
	const CClock& m_Clock;
	// Expiry in ticks, 0 for none. Kept in 64 bits so a ban never wraps into the past.
	std::unordered_map<std::string, uint64_t> m_Bans;
};

} // namespace Talvex3D
