#pragma once

#include <cstddef>

namespace Talvex3D
{

class CFileSystem;

// The game data built into the program: a ustar archive of the per-game enum headers (under
// "RovikInterface/") and the vehicle colour files (at its root), made at build time.
extern const unsigned char g_rgGameDataArchive[];
extern const size_t g_uiGameDataArchiveSize;

// Reads the built-in archive and adds it to the file system's root mounts, so that its members
// appear under "/". An archive that does not read is dropped silently; false then.
bool MountGameData(CFileSystem* pFileSystem);

} // namespace Talvex3D
