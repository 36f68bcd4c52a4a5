/*
 * Builds websocket handshake strings: Base64 text through OpenSSL, and the accept value, which is
 * the Base64 of the SHA-1 of a key joined to a fixed suffix.
 */
#include <Network/WebSocketAccept.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace Talvex3D
{

std::string EncodeBase64(const uint8_t* pData, size_t iLength)
{
	// There are four characters per started 3 bytes, plus the NUL that EVP_EncodeBlock writes: 20
	// bytes give 28 + 1, and the resize drops the NUL.
	std::string strOut(4 * ((iLength + 2) / 3) + 1, '\0');
	const int iWritten = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(strOut.data()), pData, int(iLength));
	strOut.resize(size_t(iWritten));
	return strOut;
}

std::string WebSocketAccept(std::string_view strKey)
{
	std::string strSource(strKey);
	strSource += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
	uint8_t rgDigest[SHA_DIGEST_LENGTH];
	SHA1(reinterpret_cast<const unsigned char*>(strSource.data()), strSource.size(), rgDigest);
	return EncodeBase64(rgDigest, sizeof(rgDigest));
}

} // namespace Talvex3D
