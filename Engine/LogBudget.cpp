/*
 * Rate-limits log lines with a bucket refilled at LINES_PER_SECOND up to BURST_LINES; each line
 * spends one, and refused lines are counted and reported with the next allowed line.
 */
#include <Engine/LogBudget.h>

namespace Talvex3D
{

bool CLogBudget::Take(double fNow, uint32_t& uiHeldBack)
{
	m_fLines += (fNow - m_fLast) * LINES_PER_SECOND;
	if (m_fLines > BURST_LINES)
		m_fLines = BURST_LINES;
	m_fLast = fNow;
	if (m_fLines < 1)
	{
		++m_uiHeldBack;
		return false;
	}
	m_fLines -= 1;
	uiHeldBack = m_uiHeldBack;
	m_uiHeldBack = 0;
	return true;
}

bool CLogBudget::IsFull(double fNow) const
{
	return m_uiHeldBack == 0 && m_fLines + (fNow - m_fLast) * LINES_PER_SECOND >= BURST_LINES;
}

} // namespace Talvex3D
