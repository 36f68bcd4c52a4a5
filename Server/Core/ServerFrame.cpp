/*
 * Keeps the frame's services in the order they were added. Start walks forward past the started
 * count, Stop walks that count back down, and Run pulses each service under the frame mutex until
 * a step calls End.
 */
#include <Server/Core/ServerFrame.h>

#include <cstring>

namespace Talvex3D
{

void CServerFrame::Add(std::unique_ptr<CService> pService)
{
	m_Services.push_back(std::move(pService));
}

CService* CServerFrame::Get(const char* szName) const
{
	for (const auto& pService : m_Services)
	{
		if (strcmp(pService->GetName(), szName) == 0)
			return pService.get();
	}
	return nullptr;
}

bool CServerFrame::Start()
{
	while (m_iStarted < m_Services.size())
	{
		// Counted before it starts: a service that fails halfway is stopped like the others.
		CService* pService = m_Services[m_iStarted++].get();
		if (!pService->Start())
			return false;
	}
	return true;
}

void CServerFrame::Stop()
{
	// Only services counted by Start are stopped, newest first; the count ends at 0, so a second
	// Stop does nothing.
	while (m_iStarted > 0)
		m_Services[--m_iStarted]->Stop();
}

bool CServerFrame::Run()
{
	CLockable::CLock Lock(&m_Mutex);
	for (const auto& pService : m_Services)
	{
		pService->Pulse();
		if (m_bEnded)
		{
			// Cleared here so that the next frame runs every service again.
			m_bEnded = false;
			return false;
		}
	}
	return true;
}

} // namespace Talvex3D
