#pragma once

#include <Engine/EVPDigest.h>

#include <array>
#include <string>

namespace Talvex3D
{

// SHA-256 (FIPS 180-4); the checksums of resource files.
class CSHA256 : public CEVPDigest
{
  public:
	using Value = std::array<unsigned char, 32>;
	// 64 hexadecimal digits and the NUL.
	static constexpr size_t TextSize = 65;

	CSHA256();

	// Stores the digest and starts a new one.
	void Final(Value& value)
	{
		FinalBytes(value.data());
	}

	// The digest as 64 upper-case hexadecimal digits.
	static std::string ToString(const Value& value);
	// Writes the digits and a NUL, cut to fit `size`; false when they did not fit whole.
	static bool ToString(const Value& value, char* text, size_t size);
};

} // namespace Talvex3D
