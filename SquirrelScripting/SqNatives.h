#pragma once

#include <squirrel.h>

namespace Talvex3D
{

class CBaseObject;
class ScriptFunction;

// Calls a native with the parameters from iFirst (iCount of them). In construct mode the native
// must return an object, which the instance at parameter 1 then stands for.
SQInteger SquirrelFunctionGeneric(HSQUIRRELVM v, SQInteger iFirst, SQInteger iCount, const ScriptFunction* pFunction,
                                  void* pUser, bool bConstruct, CBaseObject* pThis);

// Adapters; each takes its function and user pointer (or its class or namespace) from its free
// variables.
SQInteger SquirrelFunctionStatic(HSQUIRRELVM v);
SQInteger SquirrelFunctionThiscall(HSQUIRRELVM v);
SQInteger SquirrelFunctionConstructor(HSQUIRRELVM v);
SQInteger SquirrelFunctionCloned(HSQUIRRELVM v);
SQInteger SquirrelFunction_typeof(HSQUIRRELVM v);
SQInteger SquirrelFunction_get(HSQUIRRELVM v);
SQInteger SquirrelFunction_set(HSQUIRRELVM v);
SQInteger SquirrelFunctionNamespace_get(HSQUIRRELVM v);
SQInteger SquirrelFunctionNamespace_set(HSQUIRRELVM v);
SQInteger SquirrelFunctionRefuseInherit(HSQUIRRELVM v);
SQInteger SquirrelFunctionRefuseClone(HSQUIRRELVM v);
// _call of the class reflection.Function: calls the instance's engine function.
SQInteger SquirrelFunctionObjectCall(HSQUIRRELVM v);
// Calls the engine function held by its free variable (a function value from another language).
SQInteger SquirrelFunctionCallback(HSQUIRRELVM v);
// Pushes a native closure that calls the engine function, holding one reference to it.
void PushFunctionCallback(HSQUIRRELVM v, class CFunction* pFunction);

} // namespace Talvex3D
