/*
 * Counts the file answers civetweb's workers are sending, under one mutex. Begin admits or refuses
 * a connection, and at the total cap it may shut down another address's socket to make room; End
 * drops the connection's entry.
 */
#include <Network/AnswerLimits.h>

#include <Network/ConnectionSocket.h>

#include <civetweb.h>

#include <algorithm>
#include <sys/socket.h>

namespace Talvex3D
{

size_t CAnswerLimits::CountOf(const std::string& strAddress) const
{
	// Ended answers are left out, so they count against no address.
	return static_cast<size_t>(std::count_if(m_Answers.begin(), m_Answers.end(), [&](const tAnswer& Answer) {
		return !Answer.m_bEnded && Answer.m_strAddress == strAddress;
	}));
}

bool CAnswerLimits::EndOneOfTheMost(size_t iAsker)
{
	tAnswer* pVictim = nullptr;
	size_t iMost = iAsker;
	for (tAnswer& Answer : m_Answers)
	{
		if (Answer.m_bEnded)
			continue;
		const size_t iCount = CountOf(Answer.m_strAddress);
		// Starting iMost at the asker's count means only an address with more answers qualifies,
		// and ties at the top go to the earliest begin tick. For example, with the asker at 2 and
		// addresses A and B at 5 each, whichever of their ten answers began first is ended.
		if (iCount > iMost || (pVictim != nullptr && iCount == iMost && Answer.m_ullBegan < pVictim->m_ullBegan))
		{
			pVictim = &Answer;
			iMost = iCount;
		}
	}
	if (pVictim == nullptr)
		return false;
	// Its worker is inside its answer, which cannot end before End takes m_Mutex: the socket is
	// still its own. The write under way fails and the worker is free.
	const int iSocket = FindConnectionSocket(pVictim->m_pConnection);
	if (iSocket >= 0)
		shutdown(iSocket, SHUT_RDWR);
	// Marked, not erased: the entry stays until its own worker calls End.
	pVictim->m_bEnded = true;
	return true;
}

bool CAnswerLimits::Begin(const mg_connection* pConnection)
{
	const std::string strAddress = mg_get_request_info(pConnection)->remote_addr;
	std::lock_guard<std::mutex> Lock(m_Mutex);
	const size_t iAsker = CountOf(strAddress);
	// Checked first, so an address already at 8 never ends another address's answer.
	if (iAsker >= MAX_PER_ADDRESS)
		return false;
	const size_t iGoing = static_cast<size_t>(
	    std::count_if(m_Answers.begin(), m_Answers.end(), [](const tAnswer& Answer) { return !Answer.m_bEnded; }));
	if (iGoing >= MAX_ANSWERS && !EndOneOfTheMost(iAsker))
		return false;
	m_Answers.push_back({pConnection, strAddress, m_Clock.GetTicks(), false});
	return true;
}

void CAnswerLimits::End(const mg_connection* pConnection)
{
	std::lock_guard<std::mutex> Lock(m_Mutex);
	auto Found = std::find_if(m_Answers.begin(), m_Answers.end(),
	                          [&](const tAnswer& Answer) { return Answer.m_pConnection == pConnection; });
	if (Found != m_Answers.end())
		m_Answers.erase(Found);
}

} // namespace Talvex3D
