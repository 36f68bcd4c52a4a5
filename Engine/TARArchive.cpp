#include <Engine/CRC32Hash.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/TARArchive.h>

#include <cstdio>
#include <cstring>

namespace Talvex3D
{

namespace
{
constexpr size_t BLOCK_SIZE = 512;

// ustar header layout.
constexpr size_t NAME_OFFSET = 0, NAME_SIZE = 100;
constexpr size_t SIZE_OFFSET = 124, SIZE_SIZE = 12;
constexpr size_t MTIME_OFFSET = 136, MTIME_SIZE = 12;
constexpr size_t CHKSUM_OFFSET = 148, CHKSUM_SIZE = 8;
constexpr size_t TYPEFLAG_OFFSET = 156;
constexpr size_t MAGIC_OFFSET = 257;
constexpr size_t PREFIX_OFFSET = 345, PREFIX_SIZE = 155;

// An octal number: optional leading spaces, octal digits, then only NUL and space bytes to the
// end of the field. An empty field is 0. False for anything else.
bool ParseOctal(const unsigned char* pField, size_t uSize, uint64_t& ullValue)
{
	size_t i = 0;
	while (i < uSize && pField[i] == ' ')
		i++;
	ullValue = 0;
	for (; i < uSize && pField[i] >= '0' && pField[i] <= '7'; i++)
		ullValue = (ullValue << 3) | uint64_t(pField[i] - '0');
	for (; i < uSize; i++)
	{
		if (pField[i] != '\0' && pField[i] != ' ')
			return false;
	}
	return true;
}

// Some writers sum the header as signed bytes; either sum is accepted.
bool IsChecksumValid(const unsigned char* pHeader)
{
	uint64_t ullStored;
	if (!ParseOctal(pHeader + CHKSUM_OFFSET, CHKSUM_SIZE, ullStored))
		return false;
	int64_t iUnsigned = 0, iSigned = 0;
	for (size_t i = 0; i < BLOCK_SIZE; i++)
	{
		bool bInChecksum = i >= CHKSUM_OFFSET && i < CHKSUM_OFFSET + CHKSUM_SIZE;
		unsigned char c = bInChecksum ? ' ' : pHeader[i];
		iUnsigned += c;
		iSigned += static_cast<signed char>(c);
	}
	return int64_t(ullStored) == iUnsigned || int64_t(ullStored) == iSigned;
}

bool IsZeroBlock(const unsigned char* pBlock)
{
	for (size_t i = 0; i < BLOCK_SIZE; i++)
	{
		if (pBlock[i] != 0)
			return false;
	}
	return true;
}

// The member's full name: the prefix (POSIX ustar only) joined to the name. Both fields may
// fill their whole width without a NUL.
std::string GetFullName(const unsigned char* pHeader)
{
	auto szName = reinterpret_cast<const char*>(pHeader + NAME_OFFSET);
	auto szPrefix = reinterpret_cast<const char*>(pHeader + PREFIX_OFFSET);
	std::string strName;
	// "ustar\0" is POSIX; the older "ustar " form keeps other fields where the prefix would be.
	if (memcmp(pHeader + MAGIC_OFFSET, "ustar", 6) == 0 && szPrefix[0] != '\0')
	{
		strName.assign(szPrefix, strnlen(szPrefix, PREFIX_SIZE));
		strName += '/';
	}
	strName.append(szName, strnlen(szName, NAME_SIZE));
	return strName;
}

// Letter case folded as the name keys fold it: ASCII only, whatever the locale.
bool EqualsIgnoringCase(const char* a, const char* b, size_t uLength)
{
	for (size_t i = 0; i < uLength; i++)
	{
		unsigned char ca = a[i], cb = b[i];
		if (ca >= 'A' && ca <= 'Z')
			ca += 'a' - 'A';
		if (cb >= 'A' && cb <= 'Z')
			cb += 'a' - 'A';
		if (ca != cb)
			return false;
	}
	return true;
}

// Steps through the components of a normalised path.
bool NextComponent(const std::string& strPath, size_t& uStart, size_t& uLength)
{
	if (uStart >= strPath.size())
		return false;
	size_t uSlash = strPath.find('/', uStart);
	uLength = (uSlash == std::string::npos ? strPath.size() : uSlash) - uStart;
	return true;
}
} // namespace

void CTARArchive::CDirectoryEntry::Clear()
{
	for (auto& [uKey, pChild] : m_Children)
		delete pChild;
	m_Children.clear();
}

unsigned int CTARArchive::CDirectoryEntry::GetKey(const char* szName, size_t uNameLength) const
{
	return CRC32Hash::GetHash(szName, uNameLength, !m_bCaseSensitive);
}

CTARArchive::CEntry* CTARArchive::CDirectoryEntry::Find(const char* szName, size_t uNameLength) const
{
	auto [itBegin, itEnd] = m_Children.equal_range(GetKey(szName, uNameLength));
	for (auto it = itBegin; it != itEnd; ++it)
	{
		const std::string& strChild = it->second->m_strName;
		if (strChild.size() != uNameLength)
			continue;
		bool bSame = m_bCaseSensitive ? memcmp(strChild.data(), szName, uNameLength) == 0
		                              : EqualsIgnoringCase(strChild.data(), szName, uNameLength);
		if (bSame)
			return it->second;
	}
	return nullptr;
}

CTARArchive::CEntry* CTARArchive::CDirectoryEntry::Add(CEntry* pChild)
{
	m_Children.emplace(GetKey(pChild->m_strName.data(), pChild->m_strName.size()), pChild);
	return pChild;
}

CTARArchive::CTARArchive(bool bCaseSensitive) : m_Root("", 0, bCaseSensitive)
{
}

CTARArchive::~CTARArchive()
{
	Close();
}

void CTARArchive::Close()
{
	m_Root.Clear();
	m_Records.clear();
	m_pStream = nullptr;
}

bool CTARArchive::Read(Stream* pStream)
{
	Close();
	m_pStream = pStream;
	if (pStream == nullptr || !ReadHeaders())
	{
		Close();
		return false;
	}
	for (size_t i = 0; i < m_Records.size(); i++)
	{
		if (m_Records[i].m_cType == '0')
			AddToTree(i);
	}
	return true;
}

bool CTARArchive::ReadHeaders()
{
	// Every position is checked against the length first, so no header or member reaches past
	// the end of the stream, whatever its sizes claim.
	const uint64_t ullLength = m_pStream->GetLength();
	uint64_t ullPosition = m_pStream->Tell();
	unsigned char Header[BLOCK_SIZE];
	while (ullPosition <= ullLength && ullLength - ullPosition >= BLOCK_SIZE)
	{
		if (!m_pStream->Seek(long(ullPosition), SEEK_SET) || m_pStream->Read(Header, BLOCK_SIZE) != BLOCK_SIZE)
			break;
		ullPosition += BLOCK_SIZE;
		if (IsZeroBlock(Header))
			break;

		uint64_t ullSize;
		if (!IsChecksumValid(Header) || !ParseOctal(Header + SIZE_OFFSET, SIZE_SIZE, ullSize))
			return false;
		// A member whose data runs past the end: the archive is cut short here.
		if (ullSize > ullLength - ullPosition)
			break;

		char cType = char(Header[TYPEFLAG_OFFSET]);
		if (cType == '\0')
			cType = '0';
		if (cType == '0' || cType == '5')
		{
			uint64_t ullModifiedTime;
			if (!ParseOctal(Header + MTIME_OFFSET, MTIME_SIZE, ullModifiedTime))
				ullModifiedTime = 0;
			m_Records.push_back(tRecord{GetFullName(Header), cType, ullPosition, ullSize, ullModifiedTime});
		}
		uint64_t ullPadding = (BLOCK_SIZE - ullSize % BLOCK_SIZE) % BLOCK_SIZE;
		ullPosition += ullSize + ullPadding;
	}
	return true;
}

void CTARArchive::AddToTree(size_t uRecord)
{
	const std::string& strFullName = m_Records[uRecord].m_strName;
	std::string strPath;
	// A name ending in "/" is an old-style directory; one that climbs out is never served.
	if (strFullName.empty() || strFullName.back() == '/' || !CFileMgr::NormalisePath(strFullName.c_str(), strPath) ||
	    strPath.empty())
		return;
	CDirectoryEntry* pDirectory = &m_Root;
	size_t uStart = 0, uLength = 0;
	while (NextComponent(strPath, uStart, uLength))
	{
		const char* szName = strPath.data() + uStart;
		CEntry* pChild = pDirectory->Find(szName, uLength);
		uStart += uLength + 1;
		if (uStart >= strPath.size())
		{
			// The first member of a name is the one served.
			if (pChild == nullptr)
				pDirectory->Add(new CEntry(false, int32_t(uRecord), szName, uLength));
			return;
		}
		if (pChild == nullptr)
			pChild = pDirectory->Add(new CDirectoryEntry(szName, uLength, pDirectory->m_bCaseSensitive));
		else if (!pChild->m_bDirectory)
			return;
		pDirectory = static_cast<CDirectoryEntry*>(pChild);
	}
}

const CTARArchive::CEntry* CTARArchive::Lookup(const char* szPath) const
{
	std::string strPath;
	if (!CFileMgr::NormalisePath(szPath, strPath))
		return nullptr;
	const CEntry* pEntry = &m_Root;
	size_t uStart = 0, uLength = 0;
	while (NextComponent(strPath, uStart, uLength))
	{
		if (!pEntry->m_bDirectory)
			return nullptr;
		pEntry = static_cast<const CDirectoryEntry*>(pEntry)->Find(strPath.data() + uStart, uLength);
		if (pEntry == nullptr)
			return nullptr;
		uStart += uLength + 1;
	}
	return pEntry;
}

Stream* CTARArchive::Open(const char* szPath, bool bWrite)
{
	if (bWrite)
		return nullptr;
	const CEntry* pEntry = Lookup(szPath);
	if (pEntry == nullptr || pEntry->m_bDirectory)
		return nullptr;
	const tRecord& Record = m_Records[pEntry->m_iRecord];
	return new CStreamRangeStream(m_pStream, size_t(Record.m_ullOffset), size_t(Record.m_ullSize));
}

Stream* CTARArchive::Create(const char*)
{
	return nullptr;
}

bool CTARArchive::Exists(const char* szPath, bool bFile, bool bDirectory)
{
	const CEntry* pEntry = Lookup(szPath);
	if (pEntry == nullptr)
		return false;
	return pEntry->m_bDirectory ? bDirectory : bFile;
}

bool CTARArchive::Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser)
{
	const CEntry* pEntry = Lookup(szPath);
	if (pEntry == nullptr || !pEntry->m_bDirectory)
		return false;
	for (const auto& [uKey, pChild] : static_cast<const CDirectoryEntry*>(pEntry)->m_Children)
	{
		CFileMgr::tDirectoryEntry Entry{szPath, pChild->m_strName.c_str(), !pChild->m_bDirectory, pChild->m_bDirectory};
		if (!pfnCallback(Entry, pUser))
			return false;
	}
	return true;
}

} // namespace Talvex3D
