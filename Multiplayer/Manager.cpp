/*
 * The default accepts every map and makes no elements.
 */
#include <Multiplayer/Manager.h>

namespace Talvex3D
{

bool CManager::LoadMap(const CElementChunk*, CResource*)
{
	return true;
}

} // namespace Talvex3D
