#pragma once

namespace Talvex3D
{

// Counts the container levels that the values on this thread's stack are reading or writing.
// Containers deeper than the limit are refused, so hostile input cannot exhaust the stack.
class CArgumentNesting
{
public:
	static constexpr int MaxDepth = 128;

	CArgumentNesting() { ++s_iDepth; }
	~CArgumentNesting() { --s_iDepth; }
	CArgumentNesting(const CArgumentNesting&) = delete;
	CArgumentNesting& operator=(const CArgumentNesting&) = delete;

	bool IsTooDeep() const { return s_iDepth > MaxDepth; }

private:
	static inline thread_local int s_iDepth = 0;
};

} // namespace Talvex3D
