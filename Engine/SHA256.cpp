/*
 * Formats SHA-256 digests as uppercase hexadecimal text, two digits per byte.
 */
#include <Engine/SHA256.h>

#include <Engine/StringManager.h>

#include <openssl/evp.h>

namespace Talvex3D
{

CSHA256::CSHA256() : CEVPDigest(EVP_sha256())
{
}

bool CSHA256::ToString(const Value& value, char* text, size_t size)
{
	static const char digits[] = "0123456789ABCDEF";
	if (text == nullptr || size == 0)
		return false;
	char full[TextSize];
	for (size_t i = 0; i < value.size(); ++i)
	{
		full[2 * i] = digits[value[i] >> 4];
		full[2 * i + 1] = digits[value[i] & 0x0F];
	}
	full[2 * value.size()] = '\0';
	_strlcpy(text, full, size);
	// The text is cut to fit the buffer, and the result is true only if the buffer held every
	// digit plus the terminator.
	return size >= TextSize;
}

std::string CSHA256::ToString(const Value& value)
{
	char text[TextSize];
	ToString(value, text, sizeof(text));
	return text;
}

} // namespace Talvex3D
