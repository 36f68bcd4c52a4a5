#include "SqMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
const size_t HUGE_PAGE = size_t(2) << 20;

// A chunk aligned to its size, so that a block finds its chunk from its address.
void* MapChunk()
{
	size_t uSize = SqBlockPool::CHUNK;
	void* p = mmap(nullptr, uSize * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		throw std::bad_alloc();
	uintptr_t uStart = reinterpret_cast<uintptr_t>(p);
	uintptr_t uAligned = (uStart + uSize - 1) & ~(uintptr_t)(uSize - 1);
	if (uAligned > uStart)
		munmap(p, uAligned - uStart);
	if (uAligned + uSize < uStart + uSize * 2)
		munmap(reinterpret_cast<void*>(uAligned + uSize), uStart + uSize * 2 - uAligned - uSize);
	return reinterpret_cast<void*>(uAligned);
}
} // namespace

void SqAdviseHuge(void* p, size_t uBytes)
{
	if (uBytes < 2 * HUGE_PAGE)
		return;
	uintptr_t uStart = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
	uintptr_t uEnd = (reinterpret_cast<uintptr_t>(p) + uBytes) & ~(uintptr_t)(HUGE_PAGE - 1);
	if (uEnd > uStart)
		madvise(reinterpret_cast<void*>(uStart), uEnd - uStart, MADV_HUGEPAGE);
}

namespace
{
const size_t MAPPED_BLOCK = size_t(1) << 20;

size_t PageRound(size_t uBytes)
{
	return (uBytes + 4095) & ~size_t(4095);
}
} // namespace

void* SqBlockResize(void* p, size_t uOldBytes, size_t uNewBytes)
{
	if (uNewBytes < MAPPED_BLOCK)
		return realloc(p, uNewBytes); // only ever grows: the old block was small too
	void* q;
	if (uOldBytes >= MAPPED_BLOCK)
		q = mremap(p, PageRound(uOldBytes), PageRound(uNewBytes), MREMAP_MAYMOVE);
	else
	{
		q = mmap(nullptr, PageRound(uNewBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		// An empty block may be null, and memcpy takes no null even for no bytes.
		if (q != MAP_FAILED)
		{
			if (uOldBytes != 0)
				memcpy(q, p, uOldBytes);
			free(p);
		}
	}
	if (q == MAP_FAILED)
		return nullptr;
	SqAdviseHuge(q, uNewBytes);
	return q;
}

void SqBlockFree(void* p, size_t uBytes)
{
	if (uBytes >= MAPPED_BLOCK)
		munmap(p, PageRound(uBytes));
	else
		free(p);
}

SqBlockPool::~SqBlockPool()
{
	for (SChunk* c = m_pChunks; c;)
	{
		SChunk* next = c->m_pNext;
		if (c->m_uLive == 0)
			munmap(c, CHUNK);
		else
			c->m_pPool = nullptr;
		c = next;
	}
}

void* SqBlockPool::Alloc(size_t uBytes)
{
	size_t uBlock = BlockSize(uBytes);
	SFree*& head = m_Free[uBlock / 16];
	void* p = head;
	if (head)
		head = head->m_pNext;
	else if (m_pBump && (size_t)(m_pBumpEnd - m_pBump) >= uBlock)
	{
		p = m_pBump;
		m_pBump += uBlock;
	}
	else
		p = Refill(uBlock);
	reinterpret_cast<SChunk*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t)(CHUNK - 1))->m_uLive++;
	return p;
}

void* SqBlockPool::AllocAny(size_t uBytes)
{
	void* p = uBytes <= MAX_BLOCK ? Alloc(uBytes) : malloc(uBytes);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void* SqBlockPool::Refill(size_t uBlock)
{
	// the rest of the old chunk goes to the free lists, in the largest blocks that fit
	while (m_pBump && m_pBumpEnd - m_pBump >= 16)
	{
		size_t uRest = (size_t)(m_pBumpEnd - m_pBump);
		size_t uPiece = uRest < MAX_BLOCK ? uRest : MAX_BLOCK;
		SFree* f = reinterpret_cast<SFree*>(m_pBump);
		f->m_pNext = m_Free[uPiece / 16];
		m_Free[uPiece / 16] = f;
		m_pBump += uPiece;
	}
	SChunk* c = static_cast<SChunk*>(MapChunk());
	// a machine that makes few strings keeps small pages; one that makes millions takes huge ones
	if (m_uChunks >= 2)
		madvise(c, CHUNK, MADV_HUGEPAGE);
	c->m_pPool = this;
	c->m_uLive = 0;
	c->m_pNext = m_pChunks;
	m_pChunks = c;
	m_uChunks++;
	m_pBump = reinterpret_cast<char*>(c) + 32;
	m_pBumpEnd = reinterpret_cast<char*>(c) + CHUNK;
	void* p = m_pBump;
	m_pBump += uBlock;
	return p;
}

void SqBlockPool::Free(void* p, size_t uBytes)
{
	SChunk* c = reinterpret_cast<SChunk*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t)(CHUNK - 1));
	c->m_uLive--;
	SqBlockPool* pool = c->m_pPool;
	if (!pool)
	{
		if (c->m_uLive == 0)
			munmap(c, CHUNK);
		return;
	}
	size_t uBlock = BlockSize(uBytes);
	SFree* f = static_cast<SFree*>(p);
	f->m_pNext = pool->m_Free[uBlock / 16];
	pool->m_Free[uBlock / 16] = f;
}
