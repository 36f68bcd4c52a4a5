#include <Server/Game/GameData.h>

#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/TARArchive.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

bool MountGameData(CFileSystem* pFileSystem)
{
	if (pFileSystem == nullptr)
		return false;
	// Read-only window on the program's own bytes; the archive keeps its own reference to it.
	Strong<Stream> pStream = Strong<Stream>::Adopt(
	    new CMemoryStream(const_cast<unsigned char*>(g_rgGameDataArchive), g_uiGameDataArchiveSize, true, false));
	CTARArchive* pArchive = new CTARArchive(true);
	if (!pArchive->Read(pStream))
	{
		delete pArchive;
		return false;
	}
	pFileSystem->Mount(pArchive);
	return true;
}

} // namespace Talvex3D
