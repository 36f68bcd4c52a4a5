/*
 * A growable in-memory stream that starts in an inline buffer and moves to the heap once it needs
 * more. Write and Seek grow the buffer through Reserve, which doubles the capacity. Read and
 * WriteTo copy only bytes below m_iLength, which never exceeds the capacity.
 */
#include <Engine/Memory.h>
#include <Engine/UnlimitedStream.h>

#include <cstring>

namespace Talvex3D
{

CUnlimitedStream::~CUnlimitedStream()
{
	if (m_pBuffer != m_InlineBuffer)
		_GFree(m_pBuffer);
}

bool CUnlimitedStream::Reserve(size_t iSize)
{
	if (iSize <= m_iCapacity)
		return true;
	size_t iCapacity = m_iCapacity != 0 ? m_iCapacity : 1;
	// Capacity doubles from its current value until it covers the request, so a capacity of 16
	// asked to hold 100 grows to 128. A doubling that would pass SIZE_MAX fails.
	while (iCapacity < iSize)
	{
		if (iCapacity > SIZE_MAX / 2)
			return false;
		iCapacity *= 2;
	}
	uint8_t* pBuffer;
	if (m_pBuffer == m_InlineBuffer)
	{
		// The inline buffer cannot be passed to realloc, so its bytes are copied into a fresh
		// allocation.
		pBuffer = static_cast<uint8_t*>(std::malloc(iCapacity));
		if (pBuffer != nullptr)
			std::memcpy(pBuffer, m_InlineBuffer, m_iCapacity);
	}
	else
		pBuffer = static_cast<uint8_t*>(std::realloc(m_pBuffer, iCapacity));
	if (pBuffer == nullptr)
		return false;
	m_pBuffer = pBuffer;
	m_iCapacity = iCapacity;
	return true;
}

size_t CUnlimitedStream::Read(void* pBuffer, size_t iCount)
{
	if (m_iPosition > m_iLength)
		return 0;
	size_t iAvailable = m_iLength - m_iPosition;
	if (iCount > iAvailable)
		iCount = iAvailable;
	if (iCount != 0)
		std::memcpy(pBuffer, m_pBuffer + m_iPosition, iCount);
	m_iPosition += iCount;
	return iCount;
}

size_t CUnlimitedStream::Write(const void* pBuffer, size_t iCount)
{
	if (iCount == 0 || iCount > SIZE_MAX - m_iPosition)
		return 0;
	if (m_iPosition + iCount > m_iCapacity && !Reserve(m_iPosition + iCount))
		return 0;
	std::memcpy(m_pBuffer + m_iPosition, pBuffer, iCount);
	m_iPosition += iCount;
	if (m_iPosition > m_iLength)
		m_iLength = m_iPosition;
	return iCount;
}

bool CUnlimitedStream::Seek(long iOffset, int iWhence)
{
	size_t iPosition;
	if (!ComputeSeekPosition(m_iPosition, m_iLength, iOffset, iWhence, iPosition))
		return false;
	if (iPosition > m_iLength)
	{
		// The buffer must hold every byte up to the length, so a later read copies only our memory.
		if (!Reserve(iPosition))
			return false;
		std::memset(m_pBuffer + m_iLength, 0, iPosition - m_iLength);
		m_iLength = iPosition;
	}
	m_iPosition = iPosition;
	return true;
}

size_t CUnlimitedStream::WriteTo(Stream* pTarget, size_t iCount)
{
	if (iCount > m_iLength)
		iCount = m_iLength;
	// Copies from the start of the buffer, not from the cursor, and leaves the cursor where it is.
	return pTarget->Write(m_pBuffer, iCount);
}

} // namespace Talvex3D
