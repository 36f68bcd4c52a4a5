// Memory of the engine that the general allocator serves badly: the many small strings a script
// makes, and blocks of megabytes (large tables and arrays), where first touching a page dominates.
#pragma once

#include <cstddef>
#include <cstdint>

// Lets the kernel back the whole pages inside a large block with huge pages: a table or array of
// megabytes then costs a page fault per 2 MB instead of one per 4 KB. Small blocks are left alone.
void SqAdviseHuge(void* p, size_t uBytes);

// A growable block (the values of an array): small ones from malloc, from a megabyte on a mapping
// of its own that grows by remapping, so that an array of millions is never copied as it grows.
// The caller passes the sizes back, which decide where a block lives.
void* SqBlockResize(void* p, size_t uOldBytes, size_t uNewBytes);
void SqBlockFree(void* p, size_t uBytes);

// Small strings of one shared state, by size class, carved from 2 MB-aligned chunks. A chunk
// counts its live strings, so that one outliving the state (held by the host) keeps only its own
// chunk, which goes back to the system with its last string.
class SqStringPool
{
  public:
	static const size_t MAX_BLOCK = 256; // larger strings come from malloc
	static const size_t CHUNK = size_t(2) << 20;

	SqStringPool() = default;
	SqStringPool(const SqStringPool&) = delete;
	SqStringPool& operator=(const SqStringPool&) = delete;
	~SqStringPool();

	static size_t BlockSize(size_t uBytes)
	{
		return (uBytes + 15) & ~size_t(15);
	}
	// uBytes <= MAX_BLOCK
	void* Alloc(size_t uBytes);
	// A block of this size from a pool, alive or not.
	static void Free(void* p, size_t uBytes);

  private:
	struct SChunk
	{
		SqStringPool* m_pPool; // null once the pool is gone
		size_t m_uLive;
		SChunk* m_pNext;
	};
	struct SFree
	{
		SFree* m_pNext;
	};
	void* Refill(size_t uBlock);

	SFree* m_Free[MAX_BLOCK / 16 + 1] = {};
	char* m_pBump = nullptr; // free space at the end of the newest chunk
	char* m_pBumpEnd = nullptr;
	SChunk* m_pChunks = nullptr;
	size_t m_uChunks = 0;
};
