#pragma once

#include <Engine/Stream.h>

namespace Talvex3D
{

// Wraps every value's Read and Write. The outermost one on this thread holds a reference on the
// stream for its duration; the values inside it (container elements) run under that hold, so a
// value costs no atomic reference step. It also counts the container levels: deeper than
// MaxDepth is refused, so hostile input cannot exhaust the stack.
class CArgumentStreamScope
{
  public:
	static constexpr int MaxDepth = 128;

	// A null stream (GetSize) only counts the level.
	explicit CArgumentStreamScope(Stream* pStream)
	{
		if (s_iDepth++ == 0 && pStream != nullptr)
		{
			m_pHeld = pStream;
			m_pHeld->AddRef();
		}
	}
	~CArgumentStreamScope()
	{
		--s_iDepth;
		if (m_pHeld != nullptr)
			m_pHeld->Release();
	}
	CArgumentStreamScope(const CArgumentStreamScope&) = delete;
	CArgumentStreamScope& operator=(const CArgumentStreamScope&) = delete;

	bool IsTooDeep() const
	{
		return s_iDepth > MaxDepth;
	}

  private:
	Stream* m_pHeld = nullptr;
	static inline thread_local int s_iDepth = 0;
};

// Exactly iCount bytes, or false.
inline bool ReadExactly(Stream* pStream, void* pBuffer, size_t iCount)
{
	return pStream->Read(pBuffer, iCount) == iCount;
}

// All iCount bytes (none is always fine), or false.
inline bool WriteExactly(Stream* pStream, const void* pBuffer, size_t iCount)
{
	return iCount == 0 || pStream->Write(pBuffer, iCount) == iCount;
}

} // namespace Talvex3D
