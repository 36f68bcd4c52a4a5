#pragma once

#include <Engine/FileMgr.h>
#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

// A ustar archive held in any stream, presented as a read-only file manager. Members are opened
// as windows on the archive stream; nothing is copied.
class CTARArchive : public CVirtualFileMgr
{
  public:
	class CEntry
	{
	  public:
		CEntry(bool bDirectory, int32_t iRecord, const char* szName, size_t uNameLength)
		    : m_bDirectory(bDirectory), m_iRecord(iRecord), m_strName(szName, uNameLength)
		{
		}
		virtual ~CEntry() = default;

		bool m_bDirectory;
		int32_t m_iRecord; // -1 for directories
		std::string m_strName;
	};

	class CDirectoryEntry : public CEntry
	{
	  public:
		CDirectoryEntry(const char* szName, size_t uNameLength, bool bCaseSensitive)
		    : CEntry(true, -1, szName, uNameLength), m_bCaseSensitive(bCaseSensitive)
		{
		}
		~CDirectoryEntry() override
		{
			Clear();
		}

		void Clear();
		// The child of that name (folded to lower case unless the directory is case-sensitive).
		CEntry* Find(const char* szName, size_t uNameLength) const;
		CEntry* Add(CEntry* pChild);
		unsigned int GetKey(const char* szName, size_t uNameLength) const;

		bool m_bCaseSensitive;
		// Keyed by the CRC-32 of the (folded) name; names are compared as well, so a key
		// collision never serves the wrong member.
		std::unordered_multimap<unsigned int, CEntry*> m_Children;
	};

	struct tRecord
	{
		std::string m_strName;
		char m_cType;
		uint64_t m_ullOffset; // of the data in the archive stream
		uint64_t m_ullSize;
		uint64_t m_ullModifiedTime;
	};

	explicit CTARArchive(bool bCaseSensitive = true);
	~CTARArchive() override;
	CTARArchive(const CTARArchive&) = delete;
	CTARArchive& operator=(const CTARArchive&) = delete;

	// Replaces the content with the archive in the stream (read from its current position).
	// False, keeping nothing, for a header with a bad checksum or a malformed size. A truncated
	// archive keeps the members that lie wholly inside the stream.
	bool Read(Stream* pStream);
	void Close();

	Stream* Open(const char* szPath, bool bWrite) override;
	Stream* Create(const char* szPath) override;
	bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
	bool Enumerate(const char* szPath, CFileMgr::EnumerateCallback pfnCallback, void* pUser) override;

	size_t GetRecordCount() const
	{
		return m_Records.size();
	}
	const tRecord& GetRecord(size_t uIndex) const
	{
		return m_Records[uIndex];
	}

  private:
	bool ReadHeaders();
	void AddToTree(size_t uRecord);
	const CEntry* Lookup(const char* szPath) const;

	Strong<Stream> m_pStream;
	std::vector<tRecord> m_Records;
	CDirectoryEntry m_Root;
};

} // namespace Talvex3D
