#pragma once

#include <Engine/FileMgr.h>

#include <string>

namespace Talvex3D
{

// A directory on disk mounted into the virtual file tree. Virtual paths are normalised before
// they are joined to the directory, so no path reaches a file outside it.
class CMountedPath : public CVirtualFileMgr
{
  public:
	// An empty directory stands for the working directory.
	explicit CMountedPath(const char* szDirectory);

	Stream* Open(const char* szPath, bool bWrite) override;
	Stream* Create(const char* szPath) override;
	bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
	bool Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser) override;

	const std::string& GetDirectory() const
	{
		return m_strDirectory;
	}
	// The disk path behind a virtual path; false for a path that climbs out of the directory.
	bool JoinPath(const char* szPath, std::string& strOut) const;

  private:
	std::string m_strDirectory;
};

} // namespace Talvex3D
