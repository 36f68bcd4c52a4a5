#pragma once

namespace Talvex3D
{

class CRovikServerManager;
class ReflectedNamespace;

// quickMatch, hostSession and joinSession in the game's namespace. On games other than the IV
// ones each only reports that it is theirs.
void RegisterSessionFunctions(ReflectedNamespace* pRovik, CRovikServerManager* pManager);

} // namespace Talvex3D
