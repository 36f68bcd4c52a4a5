#pragma once

#include <cstdint>
#include <cstring>

namespace Talvex3D
{

// Folds the ASCII capitals A-Z of eight bytes at once; bytes 128-255 stay as they are.
inline uint64_t FoldAsciiLower8(uint64_t x)
{
	constexpr uint64_t kHigh = 0x8080808080808080ull;
	constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
	const uint64_t low = x & kLow7;
	const uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3Full; // bit 7 set where low >= 'A'
	const uint64_t aboveZ = low + 0x2525252525252525ull;   // bit 7 set where low > 'Z'
	const uint64_t capitals = atLeastA & ~aboveZ & ~x & kHigh;
	return x | (capitals >> 2);
}

inline unsigned char FoldAsciiLower(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Feeds the bytes of a text to `sink(const unsigned char*, size_t)`: up to `length` bytes or the
// first NUL, folded to lower case when asked. Folding goes through a stack buffer, so name keys
// never allocate.
template <typename Sink> inline void FeedText(const char* text, size_t length, bool bLowerCase, Sink&& sink)
{
	if (text == nullptr || length == 0 || text[0] == '\0')
		return;
	size_t remaining = length == SIZE_MAX ? strlen(text) : strnlen(text, length);
	const unsigned char* source = reinterpret_cast<const unsigned char*>(text);
	if (!bLowerCase)
	{
		sink(source, remaining);
		return;
	}
	alignas(8) unsigned char buffer[256];
	while (remaining > 0)
	{
		const size_t chunk = remaining < sizeof(buffer) ? remaining : sizeof(buffer);
		size_t i = 0;
		for (; i + 8 <= chunk; i += 8)
		{
			uint64_t word;
			memcpy(&word, source + i, 8);
			word = FoldAsciiLower8(word);
			memcpy(buffer + i, &word, 8);
		}
		for (; i < chunk; ++i)
			buffer[i] = FoldAsciiLower(source[i]);
		sink(buffer, chunk);
		source += chunk;
		remaining -= chunk;
	}
}

} // namespace Talvex3D
