#pragma once

#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace Talvex3D
{

// Writes the binary encoding on a stream: little-endian fixed-width numbers, 7-bit encoded
// counts and strings as a count followed by UTF-8 bytes. Each call is true when every byte
// was written.
class CBinaryWriter
{
  public:
	explicit CBinaryWriter(Stream* pStream) : m_pStream(pStream)
	{
	}
	CBinaryWriter(const CBinaryWriter&) = delete;
	CBinaryWriter& operator=(const CBinaryWriter&) = delete;

	Stream* GetStream() const
	{
		return m_pStream;
	}

	bool Write(const void* pBuffer, size_t iCount)
	{
		return iCount == 0 || m_pStream->Write(pBuffer, iCount) == iCount;
	}

	bool WriteBoolean(bool bValue)
	{
		return WriteUInt8(bValue ? 1 : 0);
	}
	bool WriteInt8(int8_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteUInt8(uint8_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteInt16(int16_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteUInt16(uint16_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteInt32(int32_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteUInt32(uint32_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteInt64(int64_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteUInt64(uint64_t iValue)
	{
		return WriteValues(&iValue, 1);
	}
	bool WriteSingle(float fValue)
	{
		return WriteValues(&fValue, 1);
	}
	bool WriteDouble(double dValue)
	{
		return WriteValues(&dValue, 1);
	}

	// Array forms: the elements back to back, without a count.
	bool WriteUInt8(const uint8_t* pValues, size_t iCount)
	{
		return WriteValues(pValues, iCount);
	}
	bool WriteUInt16(const uint16_t* pValues, size_t iCount)
	{
		return WriteValues(pValues, iCount);
	}
	bool WriteUInt32(const uint32_t* pValues, size_t iCount)
	{
		return WriteValues(pValues, iCount);
	}
	bool WriteInt32(const int32_t* pValues, size_t iCount)
	{
		return WriteValues(pValues, iCount);
	}
	bool WriteSingle(const float* pValues, size_t iCount)
	{
		return WriteValues(pValues, iCount);
	}

	// Three binary32 values: x, y, z. Any vector type with float members x, y and z.
	template <typename TVector> bool WriteVector3D(const TVector& vecValue)
	{
		const float Values[3] = {vecValue.x, vecValue.y, vecValue.z};
		return WriteValues(Values, 3);
	}
	template <typename TVector> bool WriteVector3D(const TVector* pValues, size_t iCount)
	{
		for (size_t i = 0; i < iCount; i++)
			if (!WriteVector3D(pValues[i]))
				return false;
		return true;
	}

	bool Write7BitEncodedInt(int iValue)
	{
		return Write7BitEncodedInt(m_pStream, iValue);
	}
	// A null string is written as the empty string.
	bool WriteString(const char* szText);
	// Fails, writing nothing, for a length that the reader could not take back (above 2^31 - 1).
	bool WriteString(const char* szText, size_t iLength)
	{
		return WriteString(m_pStream, szText, iLength);
	}

	// The same on a stream that the caller keeps alive, without taking a reference on it.
	static bool Write7BitEncodedInt(Stream* pStream, int iValue);
	static bool WriteString(Stream* pStream, const char* szText, size_t iLength);

	static size_t Get7BitEncodedIntSize(int iValue);
	static size_t GetStringSize(size_t iLength);

	template <typename T> bool WriteValues(const T* pValues, size_t iCount)
	{
		if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1)
		{
			if (iCount > SIZE_MAX / sizeof(T))
				return false;
			return Write(pValues, iCount * sizeof(T));
		}
		else
		{
			for (size_t i = 0; i < iCount; i++)
			{
				uint8_t Bytes[sizeof(T)];
				std::memcpy(Bytes, &pValues[i], sizeof(T));
				for (size_t j = 0; j < sizeof(T) / 2; j++)
					std::swap(Bytes[j], Bytes[sizeof(T) - 1 - j]);
				if (!Write(Bytes, sizeof(T)))
					return false;
			}
			return true;
		}
	}

  private:
	Strong<Stream> m_pStream;
};

} // namespace Talvex3D
