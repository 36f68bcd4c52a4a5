#pragma once

#include <Engine/LogType.h>

namespace Talvex3D
{

// A sink for console-style output (command replies, the remote console). The default Log writes to
// the engine log; subclasses send the text elsewhere.
class Logger
{
  public:
	virtual ~Logger() = default;

	virtual void Log(eLogType eType, const char* szText);
	// printf-style; the text is cut to 4095 bytes.
	void LogFormatted(eLogType eType, const char* szFormat, ...) TALVEX_PRINTF(3, 4);
};

} // namespace Talvex3D
