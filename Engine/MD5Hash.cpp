/*
 * Provides MD5 hashing by handing OpenSSL's MD5 digest to CEVPDigest.
 */
#include <Engine/MD5Hash.h>

#include <openssl/evp.h>

namespace Talvex3D
{

CMD5Hash::CMD5Hash() : CEVPDigest(EVP_md5())
{
}

} // namespace Talvex3D
