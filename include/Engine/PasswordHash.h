#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// A password hash text: "b" and a bcrypt "$2a$" text (cost, 22 salt and 31 hash characters).
constexpr size_t PasswordHashLength = 61;
// A bcrypt text alone: "$2a$10$" and 53 characters.
constexpr size_t BCryptLength = 60;
constexpr unsigned int PasswordHashCost = 10;

// Fills `out` (at least PasswordHashLength + 1 bytes) with a new hash of `password` under a fresh
// random salt and stores its length. False when no salt could be drawn or the arguments are unusable.
bool HashPassword(const char* password, char* out, size_t outSize, size_t* outLength);

// True when `password` hashes to the stored password hash text. Malformed texts never match.
bool VerifyPassword(const char* password, const char* stored);

// bcrypt "$2a$" of `password` under `setting` ("$2a$", two cost digits 04-31, "$", 22 salt
// characters; anything after them is ignored). Writes the BCryptLength-character text, or ":" when
// the setting is not accepted (then false). `out` needs BCryptLength + 1 bytes.
bool BCrypt(const char* password, const char* setting, char* out, size_t outSize);

// A keyed digest of a password (HMAC-SHA256 under a random key of this process), made when the
// password is set and kept only in memory. A candidate is checked against it in microseconds where
// the stored hash takes tens of milliseconds, so that a flood of wrong passwords cannot hold up the
// thread that checks them.
class CPasswordDigest
{
  public:
	// False, changing nothing, when no key could be drawn. An empty password clears it.
	bool Set(const char* password);
	bool IsSet() const
	{
		return m_bSet;
	}
	// In time independent of where the candidate differs.
	bool Matches(const char* password) const;

  private:
	uint8_t m_digest[32] = {};
	bool m_bSet = false;
};

} // namespace Talvex3D
