#pragma once

namespace Talvex3D
{

// Where the log's console lines go in place of standard output once installed with
// Context::SetSink: tests read what was logged from one. The log file is written as before.
class CLogSink
{
  public:
	virtual ~CLogSink() = default;

	// One whole console line, as standard output would have it (the level's colour codes when
	// they are on, and the newline). Called under the log's lock, on whatever thread logged.
	virtual void Write(const char* szLine) = 0;
};

} // namespace Talvex3D
