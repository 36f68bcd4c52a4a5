#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Error.h>
#include <Engine/FileSystem.h>
#include <Engine/OS.h>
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
// The stream, or null with a reason in GetError(): the one the file system gave, else szReason.
static Stream* WithReason(Stream* pStream, const char* szReason)
{
	if (pStream == nullptr && GetError()[0] == '\0')
		SetError("%s", szReason);
	return pStream;
}

Stream* CResource::OpenFile(const char* szName, bool bWrite)
{
	g_szError[0] = '\0';
	if (szName == nullptr)
		return nullptr;
	if (!LoadFileSystem())
		return WithReason(nullptr, "the resource's files cannot be read");
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	if (strstr(szName, "..") != nullptr)
		return WithReason(nullptr, "names with .. are refused");
	if (szName[0] == '/')
		return bWrite ? WithReason(nullptr, "names from the server's root are read-only")
		              : WithReason(pFileSystem->Open(szName, false), "no such file");
	if (!bWrite && m_pArchive != nullptr)
	{
		if (Stream* pMember = m_pArchive->Open(szName, false))
			return pMember;
	}
	if (!bWrite && m_Package.FindEntry(szName) >= 0)
		return WithReason(m_Package.OpenFile(szName), "the package entry cannot be loaded");
	if (m_strFolderPath.empty())
		return WithReason(nullptr, bWrite ? "an archive resource cannot be written" : "no such file in the archive");
	if (!ResolvesInsideFolder(szName))
		return WithReason(nullptr, "the name leads out of the resource's folder");
	return WithReason(pFileSystem->Open(JoinPath(m_strFolderPath, szName).c_str(), bWrite), "no such file");
}

// A symbolic link in a resource folder can point anywhere on the disk, and the folder's author
// chose where: the real path decides.
bool CResource::ResolvesInsideFolder(const char* szName) const
{
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	std::string strFolder;
	if (pFileSystem == nullptr || !pFileSystem->GetDiskDirectory(m_strFolderPath.c_str(), strFolder))
		return true;
	const std::string strRealFolder = OS::RealPath(strFolder);
	if (strRealFolder.empty())
		return false;
	std::string strPath = JoinPath(strFolder, szName);
	while (true)
	{
		std::string strReal = OS::RealPath(strPath);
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
	g_szError[0] = '\0';
	if (szName == nullptr)
		return nullptr;
	if (m_pArchive != nullptr || m_strFolderPath.empty())
		return WithReason(nullptr, "an archive resource cannot be written");
	if (szName[0] == '/' || strstr(szName, "..") != nullptr)
		return WithReason(nullptr, "names with .. and absolute names are refused");
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	if (pFileSystem == nullptr)
		return WithReason(nullptr, "the server has no files");
	if (!ResolvesInsideFolder(szName))
		return WithReason(nullptr, "the name leads out of the resource's folder");
	return WithReason(pFileSystem->Create(JoinPath(m_strFolderPath, szName).c_str()), "the file cannot be made");
}

} // namespace Talvex3D
