/*
 * Maps paths given relative to one mounted directory onto real file paths, and forwards open,
 * create, existence and listing requests for them to CStandardStream and CFileMgr. Every request
 * goes through JoinPath first, so a path that CFileMgr::NormalisePath rejects fails before the
 * file system is touched.
 */
#include <Engine/MountedPath.h>
#include <Engine/StandardStream.h>

#include <cstring>

namespace Talvex3D
{

// A null directory is stored as empty, which JoinPath treats as the current directory.
CMountedPath::CMountedPath(const char* szDirectory) : m_strDirectory(szDirectory != nullptr ? szDirectory : "")
{
}

bool CMountedPath::JoinPath(const char* szPath, std::string& strOut) const
{
	std::string strRelative;
	if (!CFileMgr::NormalisePath(szPath, strRelative))
		return false;
	if (m_strDirectory.empty())
	{
		// With no directory the normalised path is used as it stands, and an empty one becomes "."
		// so callers never receive an empty path.
		strOut = strRelative.empty() ? std::string(".") : strRelative;
		return true;
	}
	strOut = m_strDirectory;
	// A separator is added only when the directory lacks one: "data" with "a.txt" gives
	// "data/a.txt", and "data/" gives the same without doubling it.
	if (strOut.back() != '/' && strOut.back() != '\\')
		strOut += '/';
	strOut += strRelative;
	return true;
}

Stream* CMountedPath::Open(const char* szPath, bool bWrite)
{
	std::string strPath;
	if (!JoinPath(szPath, strPath))
		return nullptr;
	// "r+b" so that opening for writing never creates a file.
	return CStandardStream::Open(strPath.c_str(), bWrite ? "r+b" : "rb");
}

Stream* CMountedPath::Create(const char* szPath)
{
	// A trailing "/" names a directory; normalising would turn it into a file name.
	size_t uLength = strlen(szPath);
	std::string strPath;
	if ((uLength != 0 && szPath[uLength - 1] == '/') || !JoinPath(szPath, strPath))
		return nullptr;
	return CFileMgr::Create(strPath.c_str());
}

bool CMountedPath::Exists(const char* szPath, bool bFile, bool bDirectory)
{
	std::string strPath;
	if (!JoinPath(szPath, strPath))
		return false;
	return CFileMgr::Exists(strPath.c_str(), bFile, bDirectory);
}

bool CMountedPath::Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser)
{
	std::string strPath;
	if (!JoinPath(szPath, strPath))
		return false;
	return CFileMgr::Enumerate(strPath.c_str(), pfnCallback, pUser);
}

} // namespace Talvex3D
