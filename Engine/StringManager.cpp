/*
 * Text helpers: strict boolean parsing, detection and escaping of ASCII and UTF-8 C1 control
 * characters, and a bounded string copy.
 */
#include <Engine/StringManager.h>

#include <cstdio>
#include <cstring>

namespace Talvex3D
{

bool StringManager::ToBoolean(const char* text, bool* value)
{
	if (text == nullptr || value == nullptr)
		return false;
	// Only these exact lowercase words and digits are accepted; "TRUE" or "yes" fail and leave the
	// value untouched.
	if (strcmp(text, "true") == 0 || strcmp(text, "1") == 0)
	{
		*value = true;
		return true;
	}
	if (strcmp(text, "false") == 0 || strcmp(text, "0") == 0)
	{
		*value = false;
		return true;
	}
	return false;
}

namespace
{

// Length of the control character at text[i] (0 when there is none).
size_t ControlLength(const unsigned char* text, size_t i, size_t length, bool keepLines)
{
	const unsigned char c = text[i];
	if (c < 0x20)
		return keepLines && (c == '\n' || c == '\t') ? 0 : 1;
	if (c == 0x7F)
		return 1;
	// C1 controls U+0080 to U+009F are encoded in UTF-8 as 0xC2 followed by 0x80 to 0x9F.
	if (c == 0xC2 && i + 1 < length && text[i + 1] >= 0x80 && text[i + 1] <= 0x9F)
		return 2;
	return 0;
}

} // namespace

bool StringManager::HasControlCharacters(const char* text, size_t length, bool keepLines)
{
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	for (size_t i = 0; i < length; ++i)
	{
		if (ControlLength(bytes, i, length, keepLines) != 0)
			return true;
	}
	return false;
}

std::string StringManager::EscapeControlCharacters(const char* text, size_t length, bool keepLines)
{
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	std::string escaped;
	escaped.reserve(length);
	for (size_t i = 0; i < length; ++i)
	{
		char szEscape[8];
		switch (ControlLength(bytes, i, length, keepLines))
		{
		case 0:
			escaped += char(bytes[i]);
			break;
		case 1:
			// A one-byte control such as 0x07 becomes the four characters \x07.
			snprintf(szEscape, sizeof(szEscape), "\\x%02X", bytes[i]);
			escaped += szEscape;
			break;
		default:
			snprintf(szEscape, sizeof(szEscape), "\\u00%02X", bytes[i + 1]);
			escaped += szEscape;
			++i;
			break;
		}
	}
	return escaped;
}

size_t _strlcpy(char* target, const char* source, size_t size)
{
	if (source == nullptr)
		source = "";
	const size_t length = strlen(source);
	if (target != nullptr && size != 0)
	{
		// The copy is cut to fit and always NUL-terminated: with size 4, "hello" becomes "hel" and
		// 5 is returned, so a return value of at least size shows truncation.
		const size_t count = length < size ? length : size - 1;
		memcpy(target, source, count);
		target[count] = '\0';
	}
	return length;
}

} // namespace Talvex3D
