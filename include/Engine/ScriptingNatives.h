#pragma once

namespace Talvex3D
{

class CScripting;
class ReflectedClass;

// The engine's own script API, registered first of all built-ins: the namespaces "reflection"
// (with the class "Function") and "module", the global functions toColour, inPoly and
// collectAllGarbage, and the namespaces "sdl" and "platform".
//
// Every instance of the class "Function" is a CFunction: language bindings give their function
// references that class, and reflection.createFunction wraps any other function in one.
void RegisterScriptingNatives(CScripting* pScripting);

// The class "Function" of the namespace "reflection", or null before registration.
ReflectedClass* GetFunctionClass(CScripting* pScripting);

} // namespace Talvex3D
