/*
 * Wraps an OpenSSL message digest behind the same byte and text feeding calls as the CRC-32 hash.
 * The context is initialised at construction and again after each FinalBytes, so one object can
 * hash several messages in turn. Text goes through FeedText, which handles length and case
 * folding. If the context could not be allocated, feeding does nothing and FinalBytes yields
 * zeros.
 */
#include <Engine/EVPDigest.h>

#include "HashText.h"

#include <openssl/evp.h>

namespace Talvex3D
{

CEVPDigest::CEVPDigest(const EVP_MD* pAlgorithm) : m_pAlgorithm(pAlgorithm), m_pContext(EVP_MD_CTX_new())
{
	Init();
}

CEVPDigest::~CEVPDigest()
{
	EVP_MD_CTX_free(m_pContext);
}

void CEVPDigest::Init()
{
	if (m_pContext != nullptr)
		EVP_DigestInit_ex(m_pContext, m_pAlgorithm, nullptr);
}

void CEVPDigest::AddBytes(const unsigned char* data, size_t length)
{
	if (m_pContext != nullptr && data != nullptr && length != 0)
		EVP_DigestUpdate(m_pContext, data, length);
}

// Texts are UTF-8 throughout the server, so the UTF-8 form of a text is the text itself.
void CEVPDigest::AddString(const char* text, bool bLowerCase)
{
	AddUTF8String(text, SIZE_MAX, bLowerCase);
}

void CEVPDigest::AddString(const char* text, size_t length, bool bLowerCase)
{
	AddUTF8String(text, length, bLowerCase);
}

void CEVPDigest::AddUTF8String(const char* text, bool bLowerCase)
{
	AddUTF8String(text, SIZE_MAX, bLowerCase);
}

void CEVPDigest::AddUTF8String(const char* text, size_t length, bool bLowerCase)
{
	FeedText(text, length, bLowerCase, [this](const unsigned char* data, size_t count) { AddBytes(data, count); });
}

void CEVPDigest::FinalBytes(unsigned char* digest)
{
	// digest must hold at least this many bytes.
	const int size = EVP_MD_get_size(m_pAlgorithm);
	if (m_pContext == nullptr || EVP_DigestFinal_ex(m_pContext, digest, nullptr) != 1)
		memset(digest, 0, size > 0 ? static_cast<size_t>(size) : 0);
	// Re-initialised even after a failure, so the next message starts fresh.
	Init();
}

} // namespace Talvex3D
