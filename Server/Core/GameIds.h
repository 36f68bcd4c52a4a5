#pragma once

#include <cstdint>

namespace Talvex3D
{

// The games a server can serve (the `game` key of server.xml).
enum eGameId : int32_t
{
	GAME_UNKNOWN = 0,
	GAME_ROVIK_III = 1,
	GAME_ROVIK_DUSKPORT = 2,
	GAME_ROVIK_TAMSOR = 3,
	GAME_ROVIK_IV = 5,
	GAME_ROVIK_IV_KELLMOOR = 6,
	GAME_BRAKKA = 7,
};

// The index of the game's name in the table of 32 game names (letter case ignored), -1 when no
// game has that name.
int32_t FindGameId(const char* szName);
// The configuration name of a game id; "" for an id without a game.
const char* GetGameName(int32_t iGameId);
// The two IV games share their data and their shorter records.
inline bool IsIVGame(int32_t iGameId)
{
	return iGameId == GAME_ROVIK_IV || iGameId == GAME_ROVIK_IV_KELLMOOR;
}

} // namespace Talvex3D
