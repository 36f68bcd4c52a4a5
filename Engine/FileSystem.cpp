/*
 * Routes virtual paths to the file managers it owns. A path's first segment picks the managers
 * mounted under that name, by its CRC32 hash; managers mounted without a name are the roots, tried
 * afterwards in mount order. Each operation goes through Route with a callback that reports
 * success, so the first manager that succeeds answers, and an exclusive named mount ends the
 * search at itself. Enumerate instead keeps going through every manager, merging the listings so
 * each name appears once.
 */
#include <Engine/CRC32Hash.h>
#include <Engine/FileSystem.h>
#include <Engine/MountedPath.h>

#include <cstring>
#include <string>
#include <unordered_set>

namespace Talvex3D
{

CFileSystem::~CFileSystem()
{
	// The file system owns every mounted manager and deletes them here.
	for (auto& [uKey, Mount] : m_NamedMounts)
		delete Mount.m_pManager;
	for (CVirtualFileMgr* pManager : m_Roots)
		delete pManager;
}

void CFileSystem::Mount(CVirtualFileMgr* pManager, const char* szName, bool bExclusive)
{
	// A null manager is ignored; any other is deleted by the destructor.
	if (pManager == nullptr)
		return;
	if (szName == nullptr || szName[0] == '\0')
		m_Roots.push_back(pManager);
	else
		m_NamedMounts.emplace(CRC32Hash::GetHash(szName, strlen(szName), false), tNamedMount{pManager, bExclusive});
}

template <typename F> void CFileSystem::Route(const char* szPath, F&& fnTry)
{
	const char* szRemaining = szPath[0] == '/' ? szPath + 1 : szPath;
	if (!m_NamedMounts.empty())
	{
		const char* pSlash = strchr(szRemaining, '/');
		size_t uLength = pSlash != nullptr ? size_t(pSlash - szRemaining) : strlen(szRemaining);
		unsigned int uKey = CRC32Hash::GetHash(szRemaining, uLength != 0 ? uLength : strlen(szRemaining), false);
		// szRest keeps the separator, so "/data/x.txt" reaches a manager mounted as "data" as
		// "/x.txt", and a root manager as "/data/x.txt".
		const char* szRest = szRemaining + uLength;
		auto [itBegin, itEnd] = m_NamedMounts.equal_range(uKey);
		for (auto it = itBegin; it != itEnd; ++it)
		{
			// A manager that succeeds ends the search; an exclusive one ends it even when it
			// fails, so the roots are never tried for that name.
			if (fnTry(it->second.m_pManager, szRest) || it->second.m_bExclusive)
				return;
		}
	}
	std::string strRootPath = "/";
	strRootPath += szRemaining;
	for (CVirtualFileMgr* pManager : m_Roots)
	{
		if (fnTry(pManager, strRootPath.c_str()))
			return;
	}
}

bool CFileSystem::GetDiskDirectory(const char* szPath, std::string& strOut)
{
	bool bFound = false;
	Route(szPath, [&](CVirtualFileMgr* pManager, const char* szRest) {
		auto pMounted = dynamic_cast<CMountedPath*>(pManager);
		// Only CMountedPath managers can give a disk directory, and the sub-path must be an
		// existing directory there.
		bFound = pMounted != nullptr && pMounted->Exists(szRest, false, true) && pMounted->JoinPath(szRest, strOut);
		return bFound;
	});
	return bFound;
}

bool CFileSystem::ResolvePath(const char* szPath, std::string& strOut)
{
	(void)szPath;
	auto it = m_NamedMounts.find(CRC32Hash::GetHash("", 0, false));
	if (it != m_NamedMounts.end())
	{
		if (auto pMounted = dynamic_cast<CMountedPath*>(it->second.m_pManager))
		{
			strOut = pMounted->GetDirectory();
			return true;
		}
	}
	for (CVirtualFileMgr* pManager : m_Roots)
	{
		auto pMounted = dynamic_cast<CMountedPath*>(pManager);
		if (pMounted != nullptr && pMounted->Exists("/", false, true))
		{
			// An empty directory is the working directory, not the disk's root.
			strOut = pMounted->GetDirectory().empty() ? std::string(".") : pMounted->GetDirectory();
			// The result always ends in '/' in this branch.
			if (strOut.back() != '/')
				strOut += '/';
			return true;
		}
	}
	return false;
}

Stream* CFileSystem::Open(const char* szPath, bool bWrite)
{
	Stream* pResult = nullptr;
	Route(szPath, [&](CVirtualFileMgr* pManager, const char* szSubPath) {
		pResult = pManager->Open(szSubPath, bWrite);
		return pResult != nullptr;
	});
	return pResult;
}

Stream* CFileSystem::Create(const char* szPath)
{
	Stream* pResult = nullptr;
	Route(szPath, [&](CVirtualFileMgr* pManager, const char* szSubPath) {
		pResult = pManager->Create(szSubPath);
		return pResult != nullptr;
	});
	return pResult;
}

bool CFileSystem::Exists(const char* szPath, bool bFile, bool bDirectory)
{
	bool bResult = false;
	Route(szPath, [&](CVirtualFileMgr* pManager, const char* szSubPath) {
		bResult = pManager->Exists(szSubPath, bFile, bDirectory);
		return bResult;
	});
	return bResult;
}

namespace
{
// Passes each name on once, from the first manager that lists it.
struct tEnumerateFilter
{
	CFileMgr::EnumerateCallback m_pfnCallback;
	void* m_pUser;
	std::unordered_set<std::string> m_Seen;
	bool m_bStopped = false;

	static bool Filter(const CFileMgr::tDirectoryEntry& Entry, void* pUser)
	{
		auto pFilter = static_cast<tEnumerateFilter*>(pUser);
		// Names already passed on are dropped, so an entry present in several managers is reported
		// only from the first that lists it.
		if (!pFilter->m_Seen.emplace(Entry.m_szName).second)
			return true;
		if (pFilter->m_pfnCallback(Entry, pFilter->m_pUser))
			return true;
		// Recording the stop makes the Route callback return true, so no further manager is tried
		// and Enumerate returns false.
		pFilter->m_bStopped = true;
		return false;
	}
};
} // namespace

bool CFileSystem::Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser)
{
	tEnumerateFilter Filter{pfnCallback, pUser, {}};
	bool bListed = false;
	Route(szPath, [&](CVirtualFileMgr* pManager, const char* szSubPath) {
		// A manager that cannot list the path does not end the search; bListed notes that at least
		// one could.
		if (pManager->Enumerate(szSubPath, tEnumerateFilter::Filter, &Filter))
			bListed = true;
		return Filter.m_bStopped;
	});
	// False when no manager listed the path or when the caller's callback stopped the walk.
	return bListed && !Filter.m_bStopped;
}

} // namespace Talvex3D
