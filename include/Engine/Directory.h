#pragma once

#include <Engine/Lockable.h>
#include <Engine/MemoryStream.h>
#include <Engine/Signalable.h>
#include <Engine/TalvexReference.h>
#include <Engine/Thread.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Talvex3D
{

// A package of named files stored in 4096-byte blocks of one stream. Files are loaded into
// memory on demand, or in the background by the worker thread for the entries requested.
//
// Package layout (little-endian): block 0 begins with the magic "TDIR", the version 1, the
// block size 4096 and the entry count (four 32-bit values); then one 128-byte record per entry:
// the name (116 bytes, NUL-terminated), the first block, the block count and the file size
// (32 bits each). The files' blocks follow the table's blocks.
class Directory
{
  public:
	static constexpr uint32_t VERSION = 1;
	static constexpr uint32_t BLOCK_SIZE = 4096;
	static constexpr size_t NAME_SIZE = 116; // 115 characters and the NUL

	class Entry
	{
	  public:
		Entry() = default;
		Entry(const Entry&) = delete;
		Entry& operator=(const Entry&) = delete;

		// Keeps at most 115 characters.
		void SetName(const char* szName);
		const char* GetName() const
		{
			return m_szName;
		}

		CLockable m_Lock;
		Signalable m_Request; // somebody wants the file loaded
		Signalable m_Loaded;  // the data is in memory
		Signalable m_Loading; // a load is under way
		// The loaded blocks. Streams handed out hold it too, so they outlive a reload or the
		// directory itself.
		Strong<CMemoryStream> m_pData;
		uint32_t m_uiFirstBlock = 0;
		int32_t m_iBlockCount = 0;
		uint32_t m_uiFileSize = 0;

	  private:
		char m_szName[NAME_SIZE] = {};
	};

	// Loads every requested entry, in one pass.
	class DirectoryThread : public Thread
	{
	  public:
		explicit DirectoryThread(Directory* pDirectory) : Thread("Directory"), m_pDirectory(pDirectory)
		{
		}

		Signalable m_Stop;

	  protected:
		int Main() override;

	  private:
		Directory* m_pDirectory;
	};

	struct tFile
	{
		const char* m_szName;
		const void* m_pData;
		uint32_t m_uiSize;
	};

	Directory() = default;
	Directory(const Directory&) = delete;
	Directory& operator=(const Directory&) = delete;
	// Stops and joins the worker first.
	~Directory();

	// Takes the package's entry table and keeps the stream for loading. False, keeping nothing,
	// for a table that is malformed or points outside the stream.
	bool Read(Stream* pStream);
	// Writes a package holding the files; false when a name is too long or a write fails.
	static bool Write(Stream* pStream, const tFile* pFiles, size_t uCount);

	size_t GetEntryCount() const
	{
		return m_Entries.size();
	}
	Entry* GetEntry(size_t uIndex)
	{
		return uIndex < m_Entries.size() ? m_Entries[uIndex].get() : nullptr;
	}
	// The first entry of exactly that name (letter case counts), or -1.
	int FindEntry(const char* szName) const;

	bool LoadFile(size_t uIndex);
	// The file's bytes as a new read-only stream, loading them first when needed; null when
	// there is no such entry or it cannot be loaded.
	Stream* OpenFile(const char* szName);

	// Marks an entry for the worker thread, which StartWorkerThread starts for one pass.
	void RequestFile(size_t uIndex);
	bool StartWorkerThread();

  private:
	CLockable m_Lock;
	std::unique_ptr<DirectoryThread> m_pThread;
	Strong<Stream> m_pStream;
	std::vector<std::unique_ptr<Entry>> m_Entries;
};

} // namespace Talvex3D
