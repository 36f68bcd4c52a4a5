#pragma once

#include <Engine/Argument.h>
#include <Engine/Assert.h>
#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D::Test
{

using Bytes = std::vector<uint8_t>;

// The tag byte and the payload, as every top-level writer puts a value on the wire.
inline bool Serialise(const CArgument* pValue, Bytes& out)
{
	CUnlimitedStream* pStream = new CUnlimitedStream();
	uint8_t iType = pValue->GetType();
	bool bResult = pStream->Write(&iType, 1) == 1 && pValue->Write(pStream);
	out.assign(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength());
	pStream->Release();
	return bResult;
}

inline Bytes Serialise(const CArgument* pValue)
{
	Bytes out;
	Serialise(pValue, out);
	return out;
}

// Reads a tag byte and the value behind it; null when the read fails. pConsumed receives the
// number of bytes read.
inline CArgument* Deserialise(const Bytes& bytes, size_t* pConsumed = nullptr)
{
	Bytes copy = bytes;
	CMemoryStream* pStream = new CMemoryStream(copy.data(), copy.size(), true, false);
	CArgument* pValue = nullptr;
	uint8_t iType;
	if (pStream->Read(&iType, 1) == 1)
	{
		pValue = CArgument::CreateForRead(iType);
		if (pValue != nullptr && !pValue->Read(pStream))
		{
			pValue->Release();
			pValue = nullptr;
		}
	}
	if (pConsumed != nullptr)
		*pConsumed = pStream->Tell();
	pStream->Release();
	return pValue;
}

// Records the expressions of the assertions raised while it lives.
class CAssertCapture
{
  public:
	CAssertCapture()
	{
		Expressions().clear();
		m_pfnPrevious = SetAssertReporter(
		    [](const char* szExpression, const char*, const char*, int) { Expressions().push_back(szExpression); });
	}
	~CAssertCapture()
	{
		SetAssertReporter(m_pfnPrevious);
	}
	CAssertCapture(const CAssertCapture&) = delete;
	CAssertCapture& operator=(const CAssertCapture&) = delete;

	static std::vector<std::string>& Expressions()
	{
		static std::vector<std::string> s_Expressions;
		return s_Expressions;
	}

  private:
	AssertReporter m_pfnPrevious;
};

// The console colour of warnings, which is how a line's level shows on the console.
constexpr const char* WarnColour = "\x1B[33;1m";

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
	Bytes out;
	for (const Bytes& part : parts)
		out.insert(out.end(), part.begin(), part.end());
	return out;
}

} // namespace Talvex3D::Test
