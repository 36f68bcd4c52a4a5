#pragma once

#include <Engine/EVPDigest.h>

namespace Talvex3D
{

// MD5 (RFC 1321); the digests of the client-file checks.
class CMD5Hash : public CEVPDigest
{
  public:
	static constexpr size_t DigestSize = 16;

	CMD5Hash();

	// Stores the 16-byte digest and starts a new one.
	void Final(unsigned char* digest)
	{
		FinalBytes(digest);
	}
};

} // namespace Talvex3D
