#pragma once

namespace Talvex3D
{

class CDefineHandlers;

// The game's script constants: the game ids, the element kinds and the server's version.
void DefineGameConstants(CDefineHandlers* pDefines);

} // namespace Talvex3D
