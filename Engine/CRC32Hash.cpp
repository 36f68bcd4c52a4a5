#include <Engine/CRC32Hash.h>

#include "HashText.h"

#include <zlib.h>

namespace Talvex3D
{

static inline uint32_t Update(uint32_t accumulator, const unsigned char* data, size_t length)
{
	// zlib keeps the accumulator complemented between calls.
	return ~static_cast<uint32_t>(crc32_z(~accumulator, data, length));
}

void CRC32Hash::AddByte(unsigned char byte)
{
	m_uiAccumulator = Update(m_uiAccumulator, &byte, 1);
}

void CRC32Hash::AddBytes(const unsigned char* data, size_t length)
{
	if (data != nullptr && length != 0)
		m_uiAccumulator = Update(m_uiAccumulator, data, length);
}

// Texts are UTF-8 throughout the server, so the UTF-8 form of a text is the text itself.
void CRC32Hash::AddString(const char* text, bool bLowerCase)
{
	AddUTF8String(text, bLowerCase);
}

void CRC32Hash::AddString(const char* text, size_t length, bool bLowerCase)
{
	AddUTF8String(text, length, bLowerCase);
}

void CRC32Hash::AddUTF8String(const char* text, bool bLowerCase)
{
	AddUTF8String(text, SIZE_MAX, bLowerCase);
}

void CRC32Hash::AddUTF8String(const char* text, size_t length, bool bLowerCase)
{
	FeedText(text, length, bLowerCase, [this](const unsigned char* data, size_t count) {
		m_uiAccumulator = Update(m_uiAccumulator, data, count);
	});
}

uint32_t CRC32Hash::GetHash(const char* text, size_t length, bool bLowerCase)
{
	CRC32Hash hash;
	hash.AddUTF8String(text, length, bLowerCase);
	return hash.GetHash();
}

} // namespace Talvex3D
