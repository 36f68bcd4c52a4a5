#include <JSScripting/JSMemory.h>

#include <jsapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#if defined(__SANITIZE_ADDRESS__)
#define TALVEX_JS_MEMORY_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEX_JS_MEMORY_COUNTING 0
#endif
#endif
#ifndef TALVEX_JS_MEMORY_COUNTING
#define TALVEX_JS_MEMORY_COUNTING 1
#endif

#if TALVEX_JS_MEMORY_COUNTING

// The C library's allocator, under the names it gives it for wrappers like this one.
extern "C"
{
	void* __libc_malloc(size_t iSize);
	void* __libc_calloc(size_t iCount, size_t iSize);
	void* __libc_realloc(void* pBlock, size_t iSize);
	void __libc_free(void* pBlock);
}

namespace
{

// Before each counted block: keeps the block 16-byte aligned, as malloc promises.
struct tHeader
{
	// The key mixed with the block's address tells a counted block from any other: the 16 bytes
	// before a block of the C library are its own bookkeeping or the previous block's data, which
	// cannot hold this value without knowing the key.
	uintptr_t m_uiCheck;
	size_t m_iSize;
};
constexpr size_t HEADER = sizeof(tHeader);
static_assert(HEADER == 16);

// Zero until Initialise: then no block is counted and free looks at no header.
std::atomic<uintptr_t> g_uiKey{0};
std::atomic<size_t> g_iCounted{0};
// The engine's code: only calls that return there are refused.
uintptr_t g_uiCodeStart = 0;
uintptr_t g_uiCodeSize = 0;
thread_local bool t_bCounting = false;
bool g_bOverCalled = false;
Talvex3D::CJSMemory::OverHandler g_pfnOver = nullptr;
void* g_pOverUser = nullptr;
std::atomic<size_t (*)(void*)> g_pfnUsableSize{nullptr};

// Only the engine's own code can take a refusal (it reports "out of memory"): the JIT's code and
// the server's (operator new would throw through the engine) are counted but never refused.
bool IsEngineCode(const void* pCaller)
{
	return reinterpret_cast<uintptr_t>(pCaller) - g_uiCodeStart < g_uiCodeSize;
}

tHeader* HeaderOf(void* pBlock)
{
	return reinterpret_cast<tHeader*>(static_cast<char*>(pBlock) - HEADER);
}

bool IsCounted(void* pBlock)
{
	uintptr_t uiKey = g_uiKey.load(std::memory_order_relaxed);
	return uiKey != 0 && HeaderOf(pBlock)->m_uiCheck == (uiKey ^ reinterpret_cast<uintptr_t>(pBlock));
}

// Whether a counted request of this size (or growth) may be made.
bool Admits(size_t iSize, const void* pCaller)
{
	if (iSize < Talvex3D::CJSMemory::REFUSE_FROM || !IsEngineCode(pCaller))
		return true;
	size_t iCounted = g_iCounted.load(std::memory_order_relaxed);
	return iSize <= Talvex3D::CJSMemory::LIMIT && iCounted <= Talvex3D::CJSMemory::LIMIT - iSize;
}

void AddCounted(size_t iSize)
{
	size_t iCounted = g_iCounted.fetch_add(iSize, std::memory_order_relaxed) + iSize;
	if (iCounted > Talvex3D::CJSMemory::LIMIT && t_bCounting && !g_bOverCalled && g_pfnOver != nullptr)
	{
		g_bOverCalled = true;
		g_pfnOver(g_pOverUser);
	}
}

void* Counted(void* pBase, size_t iSize)
{
	if (pBase == nullptr)
		return nullptr;
	void* pBlock = static_cast<char*>(pBase) + HEADER;
	tHeader* pHeader = HeaderOf(pBlock);
	pHeader->m_uiCheck = g_uiKey.load(std::memory_order_relaxed) ^ reinterpret_cast<uintptr_t>(pBlock);
	pHeader->m_iSize = iSize;
	AddCounted(iSize + HEADER);
	return pBlock;
}

void* Refuse()
{
	errno = ENOMEM;
	return nullptr;
}

void* CountedMalloc(size_t iSize, const void* pCaller)
{
	if (iSize > SIZE_MAX - HEADER || !Admits(iSize, pCaller))
		return Refuse();
	return Counted(__libc_malloc(iSize + HEADER), iSize);
}

void FreeCounted(void* pBlock)
{
	tHeader* pHeader = HeaderOf(pBlock);
	g_iCounted.fetch_sub(pHeader->m_iSize + HEADER, std::memory_order_relaxed);
	pHeader->m_uiCheck = 0;
	__libc_free(pHeader);
}

size_t UsableSize(void* pBase)
{
	auto pfnUsableSize = g_pfnUsableSize.load(std::memory_order_relaxed);
	if (pfnUsableSize == nullptr)
	{
		pfnUsableSize = reinterpret_cast<size_t (*)(void*)>(dlsym(RTLD_NEXT, "malloc_usable_size"));
		g_pfnUsableSize.store(pfnUsableSize, std::memory_order_relaxed);
	}
	return pBase != nullptr ? pfnUsableSize(pBase) : 0;
}

int FindEngineCode(dl_phdr_info* pInfo, size_t /*iSize*/, void* pData)
{
	auto uiBase = *static_cast<uintptr_t*>(pData);
	if (pInfo->dlpi_addr != uiBase)
		return 0;
	uintptr_t uiStart = UINTPTR_MAX;
	uintptr_t uiEnd = 0;
	for (int i = 0; i < pInfo->dlpi_phnum; i++)
	{
		const ElfW(Phdr)& Header = pInfo->dlpi_phdr[i];
		if (Header.p_type != PT_LOAD || (Header.p_flags & PF_X) == 0)
			continue;
		uiStart = std::min<uintptr_t>(uiStart, pInfo->dlpi_addr + Header.p_vaddr);
		uiEnd = std::max<uintptr_t>(uiEnd, pInfo->dlpi_addr + Header.p_vaddr + Header.p_memsz);
	}
	if (uiEnd > uiStart)
	{
		g_uiCodeStart = uiStart;
		g_uiCodeSize = uiEnd - uiStart;
	}
	return 1;
}

} // namespace

extern "C" void* malloc(size_t iSize) noexcept
{
	if (!t_bCounting)
		return __libc_malloc(iSize);
	return CountedMalloc(iSize, __builtin_return_address(0));
}

extern "C" void* calloc(size_t iCount, size_t iSize) noexcept
{
	if (!t_bCounting)
		return __libc_calloc(iCount, iSize);
	size_t iTotal = 0;
	if (__builtin_mul_overflow(iCount, iSize, &iTotal) || iTotal > SIZE_MAX - HEADER ||
	    !Admits(iTotal, __builtin_return_address(0)))
		return Refuse();
	return Counted(__libc_calloc(1, iTotal + HEADER), iTotal);
}

extern "C" void* realloc(void* pBlock, size_t iSize) noexcept
{
	if (pBlock == nullptr)
		return t_bCounting ? CountedMalloc(iSize, __builtin_return_address(0)) : __libc_malloc(iSize);
	// A block keeps its kind: only what was counted from the start is counted on.
	if (!IsCounted(pBlock))
		return __libc_realloc(pBlock, iSize);
	if (iSize == 0)
	{
		FreeCounted(pBlock);
		return nullptr;
	}
	tHeader* pHeader = HeaderOf(pBlock);
	size_t iOld = pHeader->m_iSize;
	if (iSize > SIZE_MAX - HEADER ||
	    (iSize > iOld && t_bCounting && !Admits(iSize - iOld, __builtin_return_address(0))))
		return Refuse();
	uintptr_t uiCheck = pHeader->m_uiCheck;
	// A block that moves leaves no header behind that could be taken for a counted one.
	pHeader->m_uiCheck = 0;
	void* pBase = __libc_realloc(pHeader, iSize + HEADER);
	if (pBase == nullptr)
	{
		pHeader->m_uiCheck = uiCheck;
		return nullptr;
	}
	g_iCounted.fetch_sub(iOld + HEADER, std::memory_order_relaxed);
	return Counted(pBase, iSize);
}

extern "C" void free(void* pBlock) noexcept
{
	if (pBlock == nullptr)
		return;
	if (IsCounted(pBlock))
		FreeCounted(pBlock);
	else
		__libc_free(pBlock);
}

extern "C" size_t malloc_usable_size(void* pBlock) noexcept
{
	if (pBlock != nullptr && IsCounted(pBlock))
		return UsableSize(HeaderOf(pBlock)) - HEADER;
	return UsableSize(pBlock);
}

namespace Talvex3D
{

bool CJSMemory::Initialise(OverHandler pfnOver, void* pUser)
{
	if (g_uiCodeSize == 0)
	{
		Dl_info Info{};
		if (dladdr(reinterpret_cast<void*>(&JS_NewContext), &Info) == 0 || Info.dli_fbase == nullptr)
			return false;
		auto uiBase = reinterpret_cast<uintptr_t>(Info.dli_fbase);
		// dlpi_addr is the load bias, which for a shared library is its base address.
		dl_iterate_phdr(FindEngineCode, &uiBase);
		if (g_uiCodeSize == 0)
			return false;
	}
	if (g_uiKey.load(std::memory_order_relaxed) == 0)
	{
		uintptr_t uiKey = 0;
		while (uiKey == 0)
		{
			if (getrandom(&uiKey, sizeof(uiKey), 0) != static_cast<ssize_t>(sizeof(uiKey)))
				return false;
		}
		g_uiKey.store(uiKey, std::memory_order_relaxed);
	}
	// Looked up now, outside any allocation.
	(void)UsableSize(nullptr);
	// Counting starts only with a key: a counted block must be told from any other when freed.
	g_pfnOver = pfnOver;
	g_pOverUser = pUser;
	return true;
}

void CJSMemory::Shutdown(void* pUser)
{
	if (g_pOverUser != pUser)
		return;
	t_bCounting = false;
	g_pfnOver = nullptr;
	g_pOverUser = nullptr;
}

bool CJSMemory::SetCounting(bool bCounting)
{
	bool bWas = t_bCounting;
	t_bCounting = bCounting && g_pfnOver != nullptr;
	return bWas;
}

size_t CJSMemory::GetCounted()
{
	return g_iCounted.load(std::memory_order_relaxed);
}

void CJSMemory::Rearm()
{
	g_bOverCalled = false;
}

} // namespace Talvex3D

#else // sanitizer builds

namespace Talvex3D
{

bool CJSMemory::Initialise(OverHandler, void*)
{
	return false;
}
void CJSMemory::Shutdown(void*)
{
}
bool CJSMemory::SetCounting(bool)
{
	return false;
}
size_t CJSMemory::GetCounted()
{
	return 0;
}
void CJSMemory::Rearm()
{
}

} // namespace Talvex3D

#endif
