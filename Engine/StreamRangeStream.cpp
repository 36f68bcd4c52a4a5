/*
 * Exposes the range [start, start + length) of a parent stream as a stream of its own. Each read
 * or write first seeks the parent to start plus the window's position, so several windows can
 * share one parent.
 */
#include <Engine/StreamRangeStream.h>

#include <climits>

namespace Talvex3D
{

CStreamRangeStream::CStreamRangeStream(Stream* pParent, size_t iStart, size_t iLength)
    : m_pParent(pParent), m_iStart(iStart), m_iLength(iLength)
{
}

static bool SeekParent(Stream* pParent, size_t iStart, size_t iPosition)
{
	size_t iTarget = iStart + iPosition;
	// Refuses a sum that wraps or does not fit the long that Seek takes.
	if (iTarget < iStart || iTarget > static_cast<size_t>(LONG_MAX))
		return false;
	return pParent->Seek(static_cast<long>(iTarget), 0);
}

size_t CStreamRangeStream::Read(void* pBuffer, size_t iCount)
{
	// Seek can leave the position past the end, where reads return nothing.
	if (m_iPosition > m_iLength || m_pParent == nullptr)
		return 0;
	size_t iAvailable = m_iLength - m_iPosition;
	if (iCount > iAvailable)
		iCount = iAvailable;
	if (iCount == 0 || !SeekParent(m_pParent, m_iStart, m_iPosition))
		return 0;
	size_t iRead = m_pParent->Read(pBuffer, iCount);
	m_iPosition += iRead;
	return iRead;
}

size_t CStreamRangeStream::Write(const void* pBuffer, size_t iCount)
{
	if (iCount == 0 || m_pParent == nullptr)
		return 0;
	// A write that would cross the end writes nothing: with length 10 and position 8, three bytes
	// return 0.
	if (m_iPosition > m_iLength || iCount > m_iLength - m_iPosition)
		return 0;
	if (!SeekParent(m_pParent, m_iStart, m_iPosition))
		return 0;
	size_t iWritten = m_pParent->Write(pBuffer, iCount);
	m_iPosition += iWritten;
	return iWritten;
}

bool CStreamRangeStream::Seek(long iOffset, int iWhence)
{
	return ComputeSeekPosition(m_iPosition, m_iLength, iOffset, iWhence, m_iPosition);
}

} // namespace Talvex3D
