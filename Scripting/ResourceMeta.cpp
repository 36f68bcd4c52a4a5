#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/BinaryWriter.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/ElementChunk.h>
#include <Engine/Error.h>
#include <Engine/FileSystem.h>
#include <Engine/SHA256.h>
#include <Engine/StringManager.h>
#include <Engine/TextReader.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace Talvex3D
{

namespace
{

// Client files are hashed and copied in blocks of this size.
constexpr size_t BLOCK_SIZE = 0x100000;
// A file whose stamp is younger than this when it is read is read again at the next load.
constexpr int64_t STAMP_SETTLE_NS = 1000000000;

template <typename F> void ForEachElement(CElementChunk* pRoot, const char* szName, F&& fnVisit)
{
	for (CElementChunk* pElement = pRoot->FindElement(szName, 0); pElement != nullptr;
	     pElement = pRoot->FindElement(szName, pElement->GetIndex() + 1))
	{
		if (!fnVisit(pElement))
			return;
	}
}

// The list that a "type" attribute names, or null for another type.
std::vector<CScript>* ChooseList(const char* szType, std::vector<CScript>& Server, std::vector<CScript>& Client)
{
	if (strcasecmp(szType, "server") == 0)
		return &Server;
	if (strcasecmp(szType, "client") == 0)
		return &Client;
	return nullptr;
}

CScript::eKind KindOfLanguage(const char* szLanguage)
{
	if (strcasecmp(szLanguage, "lua") == 0)
		return CScript::KIND_LUA;
	if (strcasecmp(szLanguage, "squirrel") == 0)
		return CScript::KIND_SQUIRREL;
	if (strcasecmp(szLanguage, "javascript") == 0)
		return CScript::KIND_JAVASCRIPT;
	return CScript::KIND_UNKNOWN;
}

} // namespace

CScript::CScript(CScript&& other) noexcept
    : m_eKind(other.m_eKind), m_strPath(std::move(other.m_strPath)), m_uiSize(other.m_uiSize),
      m_pSource(std::exchange(other.m_pSource, nullptr))
{
}

CScript& CScript::operator=(CScript&& other) noexcept
{
	if (this != &other)
	{
		std::free(m_pSource);
		m_eKind = other.m_eKind;
		m_strPath = std::move(other.m_strPath);
		m_uiSize = other.m_uiSize;
		m_pSource = std::exchange(other.m_pSource, nullptr);
	}
	return *this;
}

bool CScript::ReadSource(Stream* pStream)
{
	m_uiSize = pStream->GetLength();
	std::free(m_pSource);
	m_pSource = nullptr;
	if (m_uiSize > CTextReader::MaxSize)
	{
		m_uiSize = 0;
		return false;
	}
	// One spare byte, so that an empty script still has a buffer.
	m_pSource = static_cast<uint8_t*>(std::malloc(m_uiSize + 1));
	if (m_pSource == nullptr)
		return false;
	size_t iRead = 0;
	while (iRead < m_uiSize)
	{
		const size_t iCount = pStream->Read(m_pSource + iRead, m_uiSize - iRead);
		if (iCount == 0)
			return false;
		iRead += iCount;
	}
	return true;
}

bool CResource::LoadFailed(const char* szFormat, ...)
{
	char szText[ERROR_TEXT_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	vsnprintf(szText, sizeof(szText), szFormat, Arguments);
	va_end(Arguments);
	Context::LogError("%s", szText);
	m_strLoadError = szText;
	return false;
}

void CResource::ClearScripts()
{
	m_ServerScripts.clear();
	m_ClientScripts.clear();
}

bool CResource::LoadMeta(bool bServerSide)
{
	m_strLoadError.clear();
	Strong<Stream> pMetaStream = Strong<Stream>::Adopt(OpenFile("meta.xml", false));
	if (pMetaStream == nullptr)
	{
		LoadFailed("unable to load meta.xml in resource %s!", GetName());
		return false;
	}
	std::unique_ptr<CElementChunk> pRoot(CElementChunk::Load(pMetaStream));
	if (pRoot == nullptr)
		return LoadFailed("unable to parse meta.xml in resource %s: %s", GetName(), GetError());

	m_Dependencies.clear();
	ForEachElement(pRoot.get(), "dependency", [&](CElementChunk* pElement) {
		const char* szSource = pElement->Attribute("src");
		CResource* pDependency = m_pManager->FindResourceByName(szSource);
		if (pDependency == nullptr)
			Context::LogWarn("Unable to find dependency %s for resource %s!", szSource != nullptr ? szSource : "",
			                 GetName());
		else
			m_Dependencies.emplace_back(pDependency);
		return true;
	});

	ClearScripts();
	const std::vector<tClientFile> Previous = std::move(m_ClientFiles);
	m_ClientFiles.clear();
	if (!LoadScriptElements(pRoot.get(), true) || !LoadScriptElements(pRoot.get(), false) ||
	    !LoadClientFiles(pRoot.get(), bServerSide, Previous))
		return false;
	if (bServerSide)
		CopyClientFiles();
	return true;
}

// The "map" elements (kind 4), or the "script" elements with their language.
bool CResource::LoadScriptElements(CElementChunk* pRoot, bool bMaps)
{
	const char* szElement = bMaps ? "map" : "script";
	bool bLoaded = true;
	ForEachElement(pRoot, szElement, [&](CElementChunk* pElement) {
		const char* szSource = pElement->Attribute("src");
		const char* szType = pElement->Attribute("type");
		const char* szLanguage = bMaps ? nullptr : pElement->Attribute("language");
		if (szSource == nullptr)
			LoadFailed("src attribute missing on %s element in resource %s!", szElement, GetName());
		else if (szType == nullptr)
			LoadFailed("type attribute missing on %s element in resource %s!", szElement, GetName());
		else if (!bMaps && szLanguage == nullptr)
			LoadFailed("language attribute missing on script element in resource %s!", GetName());
		else
		{
			std::vector<CScript>* pList = ChooseList(szType, m_ServerScripts, m_ClientScripts);
			if (pList == nullptr)
			{
				LoadFailed("invalid type in resource %s!", GetName());
				return bLoaded = false;
			}
			Strong<Stream> pStream = Strong<Stream>::Adopt(OpenFile(szSource, false));
			if (pStream == nullptr)
			{
				LoadFailed("unable to load %s %s in resource %s!", szElement, szSource, GetName());
				return bLoaded = false;
			}
			CScript& Script = pList->emplace_back(bMaps ? CScript::KIND_MAP : KindOfLanguage(szLanguage),
			                                      JoinPath(m_strFolderPath, szSource));
			if (!Script.ReadSource(pStream))
			{
				LoadFailed("unable to read script %s in resource %s!", szSource, GetName());
				return bLoaded = false;
			}
			return true;
		}
		return bLoaded = false;
	});
	return bLoaded;
}

bool CResource::GetDiskStamp(const char* szName, tDiskStamp& Stamp) const
{
	// OpenFile looks in the archive and the package before the folder.
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	std::string strFolder;
	if (m_pArchive != nullptr || m_Package.FindEntry(szName) >= 0 || szName[0] == '/' || m_strFolderPath.empty() ||
	    pFileSystem == nullptr || !pFileSystem->GetDiskDirectory(m_strFolderPath.c_str(), strFolder))
		return false;
	struct stat Status;
	if (stat(JoinPath(strFolder, szName).c_str(), &Status) != 0)
		return false;
	Stamp.m_ullDevice = Status.st_dev;
	Stamp.m_ullInode = Status.st_ino;
	Stamp.m_ullSize = uint64_t(Status.st_size);
	Stamp.m_llModified = int64_t(Status.st_mtim.tv_sec) * 1000000000 + Status.st_mtim.tv_nsec;
	Stamp.m_llChanged = int64_t(Status.st_ctim.tv_sec) * 1000000000 + Status.st_ctim.tv_nsec;
	return true;
}

bool CResource::LoadClientFiles(CElementChunk* pRoot, bool bServerSide, const std::vector<tClientFile>& Previous)
{
	static std::unique_ptr<uint8_t[]> s_pHashBuffer;
	bool bLoaded = true;
	ForEachElement(pRoot, "file", [&](CElementChunk* pElement) {
		pElement->Attribute("url"); // read for compatibility; it has no effect
		const char* szSource = pElement->Attribute("src");
		const char* szType = pElement->Attribute("type");
		if (szSource == nullptr || szType == nullptr)
		{
			LoadFailed("src or type attribute missing on file element in resource %s!", GetName());
			return bLoaded = false;
		}
		Strong<Stream> pStream = Strong<Stream>::Adopt(OpenFile(szSource, false));
		if (pStream == nullptr)
		{
			LoadFailed("unable to load file %s in resource %s!", szSource, GetName());
			return bLoaded = false;
		}
		if (strcasecmp(szType, "client") != 0)
		{
			LoadFailed("invalid type in resource %s!", GetName());
			return bLoaded = false;
		}

		tClientFile& File = m_ClientFiles.emplace_back();
		_strlcpy(File.m_szName, szSource, sizeof(File.m_szName));
		// Letter-case variants of one name share one hash, hence one file in the htdocs cache.
		CSHA256 Hash;
		Hash.AddUTF8String(File.m_szName, true);
		CSHA256::Value Digest;
		Hash.Final(Digest);
		CSHA256::ToString(Digest, File.m_szHash, sizeof(File.m_szHash));
		File.m_uiSize = 0;
		File.m_uiCRC = 0;
		if (!bServerSide)
			return true;
		// A large file takes seconds to read, and the frame waits for it: an unchanged one keeps
		// its measure (and its copy).
		if (GetDiskStamp(szSource, File.m_Stamp))
		{
			for (const tClientFile& Before : Previous)
			{
				if (Before.m_Stamp.m_ullInode != 0 && Before.m_Stamp == File.m_Stamp &&
				    strcmp(Before.m_szName, File.m_szName) == 0)
				{
					File.m_uiSize = Before.m_uiSize;
					File.m_uiCRC = Before.m_uiCRC;
					File.m_bUnchanged = true;
					return true;
				}
			}
		}
		if (s_pHashBuffer == nullptr)
			s_pHashBuffer = std::make_unique<uint8_t[]>(BLOCK_SIZE);
		File.m_uiSize = pStream->GetLength();
		CRC32Hash CRC;
		size_t iCount;
		while ((iCount = pStream->Read(s_pHashBuffer.get(), BLOCK_SIZE)) > 0)
			CRC.AddBytes(s_pHashBuffer.get(), iCount);
		File.m_uiCRC = CRC.GetHash();
		// File times are coarse: a file changed just before it was read may change again within
		// the same tick, keeping its stamp, so it is read again next time.
		timespec Now;
		clock_gettime(CLOCK_REALTIME, &Now);
		if (File.m_Stamp.m_llChanged > int64_t(Now.tv_sec) * 1000000000 + Now.tv_nsec - STAMP_SETTLE_NS)
			File.m_Stamp = {};
		return true;
	});
	return bLoaded;
}

// Clients fetch the files from the htdocs tree under their name's hash. A file that cannot be
// created or read is left out: the file server then simply lacks it. The file server runs on
// threads of its own, so a file is written under a temporary name (which it never serves) and
// renamed into place when complete: a download during a restart gets the old or the new file.
void CResource::CopyClientFiles()
{
	static std::unique_ptr<uint8_t[]> s_pCopyBuffer;
	CFileSystem* pFileSystem = m_pManager->GetFileSystem();
	if (pFileSystem == nullptr)
		return;
	std::string strDiskRoot;
	const bool bOnDisk = pFileSystem->ResolvePath("", strDiskRoot);
	for (const tClientFile& File : m_ClientFiles)
	{
		const std::string strTarget = std::string("/htdocs/resources/") + m_strName + "/" + File.m_szHash;
		struct stat Copied;
		if (File.m_bUnchanged && bOnDisk && stat((strDiskRoot + strTarget.substr(1)).c_str(), &Copied) == 0 &&
		    uint64_t(Copied.st_size) == File.m_uiSize)
			continue;
		const std::string strWritten = bOnDisk ? strTarget + ".part" : strTarget;
		Strong<Stream> pTarget = Strong<Stream>::Adopt(pFileSystem->Create(strWritten.c_str()));
		if (pTarget == nullptr)
			continue;
		Strong<Stream> pSource = Strong<Stream>::Adopt(OpenFile(File.m_szName, false));
		bool bComplete = pSource != nullptr;
		if (s_pCopyBuffer == nullptr)
			s_pCopyBuffer = std::make_unique<uint8_t[]>(BLOCK_SIZE);
		size_t iCount;
		while (bComplete && (iCount = pSource->Read(s_pCopyBuffer.get(), BLOCK_SIZE)) > 0)
			bComplete = pTarget->Write(s_pCopyBuffer.get(), iCount) == iCount;
		pTarget = nullptr;
		if (!bOnDisk)
			continue;
		const std::string strPart = strDiskRoot + strWritten.substr(1);
		if (!bComplete || rename(strPart.c_str(), (strDiskRoot + strTarget.substr(1)).c_str()) != 0)
			remove(strPart.c_str());
	}
}

bool CResource::WriteClientInfo(Stream* pStream) const
{
	CBinaryWriter Writer(pStream);
	bool bWritten = Writer.WriteString(m_strName.c_str(), m_strName.size()) &&
	                Writer.WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size()));
	for (const CScript& Script : m_ClientScripts)
	{
		bWritten = bWritten && Writer.WriteUInt8(static_cast<uint8_t>(Script.m_eKind)) &&
		           Writer.WriteString(Script.m_strPath.c_str(), Script.m_strPath.size()) &&
		           Writer.WriteUInt32(static_cast<uint32_t>(Script.m_uiSize)) &&
		           Writer.Write(Script.m_pSource, static_cast<uint32_t>(Script.m_uiSize));
	}
	bWritten = bWritten && Writer.WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size()));
	for (const tClientFile& File : m_ClientFiles)
	{
		bWritten = bWritten && Writer.WriteString(File.m_szName) && Writer.WriteString(File.m_szHash) &&
		           Writer.WriteUInt32(static_cast<uint32_t>(File.m_uiSize)) && Writer.WriteUInt32(File.m_uiCRC);
	}
	return bWritten;
}

} // namespace Talvex3D
