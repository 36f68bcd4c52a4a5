/*
 * Names the text encodings that the text reader and writer tell apart, and turns a code point into
 * UTF-8. EncodeUTF8 picks 1 to 4 bytes by the code point's range, so the caller's buffer needs
 * room for four.
 */
#pragma once

#include <cstddef>

namespace Talvex3D
{

enum eEncoding
{
	ENCODING_UNKNOWN = -1,
	ENCODING_UTF8 = 1,
	ENCODING_UTF16 = 2,
	ENCODING_UTF32 = 3,
};

// Writes the UTF-8 form of a code point (1 to 4 bytes) to pOut; 0 above U+10FFFF.
inline size_t EncodeUTF8(char32_t cCharacter, char* pOut)
{
	if (cCharacter < 0x80)
	{
		pOut[0] = static_cast<char>(cCharacter);
		return 1;
	}
	if (cCharacter < 0x800)
	{
		// For U+00E9, 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
		pOut[0] = static_cast<char>(0xC0 | (cCharacter >> 6));
		pOut[1] = static_cast<char>(0x80 | (cCharacter & 0x3F));
		return 2;
	}
	if (cCharacter < 0x10000)
	{
		pOut[0] = static_cast<char>(0xE0 | (cCharacter >> 12));
		pOut[1] = static_cast<char>(0x80 | ((cCharacter >> 6) & 0x3F));
		pOut[2] = static_cast<char>(0x80 | (cCharacter & 0x3F));
		return 3;
	}
	if (cCharacter < 0x110000)
	{
		pOut[0] = static_cast<char>(0xF0 | (cCharacter >> 18));
		pOut[1] = static_cast<char>(0x80 | ((cCharacter >> 12) & 0x3F));
		pOut[2] = static_cast<char>(0x80 | ((cCharacter >> 6) & 0x3F));
		pOut[3] = static_cast<char>(0x80 | (cCharacter & 0x3F));
		return 4;
	}
	return 0;
}

} // namespace Talvex3D
