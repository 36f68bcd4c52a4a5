#include <Engine/CRC32Hash.h>
#include <Engine/Stream.h>

#include "HashText.h"

#include <zlib.h>

namespace Talvex3D
{

// zlib keeps the accumulator complemented between calls; ours is the raw register.
static inline uint32_t Update(uint32_t accumulator, const unsigned char* data, size_t length)
{
	return ~static_cast<uint32_t>(crc32_z(~accumulator, data, length));
}

// zlib steps byte by byte through short inputs anyway; taking the first bytes of a text in that same
// step (with zlib's own table) finds the NUL and folds the case on the way, where a separate length
// scan and folding buffer would cost a short name a third of its time. 16 bytes cover most names. Longer texts go on
// through zlib's crc32 in folded chunks.
static constexpr size_t TextHead = 16;

// The rest of a text longer than the head, kept out of line so that short names pay nothing for it.
[[gnu::noinline]] static uint32_t UpdateTail(uint32_t accumulator, const char* text, size_t length, bool bLowerCase)
{
	FeedText(text, length, bLowerCase, [&accumulator](const unsigned char* data, size_t count) {
		accumulator = Update(accumulator, data, count);
	});
	return accumulator;
}

static inline uint32_t UpdateText(uint32_t accumulator, const char* text, size_t length, bool bLowerCase)
{
	if (text == nullptr)
		return accumulator;
	static const z_crc_t* const table = get_crc_table();
	const size_t head = length < TextHead ? length : TextHead;
	for (size_t i = 0; i < head; ++i)
	{
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '\0')
			return accumulator;
		if (bLowerCase)
			c = FoldAsciiLower(c);
		accumulator = static_cast<uint32_t>(table[(accumulator ^ c) & 0xFF]) ^ (accumulator >> 8);
	}
	if (head == length)
		return accumulator;
	return UpdateTail(accumulator, text + head, length == SIZE_MAX ? SIZE_MAX : length - head, bLowerCase);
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
	AddUTF8String(text, SIZE_MAX, bLowerCase);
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
	m_uiAccumulator = UpdateText(m_uiAccumulator, text, length, bLowerCase);
}

uint32_t CRC32Hash::GetHash(const char* text, size_t length, bool bLowerCase)
{
	return ~UpdateText(0xFFFFFFFFu, text, length, bLowerCase);
}

uint32_t CRC32Hash::GetHash(Stream* pStream)
{
	CRC32Hash hash;
	unsigned char buffer[4096];
	size_t iRead;
	while ((iRead = pStream->Read(buffer, sizeof(buffer))) > 0)
		hash.AddBytes(buffer, iRead);
	return hash.GetHash();
}

} // namespace Talvex3D
