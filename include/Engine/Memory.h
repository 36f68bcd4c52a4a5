#pragma once

#include <cstdlib>

namespace Talvex3D
{

// Engine buffers come from the C allocator; this is the one place they go back to it.
inline void _GFree(void* p)
{
	if (p != nullptr)
		std::free(p);
}

} // namespace Talvex3D
