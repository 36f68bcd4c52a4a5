/*
 * Reads and writes a block-aligned archive. It holds a 16-byte header (magic, version, block size,
 * entry count), a table of fixed-size name records, then each file's bytes padded to whole blocks.
 * Read checks the header and every record against the stream length before keeping the stream.
 * Files are loaded into memory later, either by OpenFile or by a worker thread that loads entries
 * flagged through RequestFile. Each entry's lock keeps loading and opening of that entry apart.
 */
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Directory.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/StringManager.h>

#include <cstdio>
#include <cstring>

namespace Talvex3D
{

namespace
{
constexpr uint8_t MAGIC[4] = {'T', 'D', 'I', 'R'};
constexpr size_t HEADER_SIZE = 16;
// Each record is the name field, then the first block, block count and file size, 4 bytes each.
constexpr size_t RECORD_SIZE = Directory::NAME_SIZE + 12;

uint64_t TableBlocks(size_t uCount)
{
	// Rounds the header plus all records up to whole blocks: a table that fills one and a half
	// blocks takes two.
	return (HEADER_SIZE + uCount * RECORD_SIZE + Directory::BLOCK_SIZE - 1) / Directory::BLOCK_SIZE;
}
} // namespace

void Directory::Entry::SetName(const char* szName)
{
	_strlcpy(m_szName, szName, sizeof(m_szName));
}

int Directory::DirectoryThread::Main()
{
	// One pass in index order. Stop is checked between entries, and a request made for an entry
	// the loop has already passed is not loaded by this pass.
	for (size_t i = 0; i < m_pDirectory->GetEntryCount() && !m_Stop.IsSignalled(); i++)
	{
		if (m_pDirectory->GetEntry(i)->m_Request.IsSignalled())
			m_pDirectory->LoadFile(i);
	}
	return 0;
}

Directory::~Directory()
{
	// Stopping and joining under m_Lock keeps StartWorkerThread from replacing the thread
	// meanwhile.
	CLockable::CLock Lock(&m_Lock);
	if (m_pThread != nullptr)
	{
		m_pThread->m_Stop.Signal();
		m_pThread->Join();
		m_pThread.reset();
	}
}

bool Directory::Read(Stream* pStream)
{
	// The earlier table is dropped first, so a failed read leaves the directory empty rather than
	// half filled.
	m_Entries.clear();
	m_pStream = nullptr;
	if (pStream == nullptr)
		return false;
	const uint64_t ullLength = pStream->GetLength();
	if (!pStream->Seek(0, SEEK_SET))
		return false;
	CBinaryReader Reader(pStream);
	uint8_t Magic[4];
	uint32_t uiVersion, uiBlockSize, uiCount;
	// The whole table must fit in the stream before any record is read, which also bounds uiCount.
	if (!Reader.ReadUInt8(Magic, 4) || memcmp(Magic, MAGIC, 4) != 0 || !Reader.ReadUInt32(&uiVersion) ||
	    uiVersion != VERSION || !Reader.ReadUInt32(&uiBlockSize) || uiBlockSize != BLOCK_SIZE ||
	    !Reader.ReadUInt32(&uiCount) || TableBlocks(uiCount) * BLOCK_SIZE > ullLength)
		return false;

	std::vector<std::unique_ptr<Entry>> Entries;
	Entries.reserve(uiCount);
	for (uint32_t i = 0; i < uiCount; i++)
	{
		char szName[NAME_SIZE];
		auto pEntry = std::make_unique<Entry>();
		if (!Reader.Read(szName, sizeof(szName)) || !Reader.ReadUInt32(&pEntry->m_uiFirstBlock) ||
		    !Reader.ReadInt32(&pEntry->m_iBlockCount) || !Reader.ReadUInt32(&pEntry->m_uiFileSize))
			return false;
		// Every entry must name itself and lie wholly inside the stream.
		uint64_t ullBlocks = uint64_t(pEntry->m_iBlockCount);
		// With a block count of 3, the file size may be at most three blocks, and the first block
		// plus 3 may not pass the end of the stream.
		if (memchr(szName, '\0', sizeof(szName)) == nullptr || pEntry->m_iBlockCount < 0 ||
		    pEntry->m_uiFileSize > ullBlocks * BLOCK_SIZE ||
		    (uint64_t(pEntry->m_uiFirstBlock) + ullBlocks) * BLOCK_SIZE > ullLength)
			return false;
		pEntry->SetName(szName);
		Entries.push_back(std::move(pEntry));
	}
	m_Entries = std::move(Entries);
	m_pStream = pStream;
	return true;
}

bool Directory::Write(Stream* pStream, const tFile* pFiles, size_t uCount)
{
	if (pStream == nullptr || uCount > UINT32_MAX)
		return false;
	CBinaryWriter Writer(pStream);
	if (!Writer.WriteUInt8(MAGIC, 4) || !Writer.WriteUInt32(VERSION) || !Writer.WriteUInt32(BLOCK_SIZE) ||
	    !Writer.WriteUInt32(uint32_t(uCount)))
		return false;
	// File data starts at the first block after the table, and each file takes the next run of
	// blocks.
	uint64_t ullBlock = TableBlocks(uCount);
	for (size_t i = 0; i < uCount; i++)
	{
		char szName[NAME_SIZE] = {};
		size_t uNameLength = strlen(pFiles[i].m_szName);
		// Rounds up: size 0 takes no blocks, and one byte more than a block takes two.
		uint64_t ullBlocks = (uint64_t(pFiles[i].m_uiSize) + BLOCK_SIZE - 1) / BLOCK_SIZE;
		// The name must leave room for its NUL, and every first block number must fit in 32 bits.
		if (uNameLength >= NAME_SIZE || ullBlock + ullBlocks > UINT32_MAX)
			return false;
		memcpy(szName, pFiles[i].m_szName, uNameLength);
		if (!Writer.Write(szName, sizeof(szName)) || !Writer.WriteUInt32(uint32_t(ullBlock)) ||
		    !Writer.WriteInt32(int32_t(ullBlocks)) || !Writer.WriteUInt32(pFiles[i].m_uiSize))
			return false;
		ullBlock += ullBlocks;
	}

	// Each part is padded with zeros to whole blocks.
	static const uint8_t Zeros[BLOCK_SIZE] = {};
	uint64_t ullWritten = HEADER_SIZE + uCount * RECORD_SIZE;
	auto fnPad = [&]() {
		// Pads to the next block boundary; the outer % makes an already aligned position pad by
		// zero instead of a whole block.
		size_t uPadding = size_t((BLOCK_SIZE - ullWritten % BLOCK_SIZE) % BLOCK_SIZE);
		ullWritten += uPadding;
		return uPadding == 0 || Writer.Write(Zeros, uPadding);
	};
	if (!fnPad())
		return false;
	for (size_t i = 0; i < uCount; i++)
	{
		if (pFiles[i].m_uiSize != 0 && !Writer.Write(pFiles[i].m_pData, pFiles[i].m_uiSize))
			return false;
		ullWritten += pFiles[i].m_uiSize;
		if (!fnPad())
			return false;
	}
	return true;
}

int Directory::FindEntry(const char* szName) const
{
	for (size_t i = 0; i < m_Entries.size(); i++)
	{
		if (strcmp(m_Entries[i]->GetName(), szName) == 0)
			return int(i);
	}
	return -1;
}

bool Directory::LoadFile(size_t uIndex)
{
	Entry* pEntry = GetEntry(uIndex);
	if (pEntry == nullptr)
		return false;
	CLockable::CLock Lock(&pEntry->m_Lock);
	pEntry->m_Loading.Signal();
	// Whole blocks are read, not just m_uiFileSize bytes, so the buffer also holds the padding.
	size_t uSize = size_t(pEntry->m_iBlockCount) * BLOCK_SIZE;
	auto pWindow = Strong<Stream>::Adopt(
	    m_pStream != nullptr ? new CStreamRangeStream(m_pStream, size_t(pEntry->m_uiFirstBlock) * BLOCK_SIZE, uSize)
	                         : nullptr);
	auto pData = Strong<CMemoryStream>::Adopt(new CMemoryStream(uSize, true, false));
	// A short read leaves no partial file behind: the load fails.
	if (pWindow == nullptr || pData->GetLength() != uSize ||
	    (uSize != 0 && pWindow->Read(pData->GetData(), uSize) < pEntry->m_uiFileSize))
	{
		// Request stays set on failure, so a later worker pass or OpenFile can try again.
		pEntry->m_Loading.Reset();
		return false;
	}
	pEntry->m_pData = std::move(pData);
	pEntry->m_Loaded.Signal();
	pEntry->m_Loading.Reset();
	// Request is cleared only after a successful load.
	pEntry->m_Request.Reset();
	return true;
}

Stream* Directory::OpenFile(const char* szName)
{
	int iIndex = FindEntry(szName);
	if (iIndex < 0)
		return nullptr;
	Entry* pEntry = m_Entries[size_t(iIndex)].get();
	// An entry already loaded is not read again; otherwise it is loaded here, on the caller's
	// thread.
	if (!pEntry->m_Loaded.IsSignalled() && !LoadFile(size_t(iIndex)))
		return nullptr;
	CLockable::CLock Lock(&pEntry->m_Lock);
	// The new window shows only m_uiFileSize bytes of the block-sized buffer, which hides the
	// padding.
	return new CStreamRangeStream(pEntry->m_pData, 0, pEntry->m_uiFileSize);
}

void Directory::RequestFile(size_t uIndex)
{
	if (Entry* pEntry = GetEntry(uIndex))
		pEntry->m_Request.Signal();
}

bool Directory::StartWorkerThread()
{
	CLockable::CLock Lock(&m_Lock);
	// An earlier worker is joined before being replaced, so this blocks until it finishes its
	// pass.
	if (m_pThread != nullptr)
		m_pThread->Join();
	m_pThread = std::make_unique<DirectoryThread>(this);
	return m_pThread->Start();
}

} // namespace Talvex3D
