/*
 * Formats the stored IPv4 address, or the IPv6 one for any other family, as numeric text through
 * inet_ntop, then truncates it to the caller's buffer.
 */
#include <Network/IPAddress.h>

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

namespace Talvex3D
{

CIPAddress::CIPAddress() : m_usFamily(FAMILY_IPV4), m_usPort(0), m_IPv4{}, m_IPv6{}
{
}

bool CIPAddress::ToString(char* szBuffer, size_t size) const
{
	char szText[INET6_ADDRSTRLEN];
	const char* szResult = m_usFamily == FAMILY_IPV4 ? inet_ntop(AF_INET, m_IPv4, szText, sizeof(szText))
	                                                 : inet_ntop(AF_INET6, m_IPv6, szText, sizeof(szText));
	if (szResult == nullptr)
		return false;
	if (size == 0)
		return true;
	size_t length = strnlen(szText, size - 1);
	memcpy(szBuffer, szText, length);
	szBuffer[length] = '\0';
	return true;
}

} // namespace Talvex3D
