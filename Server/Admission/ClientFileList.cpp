/*
 * Builds the list of files that clients must hold unchanged, one file at a time. Add reads the
 * server's copy through the virtual file system and stores its MD5 digest with the client-side
 * path. WriteRequest writes the paths in list order, and Check reads a client's reply and compares
 * the digests by index in that same order. Entries are only ever appended, so the order a request
 * was written in is the order its answer is checked against.
 */
#include <Server/Admission/ClientFileList.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/FileMgr.h>
#include <Engine/Stream.h>

#include <cstring>

namespace Talvex3D
{

bool CClientFileList::Add(CVirtualFileMgr* pFiles, const char* szGamePath, const char* szSourcePath)
{
	Context::Log("Adding anticheat file %s. Game path: %s", szSourcePath, szGamePath);
	if (szSourcePath == nullptr || szSourcePath[0] == '\0')
	{
		Context::LogWarn("An anticheat file path is blank.");
		return false;
	}
	Stream* pStream = pFiles != nullptr ? pFiles->Open(szSourcePath, false) : nullptr;
	if (pStream == nullptr)
	{
		Context::LogWarn("Failed to read anticheat file %s.", szSourcePath);
		return false;
	}

	CMD5Hash hash;
	unsigned char buffer[1024];
	size_t iRead;
	// The file is hashed in 1024-byte chunks until Read returns 0, so a file of any size needs
	// only this buffer.
	while ((iRead = pStream->Read(buffer, sizeof(buffer))) != 0)
		hash.AddBytes(buffer, iRead);
	pStream->Release();

	tAnticheatFile file;
	file.m_strGamePath = szGamePath != nullptr ? szGamePath : "";
	file.m_strSourcePath = szSourcePath;
	hash.Final(file.m_Digest);
	m_Files.push_back(std::move(file));
	return true;
}

bool CClientFileList::WriteRequest(Stream* pStream) const
{
	CBinaryWriter writer(pStream);
	if (!writer.WriteUInt32(uint32_t(m_Files.size())))
		return false;
	for (const tAnticheatFile& file : m_Files)
	{
		if (!writer.WriteString(file.m_strGamePath.data(), file.m_strGamePath.size()))
			return false;
	}
	return true;
}

CClientFileList::eCheckResult CClientFileList::Check(Stream* pStream, size_t& iFailed) const
{
	CBinaryReader reader(pStream);
	uint32_t uiCount;
	// A reply whose count differs from the list fails before any digest is read, and iFailed is
	// left untouched.
	if (!reader.ReadUInt32(&uiCount) || uiCount != m_Files.size())
		return CHECK_WRONG_COUNT;
	for (size_t i = 0; i < m_Files.size(); ++i)
	{
		uint8_t digest[CMD5Hash::DigestSize];
		// A reply that ends early fails on the entry whose digest could not be read, and that
		// index is reported.
		if (!reader.Read(digest, sizeof(digest)) || memcmp(digest, m_Files[i].m_Digest, sizeof(digest)) != 0)
		{
			iFailed = i;
			return CHECK_WRONG_DIGEST;
		}
	}
	return CHECK_PASSED;
}

} // namespace Talvex3D
