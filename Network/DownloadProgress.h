#pragma once

#include <Engine/Clock.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Talvex3D
{

// When each address last got bytes of a file from the HTTP file server: admission's sign that a
// joining client is still fetching its resources. Written by the file server's threads, read by
// the main thread. An answer under way counts as progress all along: the file server ends one
// that its client reads too slowly.
class CDownloadProgress
{
  public:
	// Progress is stamped with Clock's ticks, the clock admission reads.
	explicit CDownloadProgress(const CClock& Clock) : m_Clock(Clock)
	{
	}

	// Addresses remembered at most; those without an answer under way are forgotten first,
	// the longest quiet first.
	static constexpr size_t MAX_ADDRESSES = 4096;

	// A file answer to the address starts / has ended.
	void Begin(const char* szAddress);
	void End(const char* szAddress);
	// The tick (the clock's) of the address's last progress: ullNow while an answer to it is under
	// way, 0 when it never had one (or has been forgotten).
	uint64_t GetLastProgress(const char* szAddress, uint64_t ullNow) const;

  private:
	struct tAddress
	{
		uint64_t m_ullLast = 0;
		uint32_t m_uiAnswering = 0;
	};
	struct tHash
	{
		using is_transparent = void;
		size_t operator()(std::string_view str) const
		{
			return std::hash<std::string_view>()(str);
		}
	};
	// Makes room for one more address (m_Mutex held).
	void ForgetQuietest();

	const CClock& m_Clock;
	mutable std::mutex m_Mutex;
	std::unordered_map<std::string, tAddress, tHash, std::equal_to<>> m_Addresses;
};

} // namespace Talvex3D
