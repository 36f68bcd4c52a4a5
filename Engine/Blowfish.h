#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// Blowfish with the expensive key schedule of bcrypt (EksBlowfish).
class CBlowfish
{
  public:
	struct tState
	{
		uint32_t m_P[18];
		uint32_t m_S[4][256];
	};

	// The digits of pi: P-array, then the four S-boxes.
	static const tState s_InitialState;

	CBlowfish() : m_State(s_InitialState)
	{
	}

	// bcrypt's key setup: the state keyed by `key` and the 16-byte salt, then 2^cost rounds
	// that alternate the key and the salt.
	void SetupExpensive(const unsigned char* key, size_t keyLength, const unsigned char* salt, unsigned int cost);

	void Encipher(uint32_t& left, uint32_t& right) const;

  private:
	// Mixes the key into the P-array, then re-fills P and S by enciphering with `salt` mixed in
	// (cyclically); a null salt mixes nothing.
	void Expand(const unsigned char* key, size_t keyLength, const unsigned char* salt, size_t saltLength);

	tState m_State;
};

} // namespace Talvex3D
