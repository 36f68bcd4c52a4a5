// Values read from hostile bytes: the first byte is the tag, the rest the payload, as values
// arrive in network events and element data. Whatever reads must write back to exactly the size
// it reports, and read again.

#include <Engine/Argument.h>
#include <Engine/Error.h>
#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Talvex3D;

namespace
{

CArgument* ReadValue(const uint8_t* pData, size_t iSize)
{
	if (iSize == 0)
		return nullptr;
	CArgument* pValue = CArgument::CreateForRead(pData[0]);
	if (pValue == nullptr)
		return nullptr;
	auto* pStream = new CMemoryStream(const_cast<uint8_t*>(pData + 1), iSize - 1, true, false);
	if (!pValue->Read(pStream))
	{
		pValue->Release();
		pValue = nullptr;
	}
	pStream->Release();
	return pValue;
}

} // namespace

// Under libFuzzer: the warnings of refused values would flood the console.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	std::freopen("/dev/null", "w", stdout);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	g_bAsserts = false;
	CArgument* pValue = ReadValue(pData, iSize);
	if (pValue == nullptr)
		return 0;

	size_t iReported = 0;
	bool bSized = pValue->GetSize(iReported);
	auto* pStream = new CUnlimitedStream();
	uint8_t iType = pValue->GetType();
	pStream->Write(&iType, 1);
	if (!pValue->Write(pStream) || !bSized || pStream->GetLength() != iReported + 1)
		std::abort();

	CArgument* pAgain = ReadValue(pStream->GetBuffer(), pStream->GetLength());
	if (pAgain == nullptr)
		std::abort();
	CArgument* pClone = pAgain->Clone();
	size_t iCloneSize = 0;
	if (pClone == nullptr || !pClone->GetSize(iCloneSize) || iCloneSize != iReported)
		std::abort();

	pClone->Release();
	pAgain->Release();
	pStream->Release();
	pValue->Release();
	return 0;
}
