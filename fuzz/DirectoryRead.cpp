// Reads arbitrary bytes as a block package and loads every entry it accepted. The package stream
// sits over a copy of exactly the input, so a table entry reaching past the end shows up under
// the address sanitizer.
#include <Engine/Directory.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
	void* pCopy = std::malloc(uSize != 0 ? uSize : 1);
	if (uSize != 0)
		std::memcpy(pCopy, pData, uSize);
	{
		auto pStream = Strong<Stream>::Adopt(new CMemoryStream(pCopy, uSize, true, false));
		Directory Package;
		if (!Package.Read(pStream) && Package.GetEntryCount() != 0)
			std::abort();
		for (size_t i = 0; i < Package.GetEntryCount(); i++)
		{
			auto pFile = Strong<Stream>::Adopt(Package.OpenFile(Package.GetEntry(i)->GetName()));
			if (pFile == nullptr)
				std::abort();
			char Buffer[4096];
			size_t uTotal = 0;
			while (size_t uRead = pFile->Read(Buffer, sizeof(Buffer)))
				uTotal += uRead;
			if (uTotal != pFile->GetLength())
				std::abort();
		}
	}
	std::free(pCopy);
	return 0;
}
