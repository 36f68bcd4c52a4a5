#pragma once

// Installs itself as the log's sink for as long as it lives: what is logged meanwhile, from any
// thread, is read from it instead of standard output.

#include <Engine/Context.h>
#include <Engine/LogSink.h>

#include <mutex>
#include <string>
#include <utility>

namespace Talvex3D::Testing
{

class CLogCapture final : public CLogSink
{
  public:
	CLogCapture() : m_pPrevious(Context::SetSink(this))
	{
	}
	// Puts back the sink it replaced.
	~CLogCapture() override
	{
		Context::SetSink(m_pPrevious);
	}
	CLogCapture(const CLogCapture&) = delete;
	CLogCapture& operator=(const CLogCapture&) = delete;

	void Write(const char* szLine) override
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_strText += szLine;
	}

	// The console lines logged since it was made or last taken, as standard output would have had them.
	std::string Take()
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		return std::exchange(m_strText, {});
	}

  private:
	CLogSink* m_pPrevious;
	std::mutex m_Mutex;
	std::string m_strText;
};

} // namespace Talvex3D::Testing
