/*
 * Works on the disk directly through POSIX calls: type checks with stat, making directories,
 * creating a file together with its missing parent directories, listing a directory through a
 * callback, and folding "." and ".." out of paths.
 */
#include <Engine/FileMgr.h>
#include <Engine/StandardStream.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace Talvex3D
{

bool CFileMgr::Exists(const char* szPath, bool bFile, bool bDirectory)
{
	struct stat Status;
	// stat follows symbolic links; anything that is neither a directory nor a regular file counts
	// as absent.
	if (stat(szPath, &Status) != 0)
		return false;
	if (S_ISDIR(Status.st_mode))
		return bDirectory;
	if (S_ISREG(Status.st_mode))
		return bFile;
	return false;
}

bool CFileMgr::MakeDirectory(const char* szPath)
{
	if (mkdir(szPath, 0755) == 0)
		return true;
	// An existing entry counts as success only when it is a directory.
	return errno == EEXIST && Exists(szPath, false, true);
}

Stream* CFileMgr::Create(const char* szPath)
{
	const char* pSlash = strrchr(szPath, '/');
	const char* pBackslash = strrchr(szPath, '\\');
	// Splits at the last '/' or '\\', whichever comes later.
	if (pBackslash != nullptr && (pSlash == nullptr || pBackslash > pSlash))
		pSlash = pBackslash;
	if (pSlash != nullptr)
	{
		std::string strDirectory = pSlash == szPath ? std::string("/") : std::string(szPath, pSlash - szPath);
		// Starting at 1 skips a leading '/'; each prefix is made in turn, so "a/b/c.txt" makes "a"
		// and then "a/b". Failures here are left for the open below to show.
		for (size_t i = 1; i < strDirectory.size(); i++)
		{
			if (strDirectory[i] == '/')
				MakeDirectory(strDirectory.substr(0, i).c_str());
		}
		MakeDirectory(strDirectory.c_str());
	}
	return CStandardStream::Open(szPath, "wb+");
}

bool CFileMgr::Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUser)
{
	DIR* pDirectory = opendir(szPath);
	// A directory that cannot be opened lists nothing and still counts as success.
	if (pDirectory == nullptr)
		return true;
	std::string strEntryPath;
	bool bResult = true;
	while (dirent* pEntry = readdir(pDirectory))
	{
		if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
			continue;
		strEntryPath.assign(szPath);
		if (!strEntryPath.empty() && strEntryPath.back() != '/')
			strEntryPath += '/';
		strEntryPath += pEntry->d_name;
		struct stat Status;
		// Entries that cannot be examined by stat are skipped.
		if (stat(strEntryPath.c_str(), &Status) != 0)
			continue;
		tDirectoryEntry Entry{szPath, pEntry->d_name, S_ISREG(Status.st_mode), S_ISDIR(Status.st_mode)};
		if (!pfnCallback(Entry, pUser))
		{
			bResult = false;
			break;
		}
	}
	closedir(pDirectory);
	return bResult;
}

// Drops empty and "." segments, and ".." removes the last kept one; a ".." with nothing to remove
// fails. A leading '/' is lost: "/a/./b/../c" gives "a/c".
bool CFileMgr::NormalisePath(const char* szPath, std::string& strOut)
{
	strOut.clear();
	const char* p = szPath;
	while (*p != '\0')
	{
		const char* pEnd = strchr(p, '/');
		size_t uLength = pEnd != nullptr ? size_t(pEnd - p) : strlen(p);
		if (uLength == 2 && p[0] == '.' && p[1] == '.')
		{
			if (strOut.empty())
				return false;
			size_t uSlash = strOut.rfind('/');
			strOut.resize(uSlash == std::string::npos ? 0 : uSlash);
		}
		else if (uLength != 0 && !(uLength == 1 && p[0] == '.'))
		{
			if (!strOut.empty())
				strOut += '/';
			strOut.append(p, uLength);
		}
		p += uLength;
		if (*p == '/')
			p++;
	}
	return true;
}

} // namespace Talvex3D
