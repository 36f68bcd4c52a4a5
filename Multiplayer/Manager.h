#pragma once

namespace Talvex3D
{

class CElementChunk;
class CResource;

// How maps of resources reach the game's element manager, which turns them into elements.
class CManager
{
  public:
	CManager() = default;
	virtual ~CManager() = default;
	CManager(const CManager&) = delete;
	CManager& operator=(const CManager&) = delete;

	// Makes the elements of a map that belongs to the resource; false fails the resource's start.
	// Without a game, every map is accepted and nothing is made.
	virtual bool LoadMap(const CElementChunk* pMap, CResource* pResource);
};

} // namespace Talvex3D
