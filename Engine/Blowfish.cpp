/*
 * Implements the Blowfish block cipher and bcrypt's expensive key schedule over one state made of
 * an 18-word P-array and four 256-word S-boxes. SetupExpensive resets that state, then calls
 * Expand again and again. Each Expand keys P, then rebuilds P and S through one continuous
 * Encipher chain, and Encipher afterwards works with the result.
 */
#include "Blowfish.h"

namespace Talvex3D
{

// The next big-endian 32-bit word of `data`, wrapping round at its end.
static uint32_t StreamToWord(const unsigned char* data, size_t length, size_t& position)
{
	uint32_t word = 0;
	for (int i = 0; i < 4; ++i)
	{
		// Wraps to the start, so a key or salt shorter than the words needed repeats.
		if (position >= length)
			position = 0;
		word = (word << 8) | data[position++];
	}
	return word;
}

void CBlowfish::Encipher(uint32_t& left, uint32_t& right) const
{
	const uint32_t* P = m_State.m_P;
	const uint32_t(*S)[256] = m_State.m_S;
	uint32_t l = left ^ P[0];
	uint32_t r = right;
	// Sixteen Feistel rounds, two per pass, with the halves taking turns being mixed.
	for (int i = 1; i <= 16; i += 2)
	{
		r ^= (((S[0][l >> 24] + S[1][(l >> 16) & 0xFF]) ^ S[2][(l >> 8) & 0xFF]) + S[3][l & 0xFF]) ^ P[i];
		l ^= (((S[0][r >> 24] + S[1][(r >> 16) & 0xFF]) ^ S[2][(r >> 8) & 0xFF]) + S[3][r & 0xFF]) ^ P[i + 1];
	}
	// Output whitening: P[17] mixes into the half that becomes left.
	left = r ^ P[17];
	right = l;
}

void CBlowfish::Expand(const unsigned char* key, size_t keyLength, const unsigned char* salt, size_t saltLength)
{
	size_t position = 0;
	for (uint32_t& p : m_State.m_P)
		p ^= StreamToWord(key, keyLength, position);

	position = 0;
	uint32_t left = 0;
	uint32_t right = 0;
	// Each call enciphers the previous output, first XORed with the next salt words when a salt is
	// given, and stores it, so P and then S fill in order.
	auto next = [&](uint32_t* target) {
		if (salt != nullptr)
		{
			left ^= StreamToWord(salt, saltLength, position);
			right ^= StreamToWord(salt, saltLength, position);
		}
		Encipher(left, right);
		target[0] = left;
		target[1] = right;
	};
	for (int i = 0; i < 18; i += 2)
		next(&m_State.m_P[i]);
	for (auto& box : m_State.m_S)
		for (int i = 0; i < 256; i += 2)
			next(&box[i]);
}

void CBlowfish::SetupExpensive(const unsigned char* key, size_t keyLength, const unsigned char* salt, unsigned int cost)
{
	m_State = s_InitialState;
	// The salt is read as 16 bytes here and in the loop below.
	Expand(key, keyLength, salt, 16);
	// Cost 10, for example, gives 1024 rounds, each expanding first with the key and then with the
	// salt.
	const uint64_t rounds = uint64_t(1) << cost;
	for (uint64_t i = 0; i < rounds; ++i)
	{
		Expand(key, keyLength, nullptr, 0);
		Expand(salt, 16, nullptr, 0);
	}
}

} // namespace Talvex3D
