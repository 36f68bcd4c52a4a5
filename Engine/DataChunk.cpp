#include <Engine/DataChunk.h>
#include <Engine/Memory.h>

#include <cstdlib>
#include <cstring>

namespace Talvex3D
{

// The payload stream is a window whose length the chunk reader has checked against the bytes
// really present; a stream handed in directly is still read only as far as it goes.
static bool ReadWhole(Stream* pStream, void* pBuffer, size_t iSize)
{
	return iSize == 0 || pStream->Read(pBuffer, iSize) == iSize;
}

CDataChunk::~CDataChunk()
{
	Free();
}

void CDataChunk::Free()
{
	_GFree(m_pData);
	m_pData = nullptr;
	m_iSize = 0;
}

bool CDataChunk::ReadData(Stream* pStream)
{
	Free();
	size_t iSize = GetRemainingLength(pStream);
	if (iSize == 0)
		return true;
	uint8_t* pData = static_cast<uint8_t*>(std::malloc(iSize));
	if (pData == nullptr || !ReadWhole(pStream, pData, iSize))
	{
		_GFree(pData);
		return false;
	}
	m_pData = pData;
	m_iSize = iSize;
	return true;
}

bool CDataChunk::WriteData(Stream* pStream)
{
	return m_iSize == 0 || pStream->Write(m_pData, m_iSize) == m_iSize;
}

bool CDataChunk::SetData(const void* pData, size_t iSize)
{
	Free();
	if (iSize == 0)
		return true;
	m_pData = static_cast<uint8_t*>(std::malloc(iSize));
	if (m_pData == nullptr)
		return false;
	std::memcpy(m_pData, pData, iSize);
	m_iSize = iSize;
	return true;
}

bool CHistoryChunk::ReadData(Stream* pStream)
{
	m_strText.resize(GetRemainingLength(pStream));
	if (ReadWhole(pStream, m_strText.data(), m_strText.size()))
		return true;
	m_strText.clear();
	return false;
}

bool CHistoryChunk::WriteData(Stream* pStream)
{
	return m_strText.empty() || pStream->Write(m_strText.data(), m_strText.size()) == m_strText.size();
}

} // namespace Talvex3D
