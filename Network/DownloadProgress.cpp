/*
 * Keeps, for each client address under one mutex, the count of file answers under way and the tick
 * of the last begin or end. GetLastProgress reports the caller's now while any answer is open, and
 * otherwise that tick.
 */
#include <Network/DownloadProgress.h>

namespace Talvex3D
{

void CDownloadProgress::Begin(const char* szAddress)
{
	const uint64_t ullNow = m_Clock.GetTicks();
	std::lock_guard<std::mutex> Lock(m_Mutex);
	// The transparent hash and equal_to<> look the C string up as a string_view, with no
	// std::string built.
	auto Found = m_Addresses.find(std::string_view(szAddress));
	if (Found == m_Addresses.end())
	{
		// When every kept address has an answer open, nothing is forgotten and the map grows past
		// the cap.
		if (m_Addresses.size() >= MAX_ADDRESSES)
			ForgetQuietest();
		Found = m_Addresses.emplace(szAddress, tAddress{}).first;
	}
	Found->second.m_ullLast = ullNow;
	Found->second.m_uiAnswering++;
}

void CDownloadProgress::End(const char* szAddress)
{
	const uint64_t ullNow = m_Clock.GetTicks();
	std::lock_guard<std::mutex> Lock(m_Mutex);
	auto Found = m_Addresses.find(std::string_view(szAddress));
	if (Found == m_Addresses.end())
		return;
	Found->second.m_ullLast = ullNow;
	// An unmatched End leaves the count at 0 rather than wrapping it.
	if (Found->second.m_uiAnswering != 0)
		Found->second.m_uiAnswering--;
}

uint64_t CDownloadProgress::GetLastProgress(const char* szAddress, uint64_t ullNow) const
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	auto Found = m_Addresses.find(std::string_view(szAddress));
	if (Found == m_Addresses.end())
		return 0;
	return Found->second.m_uiAnswering != 0 ? ullNow : Found->second.m_ullLast;
}

void CDownloadProgress::ForgetQuietest()
{
	// Answers under way are at most one per worker thread, far fewer than the addresses kept.
	auto Quietest = m_Addresses.end();
	for (auto It = m_Addresses.begin(); It != m_Addresses.end(); ++It)
	{
		if (It->second.m_uiAnswering == 0 &&
		    (Quietest == m_Addresses.end() || It->second.m_ullLast < Quietest->second.m_ullLast))
			Quietest = It;
	}
	if (Quietest != m_Addresses.end())
		m_Addresses.erase(Quietest);
}

} // namespace Talvex3D
