#pragma once

#include <lua.hpp>

namespace Talvex3D
{

class CLuaUtil
{
  public:
	// Pushes a new class table: a raw copy of the parent's fields with _base = parent, __name and
	// __index = itself. With a constructor the table gets a metatable {__call = constructor}, so
	// calling the class constructs. iParentIndex and iConstructorIndex are stack indices, 0 for none.
	static void DefineClass(lua_State* L, const char* szName, int iParentIndex, int iConstructorIndex);

	// True when the value at iObject has the class table at iClass as its metatable or among
	// that metatable's _base chain.
	static bool IsA(lua_State* L, int iObject, int iClass);
};

} // namespace Talvex3D
