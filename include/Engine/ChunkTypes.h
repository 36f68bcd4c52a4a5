#pragma once

#include <Engine/Chunk.h>

namespace Talvex3D
{

// The registry of chunk creators by type id. The engine's own types (data, image data, history,
// texture and element chunks) are present from the start.
class CChunkTypes
{
  public:
	using Creator = CChunk* (*)();

	// Sets or replaces the creator of a type id. Main thread only.
	static void RegisterCustomChunk(unsigned int iId, Creator pfnCreator);
	// A new chunk of the type; a raw data chunk keeping the id when the id has no creator or
	// its creator gives null.
	static CChunk* _Create(unsigned int iId);
};

} // namespace Talvex3D
