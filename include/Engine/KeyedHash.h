#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Talvex3D
{

// SipHash-1-3 under a key drawn once per process. For hash tables that hold texts a client
// chooses: the standard library's string hash is fixed, so whoever knows it can send any number
// of keys with one hash, and each insertion would compare against all the others.
uint64_t KeyedHash(const void* pData, size_t iLength);

struct CKeyedHash
{
	size_t operator()(std::string_view Text) const
	{
		return static_cast<size_t>(KeyedHash(Text.data(), Text.size()));
	}
	size_t operator()(const std::string& Text) const
	{
		return static_cast<size_t>(KeyedHash(Text.data(), Text.size()));
	}
};

} // namespace Talvex3D
