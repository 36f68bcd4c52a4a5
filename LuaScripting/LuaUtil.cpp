#include <LuaScripting/LuaUtil.h>

namespace Talvex3D
{

// Class tables are script-writable, so a _base chain may have been made circular: the walk stops
// after this many steps, far more than any real class depth.
static constexpr int MAX_BASE_CHAIN = 256;

void CLuaUtil::DefineClass(lua_State* L, const char* szName, int iParentIndex, int iConstructorIndex)
{
	if (iParentIndex != 0)
		iParentIndex = lua_absindex(L, iParentIndex);
	if (iConstructorIndex != 0)
		iConstructorIndex = lua_absindex(L, iConstructorIndex);

	lua_newtable(L);
	int iClass = lua_gettop(L);
	if (iParentIndex != 0)
	{
		lua_pushnil(L);
		while (lua_next(L, iParentIndex) != 0)
		{
			lua_pushvalue(L, -2);
			lua_insert(L, -2);
			lua_rawset(L, iClass);
		}
		lua_pushvalue(L, iParentIndex);
		lua_setfield(L, iClass, "_base");
	}
	lua_pushstring(L, szName);
	lua_setfield(L, iClass, "__name");
	lua_pushvalue(L, iClass);
	lua_setfield(L, iClass, "__index");

	if (iConstructorIndex != 0)
	{
		lua_createtable(L, 0, 1);
		lua_pushvalue(L, iConstructorIndex);
		lua_setfield(L, -2, "__call");
		lua_setmetatable(L, iClass);
	}
}

bool CLuaUtil::IsA(lua_State* L, int iObject, int iClass)
{
	iClass = lua_absindex(L, iClass);
	if (!lua_getmetatable(L, iObject))
		return false;
	for (int i = 0; i < MAX_BASE_CHAIN; i++)
	{
		if (lua_rawequal(L, -1, iClass))
		{
			lua_pop(L, 1);
			return true;
		}
		lua_pushliteral(L, "_base");
		lua_rawget(L, -2);
		lua_remove(L, -2);
		if (!lua_istable(L, -1))
			break;
	}
	lua_pop(L, 1);
	return false;
}

} // namespace Talvex3D
