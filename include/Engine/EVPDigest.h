#pragma once

#include <cstddef>

struct evp_md_st;
struct evp_md_ctx_st;

namespace Talvex3D
{

// The accumulator interface over an OpenSSL message digest; CMD5Hash and CSHA256 add their final step.
class CEVPDigest
{
  public:
	CEVPDigest(const CEVPDigest&) = delete;
	CEVPDigest& operator=(const CEVPDigest&) = delete;

	void Init();
	void Clear()
	{
		Init();
	}

	void AddByte(unsigned char byte)
	{
		AddBytes(&byte, 1);
	}
	void AddBytes(const unsigned char* data, size_t length);
	void AddString(const char* text, bool bLowerCase);
	void AddString(const char* text, size_t length, bool bLowerCase);
	void AddUTF8String(const char* text, bool bLowerCase);
	void AddUTF8String(const char* text, size_t length, bool bLowerCase);

  protected:
	explicit CEVPDigest(const evp_md_st* pAlgorithm);
	~CEVPDigest();

	// Stores the digest and starts a new one.
	void FinalBytes(unsigned char* digest);

  private:
	const evp_md_st* m_pAlgorithm;
	evp_md_ctx_st* m_pContext;
};

} // namespace Talvex3D
