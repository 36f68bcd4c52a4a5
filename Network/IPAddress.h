#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// A socket address as the transports report it. The port is in host order, the addresses in
// network order.
class CIPAddress
{
  public:
	enum : uint16_t
	{
		FAMILY_IPV4 = 2,
	};

	CIPAddress();

	// Numeric text of the address, without the port, cut to fit `size` (always NUL-terminated).
	bool ToString(char* szBuffer, size_t size) const;

	uint16_t m_usFamily;
	uint16_t m_usPort;
	uint8_t m_IPv4[4];
	uint8_t m_IPv6[16];
};

} // namespace Talvex3D
