#pragma once

#include <cstddef>
#include <string>

namespace Talvex3D
{

namespace StringManager
{
// Exactly "true" or "1" give true, exactly "false" or "0" give false. Any other text (or none)
// returns false and leaves `value` alone, so the caller keeps its default.
bool ToBoolean(const char* text, bool* value);

// Whether the text holds a control character (C0 other than line feed and tab when keepLines,
// DEL, or a C1 control encoded in UTF-8), which a terminal may act on.
bool HasControlCharacters(const char* text, size_t length, bool keepLines);
// The text with those characters written out as \xHH (\u00HH for C1 controls), so that it
// shows as what it is and moves no cursor. With keepLines, line feeds and tabs stay.
std::string EscapeControlCharacters(const char* text, size_t length, bool keepLines);
} // namespace StringManager

// Copies at most size - 1 bytes and always ends `target` with NUL (writes nothing when size is 0).
// Returns the full length of `source`, so a result >= size means the text was cut.
size_t _strlcpy(char* target, const char* source, size_t size);

} // namespace Talvex3D
