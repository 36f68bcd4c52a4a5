#pragma once

#include <Engine/FileMgr.h>

#include <map>
#include <string>
#include <vector>

namespace Talvex3D
{

// The virtual file tree: root mounts tried in mount order, and named mounts that take the paths
// whose first component is their name. Owns every mounted manager.
class CFileSystem : public CVirtualFileMgr
{
  public:
	CFileSystem() = default;
	CFileSystem(const CFileSystem&) = delete;
	CFileSystem& operator=(const CFileSystem&) = delete;
	~CFileSystem() override;

	// Takes ownership of the manager. An empty (or null) name adds a root mount; any other name
	// a named mount; an exclusive named mount ends the lookup of its paths even when it has no
	// result.
	void Mount(CVirtualFileMgr* pManager, const char* szName = "", bool bExclusive = false);

	// The disk directory behind the tree's root (only the empty path is supported), with a
	// trailing "/"; false when no directory is mounted there.
	bool ResolvePath(const char* szPath, std::string& strOut);

	// The disk path of the directory behind a virtual path: the first mounted directory, in
	// routing order, that holds it. False when no mounted directory does (an archive, or nothing).
	bool GetDiskDirectory(const char* szPath, std::string& strOut);

	Stream* Open(const char* szPath, bool bWrite) override;
	Stream* Create(const char* szPath) override;
	bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
	// Names found in several managers are reported once, from the first that has them.
	bool Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser) override;

  private:
	struct tNamedMount
	{
		CVirtualFileMgr* m_pManager;
		bool m_bExclusive;
	};

	// Calls fnTry on every manager that the path routes to, in routing order, with the path that
	// manager sees, until fnTry returns true; fnTry is the caller's "got a result".
	template <typename F> void Route(const char* szPath, F&& fnTry);

	std::vector<CVirtualFileMgr*> m_Roots;
	std::multimap<unsigned int, tNamedMount> m_NamedMounts;
};

} // namespace Talvex3D
