#pragma once

#include <Engine/Mathematics/Vector.h>
#include <Engine/Stream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Talvex3D
{

// A record assembled in place and handed to the stream in one write: sync records are written
// once for every client that receives them, field by field they would cost a stream call each.
template <size_t SIZE> class CRecordBuffer
{
  public:
	template <typename T> void Put(T value)
	{
		static_assert(sizeof(T) <= 8);
		std::memcpy(m_rgucData + m_iSize, &value, sizeof(T));
		m_iSize += sizeof(T);
	}
	void Put(const CVector3D& vecValue)
	{
		Put(vecValue.x);
		Put(vecValue.y);
		Put(vecValue.z);
	}
	void PutBytes(const void* pData, size_t iCount)
	{
		std::memcpy(m_rgucData + m_iSize, pData, iCount);
		m_iSize += iCount;
	}
	bool WriteTo(Stream* pStream) const
	{
		return pStream->Write(m_rgucData, m_iSize) == m_iSize;
	}

  private:
	uint8_t m_rgucData[SIZE];
	size_t m_iSize = 0;
};

} // namespace Talvex3D
