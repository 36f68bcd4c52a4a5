#include <Engine/StringManager.h>

#include <cstring>

namespace Talvex3D
{

bool StringManager::ToBoolean(const char* text, bool* value)
{
	if (text == nullptr || value == nullptr)
		return false;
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

size_t _strlcpy(char* target, const char* source, size_t size)
{
	if (source == nullptr)
		source = "";
	const size_t length = strlen(source);
	if (target != nullptr && size != 0)
	{
		const size_t count = length < size ? length : size - 1;
		memcpy(target, source, count);
		target[count] = '\0';
	}
	return length;
}

} // namespace Talvex3D
