#pragma once

#include <lua.hpp>

namespace Talvex3D
{

class CLuaUtil
{
  public:
	// Pushes a new class table, the metatable of the class's objects: a raw copy of the parent's
	// fields with _base = the parent's proxy, __name and __index = itself. Every resource shares it,
	// so scripts never hold it: what they see as the class is its proxy, kept in the table's
	// __metatable (getmetatable on an object gives the proxy), an empty table that reads the class
	// table, lists it with pairs, constructs when called (with a constructor) and cannot be changed.
	// iParentIndex (a class table) and iConstructorIndex are stack indices, 0 for none.
	static void DefineClass(lua_State* L, const char* szName, int iParentIndex, int iConstructorIndex);

	// True when the value at iObject has the class at iClass (a class table, its proxy, or a script
	// table) as its metatable or among that metatable's _base chain.
	static bool IsA(lua_State* L, int iObject, int iClass);
};

} // namespace Talvex3D
