#pragma once

namespace Talvex3D
{

class CWorld;
class ReflectedNamespace;

// The world's script members: in the game's namespace "rovik" (second name "game") the weather and
// the bridge, in its namespace "time" the clock. Returns the "rovik" namespace.
ReflectedNamespace* RegisterWorldFunctions(ReflectedNamespace* pGlobal, CWorld* pWorld);

} // namespace Talvex3D
