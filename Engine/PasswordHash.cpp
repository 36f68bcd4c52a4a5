/*
 * Hashes and verifies passwords with bcrypt over Blowfish, and separately keeps keyed SHA-256
 * digests for comparing passwords in memory. HashPassword draws a random salt, builds a "$2a$"
 * setting and stores BCrypt's output behind a 'b' prefix. VerifyPassword checks that format,
 * recomputes with the stored setting and compares the texts in time that does not depend on where
 * they differ. CPasswordDigest uses HMAC-SHA-256 under a key drawn per process, so its digests
 * match only within one run.
 */
#include <Engine/PasswordHash.h>

#include "Blowfish.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <mutex>

#include <cstdio>
#include <cstring>

namespace Talvex3D
{

static const char s_Base64[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static constexpr size_t SaltBytes = 16;
// 16 bytes make five full 3-byte groups of 4 characters plus one byte that takes 2 more: 20 + 2 =
// 22.
static constexpr size_t SaltChars = 22;
// Only 23 of the 24 cipher bytes are encoded, which gives 31 characters.
static constexpr size_t HashBytes = 23;
static constexpr size_t MaxKeyBytes = 72;

// bcrypt's base-64: the alphabet above, no padding, a final partial group taking 2 or 3 characters.
static char* EncodeBase64(char* out, const unsigned char* data, size_t length)
{
	const unsigned char* end = data + length;
	while (data < end)
	{
		unsigned int c1 = *data++;
		*out++ = s_Base64[c1 >> 2];
		c1 = (c1 & 0x03) << 4;
		if (data >= end)
		{
			*out++ = s_Base64[c1];
			break;
		}
		unsigned int c2 = *data++;
		*out++ = s_Base64[c1 | (c2 >> 4)];
		c1 = (c2 & 0x0F) << 2;
		if (data >= end)
		{
			*out++ = s_Base64[c1];
			break;
		}
		c2 = *data++;
		*out++ = s_Base64[c1 | (c2 >> 6)];
		*out++ = s_Base64[c2 & 0x3F];
	}
	return out;
}

static int Base64Value(char c)
{
	// NUL is ruled out first because strchr would otherwise find the alphabet's terminator and
	// return an index past the last letter.
	const char* found = c != '\0' ? strchr(s_Base64, c) : nullptr;
	return found != nullptr ? static_cast<int>(found - s_Base64) : -1;
}

// Decodes the 22 salt characters into 16 bytes; false on a character outside the alphabet.
static bool DecodeSalt(const char* text, unsigned char* salt)
{
	int values[SaltChars];
	for (size_t i = 0; i < SaltChars; ++i)
	{
		values[i] = Base64Value(text[i]);
		if (values[i] < 0)
			return false;
	}
	size_t out = 0;
	// Each 4 characters give 3 bytes: five groups yield 15 bytes from 20 characters, then the
	// sixth yields one byte from characters 21 and 22, and the loop stops at 16.
	for (size_t i = 0; out < SaltBytes; i += 4)
	{
		salt[out++] = static_cast<unsigned char>((values[i] << 2) | (values[i + 1] >> 4));
		if (out == SaltBytes)
			break;
		salt[out++] = static_cast<unsigned char>(((values[i + 1] & 0x0F) << 4) | (values[i + 2] >> 2));
		salt[out++] = static_cast<unsigned char>(((values[i + 2] & 0x03) << 6) | values[i + 3]);
	}
	return true;
}

static bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool BCrypt(const char* password, const char* setting, char* out, size_t outSize)
{
	// Even with too small a buffer, out gets ":" when it can hold it, so the caller gets a string
	// that no valid hash equals.
	if (out == nullptr || outSize < BCryptLength + 1)
	{
		if (out != nullptr && outSize >= 2)
			strcpy(out, ":");
		return false;
	}
	// Every later failure leaves ":" in out.
	strcpy(out, ":");
	if (password == nullptr || setting == nullptr || strncmp(setting, "$2a$", 4) != 0 || !IsDigit(setting[4]) ||
	    !IsDigit(setting[5]) || setting[6] != '$')
		return false;
	// The two digits give the cost, so "$2a$12$" gives 12; only 4 to 31 are accepted.
	const unsigned int cost = static_cast<unsigned int>((setting[4] - '0') * 10 + (setting[5] - '0'));
	unsigned char salt[SaltBytes];
	// strnlen makes sure all 22 salt characters exist before DecodeSalt reads them.
	if (cost < 4 || cost > 31 || strnlen(setting + 7, SaltChars) < SaltChars || !DecodeSalt(setting + 7, salt))
		return false;

	// The key is the password and its NUL, used cyclically; Blowfish takes no more than 72 bytes of it.
	const size_t passwordLength = strlen(password);
	// A 10-character password gives an 11-byte key that includes its NUL, and from 72 characters
	// on the key is 72 bytes, so characters past the 72nd do not change the hash.
	const size_t keyLength = passwordLength < MaxKeyBytes ? passwordLength + 1 : MaxKeyBytes;
	CBlowfish blowfish;
	blowfish.SetupExpensive(reinterpret_cast<const unsigned char*>(password), keyLength, salt, cost);

	static const char magic[] = "OrpheanBeholderScryDoubt";
	uint32_t words[6];
	for (int i = 0; i < 6; ++i)
		words[i] = (uint32_t(uint8_t(magic[4 * i])) << 24) | (uint32_t(uint8_t(magic[4 * i + 1])) << 16) |
		           (uint32_t(uint8_t(magic[4 * i + 2])) << 8) | uint32_t(uint8_t(magic[4 * i + 3]));
	// The three 64-bit blocks of the constant are enciphered 64 times with the derived key.
	for (int round = 0; round < 64; ++round)
		for (int i = 0; i < 6; i += 2)
			blowfish.Encipher(words[i], words[i + 1]);
	unsigned char cipher[24];
	for (int i = 0; i < 6; ++i)
	{
		cipher[4 * i] = static_cast<unsigned char>(words[i] >> 24);
		cipher[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
		cipher[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
		cipher[4 * i + 3] = static_cast<unsigned char>(words[i]);
	}

	// The result is "$2a$", two cost digits, "$", 22 salt characters and 31 hash characters.
	char* end = out + snprintf(out, outSize, "$2a$%2.2u$", cost);
	end = EncodeBase64(end, salt, SaltBytes);
	end = EncodeBase64(end, cipher, HashBytes);
	*end = '\0';
	// The key schedule and cipher are wiped so they do not linger in stack memory.
	OPENSSL_cleanse(&blowfish, sizeof(blowfish));
	OPENSSL_cleanse(cipher, sizeof(cipher));
	return true;
}

bool HashPassword(const char* password, char* out, size_t outSize, size_t* outLength)
{
	if (password == nullptr || out == nullptr || outSize < PasswordHashLength + 1)
		return false;
	unsigned char salt[SaltBytes];
	// Without good random bytes no hash is made at all.
	if (RAND_bytes(salt, sizeof(salt)) != 1)
		return false;

	char setting[7 + SaltChars + 1];
	char* end = setting + snprintf(setting, sizeof(setting), "$2a$%2.2u$", PasswordHashCost);
	*EncodeBase64(end, salt, sizeof(salt)) = '\0';

	// The 'b' prefix marks the scheme; BCrypt writes after it, so it gets one byte less room.
	out[0] = 'b';
	if (!BCrypt(password, setting, out + 1, outSize - 1))
		return false;
	if (outLength != nullptr)
		*outLength = strlen(out);
	return true;
}

bool VerifyPassword(const char* password, const char* stored)
{
	if (password == nullptr || stored == nullptr || stored[0] != 'b' || stored[1] != '$')
		return false;
	const char* setting = stored + 1;

	// Version digit at most 2, then "$" or "a$".
	const char* p = setting + 1;
	// Versions up to 2 with an optional 'a' pass here, but BCrypt accepts only "$2a$", so any
	// other form yields ":" and never matches.
	if (*p == '\0' || *p > '2')
		return false;
	++p;
	if (*p == 'a')
		++p;
	if (*p != '$')
		return false;
	++p;
	// Two cost digits, "$", cost 4 to 31.
	if (!IsDigit(p[0]) || !IsDigit(p[1]) || p[2] != '$')
		return false;
	const int cost = (p[0] - '0') * 10 + (p[1] - '0');
	if (cost < 4 || cost > 31)
		return false;
	if (strnlen(p + 3, SaltChars) < SaltChars)
		return false;

	char computed[BCryptLength + 1];
	// The result is not checked: on failure computed holds ":", which differs from any stored
	// setting.
	BCrypt(password, setting, computed, sizeof(computed));

	// Every position of the longer text is compared, so the time does not tell where they differ.
	const size_t computedLength = strlen(computed);
	const size_t storedLength = strlen(setting);
	const size_t length = computedLength > storedLength ? computedLength : storedLength;
	// Differing lengths alone make the result unequal.
	unsigned int difference = computedLength != storedLength ? 1u : 0u;
	for (size_t i = 0; i < length; ++i)
	{
		const unsigned char a = i < computedLength ? static_cast<unsigned char>(computed[i]) : 0;
		const unsigned char b = i < storedLength ? static_cast<unsigned char>(setting[i]) : 0;
		difference |= static_cast<unsigned int>(a ^ b);
	}
	OPENSSL_cleanse(computed, sizeof(computed));
	return difference == 0;
}

namespace
{

// The digest key: drawn once, on first use, and never written anywhere.
bool DigestKey(const uint8_t*& pKey)
{
	static uint8_t s_rgucKey[32];
	static bool s_bDrawn = false;
	static std::mutex s_Mutex;
	std::lock_guard<std::mutex> Lock(s_Mutex);
	if (!s_bDrawn)
		s_bDrawn = RAND_bytes(s_rgucKey, sizeof(s_rgucKey)) == 1;
	pKey = s_rgucKey;
	return s_bDrawn;
}

bool Digest(const char* password, uint8_t (&out)[32])
{
	const uint8_t* pKey;
	if (!DigestKey(pKey))
		return false;
	unsigned int uiLength = 0;
	return HMAC(EVP_sha256(), pKey, 32, reinterpret_cast<const unsigned char*>(password), strlen(password), out,
	            &uiLength) != nullptr &&
	       uiLength == 32;
}

} // namespace

bool CPasswordDigest::Set(const char* password)
{
	// A null or empty password leaves no digest set, and Matches then refuses every password.
	if (password == nullptr || password[0] == '\0')
	{
		m_bSet = false;
		return true;
	}
	uint8_t digest[32];
	if (!Digest(password, digest))
		return false;
	memcpy(m_digest, digest, sizeof(m_digest));
	m_bSet = true;
	return true;
}

bool CPasswordDigest::Matches(const char* password) const
{
	uint8_t digest[32];
	// CRYPTO_memcmp takes the same time wherever the digests differ.
	return m_bSet && password != nullptr && Digest(password, digest) &&
	       CRYPTO_memcmp(digest, m_digest, sizeof(digest)) == 0;
}

} // namespace Talvex3D
