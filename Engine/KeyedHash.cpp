/*
 * Hashes bytes with a 128-bit key drawn once per process from std::random_device, so equal data
 * hashes equal within one run but not across runs. Each eight-byte word is absorbed with one
 * round, and three rounds finish.
 */
#include <Engine/KeyedHash.h>

#include <cstring>
#include <random>

namespace Talvex3D
{

namespace
{
struct SKey
{
	uint64_t k0, k1;
	SKey()
	{
		std::random_device rd;
		k0 = ((uint64_t)rd() << 32) ^ rd();
		k1 = ((uint64_t)rd() << 32) ^ rd();
	}
};

const SKey& Key()
{
	// A function-local static: the key is made on first use, and its initialisation is
	// thread-safe.
	static const SKey key;
	return key;
}

inline uint64_t Rotl(uint64_t x, int b)
{
	return (x << b) | (x >> (64 - b));
}

struct SState
{
	uint64_t v0, v1, v2, v3;
	explicit SState(const SKey& k)
	    : v0(k.k0 ^ 0x736f6d6570736575ull), v1(k.k1 ^ 0x646f72616e646f6dull), v2(k.k0 ^ 0x6c7967656e657261ull),
	      v3(k.k1 ^ 0x7465646279746573ull)
	{
	}
	void Round()
	{
		v0 += v1;
		v1 = Rotl(v1, 13);
		v1 ^= v0;
		v0 = Rotl(v0, 32);
		v2 += v3;
		v3 = Rotl(v3, 16);
		v3 ^= v2;
		v0 += v3;
		v3 = Rotl(v3, 21);
		v3 ^= v0;
		v2 += v1;
		v1 = Rotl(v1, 17);
		v1 ^= v2;
		v2 = Rotl(v2, 32);
	}
	void Absorb(uint64_t m)
	{
		v3 ^= m;
		Round();
		v0 ^= m;
	}
	uint64_t Finish()
	{
		v2 ^= 0xff;
		Round();
		Round();
		Round();
		return v0 ^ v1 ^ v2 ^ v3;
	}
};
} // namespace

uint64_t KeyedHash(const void* data, size_t len)
{
	SState s(Key());
	const unsigned char* p = static_cast<const unsigned char*>(data);
	size_t i = 0;
	for (; i + 8 <= len; i += 8)
	{
		uint64_t m;
		memcpy(&m, p + i, 8);
		s.Absorb(m);
	}
	// The last word holds the length's low byte at the top and the 0 to 7 leftover bytes below it:
	// 11 bytes give 11 << 56 with bytes 8 to 10 in the low three bytes.
	uint64_t last = (uint64_t)len << 56;
	for (size_t j = 0; i + j < len; j++)
		last |= (uint64_t)p[i + j] << (8 * j);
	s.Absorb(last);
	return s.Finish();
}

} // namespace Talvex3D
