/*
 * Bans map address text to an expiry tick, with 0 meaning none. IsBanned compares the expiry
 * against the clock and erases an expired ban when it finds one, so GetCount may still include
 * expired bans that have not been looked up since.
 */
#include <Server/Admission/BanList.h>

namespace Talvex3D
{

void CBanList::Ban(const char* szAddress, uint32_t uiDurationMs)
{
	if (szAddress == nullptr)
		return;
	uint64_t ullExpiry = 0;
	if (uiDurationMs != 0)
		ullExpiry = m_Clock.GetTicks() + uiDurationMs;
	m_Bans.insert_or_assign(szAddress, ullExpiry);
}

bool CBanList::Unban(const char* szAddress)
{
	return szAddress != nullptr && m_Bans.erase(szAddress) != 0;
}

bool CBanList::IsBanned(const char* szAddress)
{
	if (szAddress == nullptr)
		return false;
	auto it = m_Bans.find(szAddress);
	if (it == m_Bans.end())
		return false;
	if (it->second == 0 || it->second > m_Clock.GetTicks())
		return true;
	m_Bans.erase(it);
	return false;
}

} // namespace Talvex3D
