// Arbitrary bytes as an enum header: the parser must refuse bad text cleanly and never read past
// the end of what it was given.
#include <Engine/DefineHandlers.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	// A copy of exactly iSize bytes, so that any read past the end is caught by the sanitizer.
	std::vector<uint8_t> Bytes(pData, pData + iSize);
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size(), true, false));

	// Error lines go to standard output; keep the fuzzer's output readable.
	static FILE* s_pNull = freopen("/dev/null", "w", stdout);
	(void)s_pNull;

	CDefineHandlers Defines;
	Defines.Process(pStream, "Fuzz.h");
	for (const tDefine& Define : Defines.GetDefines())
	{
		if (Define.m_strName.empty() || Define.m_eKind != DEFINE_SIGNED)
			__builtin_trap();
	}
	return 0;
}
