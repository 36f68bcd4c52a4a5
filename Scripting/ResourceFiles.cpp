#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/FileSystem.h>
#include <Engine/TARArchive.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace Talvex3D
{

std::string CResource::JoinPath(const std::string& strFolder, const char* szName)
{
	if (strFolder.empty())
		return szName;
	std::string strPath = strFolder;
	if (strPath.back() != '/' && strPath.back() != '\\')
		strPath += '/';
	return strPath + szName;
}

void CResource::ReleaseArchive()
{
	delete m_pArchive;
	m_pArchive = nullptr;
}

bool CResource::LoadFileSystem()
{
	if (m_pArchive != nullptr || !m_strFolderPath.empty())
		return true;
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	if (m_strArchivePath.empty() || pFileSystem == nullptr)
		return false;
	Strong<Stream> pStream = Strong<Stream>::Adopt(pFileSystem->Open(m_strArchivePath.c_str(), false));
	if (pStream == nullptr)
		return false;
	auto* pArchive = new CTARArchive();
	if (!pArchive->Read(pStream))
	{
		delete pArchive;
		return false;
	}
	m_pArchive = pArchive;
	return true;
}

// An archive resource has no folder: its relative names never fall through to the server's own
// files, so a package can neither write nor read beside itself by a relative name.
Stream* CResource::OpenFile(const char* szName, bool bWrite)
{
	if (szName == nullptr || !LoadFileSystem())
		return nullptr;
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	const bool bClimbs = strstr(szName, "..") != nullptr;
	if (szName[0] == '/')
		return bWrite || bClimbs ? nullptr : pFileSystem->Open(szName, false);
	if (bClimbs)
		return nullptr;
	if (!bWrite && m_pArchive != nullptr)
	{
		if (Stream* pMember = m_pArchive->Open(szName, false))
			return pMember;
	}
	if (!bWrite && m_Package.FindEntry(szName) >= 0)
		return m_Package.OpenFile(szName); // null when the entry cannot be loaded
	if (m_strFolderPath.empty() || !ResolvesInsideFolder(szName))
		return nullptr;
	return pFileSystem->Open(JoinPath(m_strFolderPath, szName).c_str(), bWrite);
}

// The real path of an existing path; empty when it cannot be resolved.
static std::string RealPath(const std::string& strPath)
{
	char* szReal = realpath(strPath.c_str(), nullptr);
	if (szReal == nullptr)
		return {};
	std::string strReal = szReal;
	std::free(szReal);
	return strReal;
}

// A symbolic link in a resource folder can point anywhere on the disk, and the folder's author
// chose where: the real path decides.
bool CResource::ResolvesInsideFolder(const char* szName) const
{
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	std::string strFolder;
	if (pFileSystem == nullptr || !pFileSystem->GetDiskDirectory(m_strFolderPath.c_str(), strFolder))
		return true;
	const std::string strRealFolder = RealPath(strFolder);
	if (strRealFolder.empty())
		return false;
	std::string strPath = JoinPath(strFolder, szName);
	while (true)
	{
		std::string strReal = RealPath(strPath);
		if (!strReal.empty())
			return strReal == strRealFolder || strReal.starts_with(strRealFolder + "/");
		struct stat Status;
		// Missing: its parent decides, unless it is a link to something missing, which creating
		// the file would make outside.
		if (errno != ENOENT || lstat(strPath.c_str(), &Status) == 0)
			return false;
		size_t iSlash = strPath.find_last_of('/');
		if (iSlash == std::string::npos || iSlash == 0)
			return false;
		strPath.resize(iSlash);
	}
}

Stream* CResource::CreateFile(const char* szName)
{
	if (szName == nullptr || m_pArchive != nullptr || m_strFolderPath.empty() || szName[0] == '/' ||
	    strstr(szName, "..") != nullptr)
		return nullptr;
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	if (pFileSystem == nullptr || !ResolvesInsideFolder(szName))
		return nullptr;
	return pFileSystem->Create(JoinPath(m_strFolderPath, szName).c_str());
}

} // namespace Talvex3D
