#pragma once

#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

#include <bit>
#include <cstdint>

namespace Talvex3D
{

// Reads what CBinaryWriter writes. Each call is true only when every byte it needs was read;
// counts and lengths taken from the stream are never trusted for allocation or copying.
class CBinaryReader
{
  public:
	explicit CBinaryReader(Stream* pStream) : m_pStream(pStream)
	{
	}
	CBinaryReader(const CBinaryReader&) = delete;
	CBinaryReader& operator=(const CBinaryReader&) = delete;

	Stream* GetStream() const
	{
		return m_pStream;
	}

	bool Read(void* pBuffer, size_t iCount)
	{
		return iCount == 0 || m_pStream->Read(pBuffer, iCount) == iCount;
	}

	// Any non-zero byte is true.
	bool ReadBoolean(bool& bValue);
	bool ReadInt8(int8_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadUInt8(uint8_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadInt16(int16_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadUInt16(uint16_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadInt32(int32_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadUInt32(uint32_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadInt64(int64_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadUInt64(uint64_t* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadSingle(float* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}
	bool ReadDouble(double* pValues, size_t iCount = 1)
	{
		return ReadValues(pValues, iCount);
	}

	// At most five bytes; a sixth continuation byte fails.
	bool Read7BitEncodedInt(int* pValue)
	{
		return Read7BitEncodedInt(m_pStream, pValue);
	}
	// A new NUL-terminated buffer (free it with _GFree), or null when the length is negative or
	// the stream ends before the text does. The length, without the NUL, goes to pLength.
	char* ReadString(size_t* pLength = nullptr)
	{
		return ReadString(m_pStream, pLength);
	}

	// The same on a stream that the caller keeps alive, without taking a reference on it.
	static bool Read7BitEncodedInt(Stream* pStream, int* pValue);
	static char* ReadString(Stream* pStream, size_t* pLength = nullptr);

	template <typename T> bool ReadValues(T* pValues, size_t iCount)
	{
		if (iCount > SIZE_MAX / sizeof(T) || !Read(pValues, iCount * sizeof(T)))
			return false;
		if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
		{
			for (size_t i = 0; i < iCount; i++)
			{
				uint8_t* pBytes = reinterpret_cast<uint8_t*>(&pValues[i]);
				for (size_t j = 0; j < sizeof(T) / 2; j++)
					std::swap(pBytes[j], pBytes[sizeof(T) - 1 - j]);
			}
		}
		return true;
	}

  private:
	Strong<Stream> m_pStream;
};

} // namespace Talvex3D
