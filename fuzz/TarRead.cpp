// Reads arbitrary bytes as a TAR archive, then walks the whole tree it built: every folder is
// listed and every file read to its end. The archive stream sits over a copy of exactly the
// input, so a header or member reaching past the end shows up under the address sanitizer.
#include <Engine/MemoryStream.h>
#include <Engine/TARArchive.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Talvex3D;

namespace
{
struct tWalk
{
	CTARArchive* m_pArchive;
	std::string m_strPath;
};

bool Visit(const CFileMgr::tDirectoryEntry& Entry, void* pUser)
{
	auto pWalk = static_cast<tWalk*>(pUser);
	tWalk Child{pWalk->m_pArchive, pWalk->m_strPath + "/" + Entry.m_szName};
	if (Entry.m_bDirectory)
	{
		if (!pWalk->m_pArchive->Enumerate(Child.m_strPath.c_str(), Visit, &Child))
			std::abort();
		return true;
	}
	auto pStream = Strong<Stream>::Adopt(pWalk->m_pArchive->Open(Child.m_strPath.c_str(), false));
	if (pStream == nullptr || !pWalk->m_pArchive->Exists(Child.m_strPath.c_str(), true, false))
		std::abort();
	char Buffer[4096];
	size_t uTotal = 0;
	while (size_t uRead = pStream->Read(Buffer, sizeof(Buffer)))
		uTotal += uRead;
	if (uTotal != pStream->GetLength())
		std::abort();
	return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
	void* pCopy = std::malloc(uSize != 0 ? uSize : 1);
	if (uSize != 0)
		std::memcpy(pCopy, pData, uSize);
	{
		auto pStream = Strong<Stream>::Adopt(new CMemoryStream(pCopy, uSize, true, false));
		CTARArchive Archive(uSize % 2 == 0);
		if (Archive.Read(pStream))
		{
			for (size_t i = 0; i < Archive.GetRecordCount(); i++)
			{
				const CTARArchive::tRecord& Record = Archive.GetRecord(i);
				if (Record.m_ullOffset > uSize || Record.m_ullSize > uSize - Record.m_ullOffset)
					std::abort();
			}
			tWalk Root{&Archive, ""};
			if (!Archive.Enumerate("/", Visit, &Root))
				std::abort();
		}
		else if (Archive.GetRecordCount() != 0)
		{
			// A refused archive keeps nothing.
			std::abort();
		}
	}
	std::free(pCopy);
	return 0;
}
