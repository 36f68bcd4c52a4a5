#pragma once

#include <Engine/LogType.h>

#include <string>

namespace Talvex3D
{

// Why reading values off a stream failed. Read logs the reason as a warning, unless a holder is
// alive on this thread: then the holder keeps the first reason, so that a reader of a client's
// bytes logs it under that client's log budget.
class CArgumentReadFailure
{
  public:
	CArgumentReadFailure() : m_pOuter(s_pHolder)
	{
		s_pHolder = this;
	}
	~CArgumentReadFailure()
	{
		s_pHolder = m_pOuter;
	}
	CArgumentReadFailure(const CArgumentReadFailure&) = delete;
	CArgumentReadFailure& operator=(const CArgumentReadFailure&) = delete;

	// Empty while nothing failed.
	const std::string& GetReason() const
	{
		return m_strReason;
	}

	static void Report(const char* szFormat, ...) TALVEX_PRINTF(1, 2);

  private:
	CArgumentReadFailure* m_pOuter;
	std::string m_strReason;
	static inline thread_local CArgumentReadFailure* s_pHolder = nullptr;
};

} // namespace Talvex3D
