#pragma once

#include <Engine/MD5Hash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{

class CVirtualFileMgr;
class Stream;

// The game data files that every client must hold unchanged. The server takes the MD5 of its own
// copy of each at start-up, asks each admitted client for the digests of its files (packet 149)
// and compares the answer.
class CClientFileList
{
  public:
	struct tAnticheatFile
	{
		// The path as the client knows it; sent to the client and named when it differs.
		std::string m_strGamePath;
		// The server's copy, whose digest is taken.
		std::string m_strSourcePath;
		uint8_t m_Digest[CMD5Hash::DigestSize];
	};

	enum eCheckResult
	{
		CHECK_PASSED,
		CHECK_WRONG_COUNT,  // the count is missing or differs from the list
		CHECK_WRONG_DIGEST, // an entry's digest is missing or differs
	};

	// Digests the source file (read through the file system) and appends the entry; false, with a
	// warning, when the source path is blank or the file cannot be read.
	bool Add(CVirtualFileMgr* pFiles, const char* szGamePath, const char* szSourcePath);

	// Packet 149 to a client: u32 count, then every game path as a string.
	bool WriteRequest(Stream* pStream) const;
	// A client's answer: u32 count, then 16 bytes per entry in list order. On CHECK_WRONG_DIGEST
	// iFailed is the index of the first entry that does not match.
	eCheckResult Check(Stream* pStream, size_t& iFailed) const;

	const std::vector<tAnticheatFile>& GetFiles() const
	{
		return m_Files;
	}

  private:
	std::vector<tAnticheatFile> m_Files;
};

} // namespace Talvex3D
