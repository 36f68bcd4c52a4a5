#pragma once

#include <cstddef>
#include <string>

namespace Talvex3D
{

class Stream;

// Plain operations on the disk, and the path rules that every file manager shares.
class CFileMgr
{
  public:
	struct tDirectoryEntry
	{
		const char* m_szPath; // the directory being listed
		const char* m_szName;
		bool m_bFile; // a regular file
		bool m_bDirectory;
	};

	// Returns false to stop the walk.
	typedef bool (*EnumerateCallback)(const tDirectoryEntry& Entry, void* pUser);

	static bool Exists(const char* szPath, bool bFile, bool bDirectory);
	// Makes one directory (0755); an existing directory counts as success.
	static bool MakeDirectory(const char* szPath);
	// Makes every directory on the way, then creates or truncates the file.
	static Stream* Create(const char* szPath);
	// A directory that cannot be opened lists nothing and gives true.
	static bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUser);

	// Rewrites a path lexically (no link is followed): empty and "." components go, ".." takes
	// back the component before it. The result has no leading or trailing "/" and is empty for
	// the top. False when ".." would climb above the top, so nobody reaches outside a mount.
	static bool NormalisePath(const char* szPath, std::string& strOut);
};

// A file manager that can be mounted into the virtual file tree.
class CVirtualFileMgr
{
  public:
	virtual ~CVirtualFileMgr() = default;

	// New stream (the caller owns the reference) or null.
	virtual Stream* Open(const char* szPath, bool bWrite) = 0;
	// New stream over a new, empty file, or null.
	virtual Stream* Create(const char* szPath) = 0;
	virtual bool Exists(const char* szPath, bool bFile, bool bDirectory) = 0;
	virtual bool Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser) = 0;
};

} // namespace Talvex3D
