/*
 * Gives a Stream over a fixed block of memory: either the caller's own block, or one it allocates
 * zeroed and frees through a reference-counted CMemoryBlock kept in m_pOwner. Read and Write copy
 * bytes at m_iPosition and never change m_iLength, so a write that would run past the end fails
 * whole.
 */
#include <Engine/Memory.h>
#include <Engine/MemoryStream.h>

#include <cstring>

namespace Talvex3D
{

namespace
{
// Keeps a heap block alive for as long as a stream over it exists.
class CMemoryBlock : public CRefCounted
{
  public:
	explicit CMemoryBlock(void* pData) : m_pData(pData)
	{
	}
	~CMemoryBlock() override
	{
		_GFree(m_pData);
	}

  private:
	void* m_pData;
};
} // namespace

static uint8_t AccessFlags(bool bRead, bool bWrite)
{
	return (bRead ? CMemoryStream::ACCESS_READ : 0) | (bWrite ? CMemoryStream::ACCESS_WRITE : 0);
}

CMemoryStream::CMemoryStream(void* pData, size_t iLength, bool bRead, bool bWrite)
    : m_pData(static_cast<uint8_t*>(pData)), m_iLength(iLength), m_iAccess(AccessFlags(bRead, bWrite))
{
}

// calloc is asked for at least one byte so a zero length still gets a block. On failure the length
// drops to 0 and no owner is made, so reads and writes find nothing to do.
CMemoryStream::CMemoryStream(size_t iLength, bool bRead, bool bWrite)
    : m_pData(static_cast<uint8_t*>(std::calloc(iLength != 0 ? iLength : 1, 1))), m_iLength(iLength),
      m_iAccess(AccessFlags(bRead, bWrite))
{
	if (m_pData == nullptr)
		m_iLength = 0;
	else
		m_pOwner = new CMemoryBlock(m_pData);
}

CMemoryStream::~CMemoryStream()
{
	if (m_pOwner != nullptr)
		m_pOwner->Release();
}

CMemoryStream* CMemoryStream::FromStream(Stream* pStream)
{
	if (pStream == nullptr)
		return nullptr;
	size_t iPosition = pStream->Tell();
	size_t iEnd = pStream->GetLength();
	// Copies only what lies after the source's current position. Position 10 in a 25-byte source
	// gives 15 bytes; a position at or past the end gives 0.
	size_t iLength = iEnd > iPosition ? iEnd - iPosition : 0;
	CMemoryStream* pCopy = new CMemoryStream(iLength, true, true);
	// A short allocation or a short read drops the copy and returns null, never a partly filled
	// stream.
	if (pCopy->m_iLength != iLength || pStream->Read(pCopy->m_pData, iLength) != iLength)
	{
		pCopy->Release();
		return nullptr;
	}
	return pCopy;
}

size_t CMemoryStream::Read(void* pBuffer, size_t iCount)
{
	// A position beyond the end, which a seek can leave, reads nothing instead of wrapping the
	// subtraction below.
	if ((m_iAccess & ACCESS_READ) == 0 || m_iPosition > m_iLength)
		return 0;
	size_t iAvailable = m_iLength - m_iPosition;
	if (iCount > iAvailable)
		iCount = iAvailable;
	if (iCount != 0)
		std::memcpy(pBuffer, m_pData + m_iPosition, iCount);
	m_iPosition += iCount;
	return iCount;
}

size_t CMemoryStream::Write(const void* pBuffer, size_t iCount)
{
	if ((m_iAccess & ACCESS_WRITE) == 0 || iCount == 0)
		return 0;
	// Written so that neither sum can wrap around, whatever the position.
	if (m_iPosition > m_iLength || iCount > m_iLength - m_iPosition)
		return 0;
	std::memcpy(m_pData + m_iPosition, pBuffer, iCount);
	m_iPosition += iCount;
	return iCount;
}

bool CMemoryStream::Seek(long iOffset, int iWhence)
{
	return ComputeSeekPosition(m_iPosition, m_iLength, iOffset, iWhence, m_iPosition);
}

} // namespace Talvex3D
