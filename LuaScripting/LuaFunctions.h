#pragma once

#include <lua.hpp>

namespace Talvex3D
{

class ScriptFunction;

// Calls a native with the count values from iFirst as its arguments (for a thiscall the first of
// them is 'this'); returns the number of results pushed, or raises the native's error.
int LuaFunctionGeneric(lua_State* L, int iFirst, int iCount, const ScriptFunction* pFunction, bool bThisCall,
                       void* pUser);

// Closures with upvalues (ScriptFunction, user pointer).
int LuaFunctionStatic(lua_State* L);
int LuaFunctionThiscall(lua_State* L);
// Closure with upvalue: the userdata of an engine CFunction.
int LuaFunctionCallback(lua_State* L);

// Class tables: upvalues (class table, property table) for index and newindex, (ReflectedClass)
// for __tostring.
int LuaFunctionObjectIndex(lua_State* L);
int LuaFunctionObjectNewIndex(lua_State* L);
int LuaFunctionObjectToString(lua_State* L);
int LuaFunctionObjectIsA(lua_State* L);
// __call of the class reflection.Function (no upvalues).
int LuaFunctionObjectCall(lua_State* L);

// Namespace tables: upvalues (metatable N, property table, whether this is the global namespace).
int LuaFunctionNamespaceIndex(lua_State* L);
int LuaFunctionNamespaceNewIndex(lua_State* L);

} // namespace Talvex3D
