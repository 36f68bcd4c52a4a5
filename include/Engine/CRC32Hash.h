#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class Stream;

// Standard (zlib) CRC-32. Its result is the key of every name table; tables that ignore letter
// case hash the name folded to lower case.
class CRC32Hash
{
  public:
	CRC32Hash() = default;

	void Init()
	{
		Clear();
	}
	void Clear()
	{
		m_uiAccumulator = 0xFFFFFFFFu;
	}

	void AddByte(unsigned char byte);
	void AddBytes(const unsigned char* data, size_t length);
	void AddString(const char* text, bool bLowerCase);
	void AddString(const char* text, size_t length, bool bLowerCase);
	void AddUTF8String(const char* text, bool bLowerCase);
	void AddUTF8String(const char* text, size_t length, bool bLowerCase);

	uint32_t GetHash() const
	{
		return ~m_uiAccumulator;
	}

	// Key of a text: its bytes up to `length` or the first NUL, optionally folded to lower case.
	static uint32_t GetHash(const char* text, size_t length, bool bLowerCase);

	// Key of a stream's bytes from its current position to its end.
	static uint32_t GetHash(Stream* pStream);

  private:
	uint32_t m_uiAccumulator = 0xFFFFFFFFu;
};

} // namespace Talvex3D
