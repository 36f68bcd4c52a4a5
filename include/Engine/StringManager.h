#pragma once

#include <cstddef>

namespace Talvex3D
{

namespace StringManager
{
// Exactly "true" or "1" give true, exactly "false" or "0" give false. Any other text (or none)
// returns false and leaves `value` alone, so the caller keeps its default.
bool ToBoolean(const char* text, bool* value);
} // namespace StringManager

// Copies at most size - 1 bytes and always ends `target` with NUL (writes nothing when size is 0).
// Returns the full length of `source`, so a result >= size means the text was cut.
size_t _strlcpy(char* target, const char* source, size_t size);

} // namespace Talvex3D
