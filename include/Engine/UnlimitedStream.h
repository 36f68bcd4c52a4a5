#pragma once

#include <Engine/Stream.h>

#include <cstdint>

namespace Talvex3D
{

// A growable in-memory stream. Small contents stay in the inline buffer; beyond it the buffer
// moves to the heap and doubles as needed.
class CUnlimitedStream : public Stream
{
  public:
	static constexpr size_t InlineSize = 256;

	CUnlimitedStream() = default;
	~CUnlimitedStream() override;

	size_t Read(void* pBuffer, size_t iCount) override;
	size_t Write(const void* pBuffer, size_t iCount) override;
	// Seeking past the end lengthens the stream with zero bytes.
	bool Seek(long iOffset, int iWhence) override;
	size_t Tell() override
	{
		return m_iPosition;
	}
	size_t GetLength() override
	{
		return m_iLength;
	}

	// Writes the first iCount bytes (at most the length) to pTarget in one Write; its result.
	size_t WriteTo(Stream* pTarget, size_t iCount);

	const uint8_t* GetBuffer() const
	{
		return m_pBuffer;
	}
	uint8_t* GetBuffer()
	{
		return m_pBuffer;
	}
	size_t GetCapacity() const
	{
		return m_iCapacity;
	}

  private:
	bool Reserve(size_t iSize);

	uint8_t m_InlineBuffer[InlineSize];
	uint8_t* m_pBuffer = m_InlineBuffer;
	size_t m_iCapacity = InlineSize;
	size_t m_iLength = 0;
	size_t m_iPosition = 0;
};

} // namespace Talvex3D
