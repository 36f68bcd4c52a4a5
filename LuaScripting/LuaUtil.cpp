#include <LuaScripting/LuaSandbox.h>
#include <LuaScripting/LuaUtil.h>

namespace Talvex3D
{

// A _base chain runs through script tables too and may have been made circular: the walk stops
// after this many steps, far more than any real class depth.
static constexpr int MAX_BASE_CHAIN = 256;

// pairs on a class proxy: the next entry of the class table (upvalue), which the caller never gets.
static int LuaFunctionClassNext(lua_State* L)
{
	lua_settop(L, 2);
	if (lua_next(L, lua_upvalueindex(1)) != 0)
		return 2;
	lua_pushnil(L);
	return 1;
}

static int LuaFunctionClassPairs(lua_State* L)
{
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_pushcclosure(L, LuaFunctionClassNext, 1);
	lua_pushvalue(L, 1);
	lua_pushnil(L);
	return 3;
}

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
		lua_getfield(L, iParentIndex, "__metatable");
		lua_setfield(L, iClass, "_base");
	}
	lua_pushstring(L, szName);
	lua_setfield(L, iClass, "__name");
	lua_pushvalue(L, iClass);
	lua_setfield(L, iClass, "__index");

	lua_newtable(L);
	int iProxy = lua_gettop(L);
	lua_createtable(L, 0, 5);
	lua_pushvalue(L, iClass);
	lua_setfield(L, -2, "__index");
	lua_pushvalue(L, iClass);
	lua_pushcclosure(L, LuaFunctionClassPairs, 1);
	lua_setfield(L, -2, "__pairs");
	if (iConstructorIndex != 0)
	{
		lua_pushvalue(L, iConstructorIndex);
		lua_setfield(L, -2, "__call");
	}
	lua_setmetatable(L, iProxy);
	ProtectSharedTable(L, iProxy);
	lua_setfield(L, iClass, "__metatable");
}

// Replaces a class proxy at iIndex by its class table; any other value stands for itself.
static void ToClassTable(lua_State* L, int iIndex)
{
	iIndex = lua_absindex(L, iIndex);
	if (!lua_istable(L, iIndex) || !lua_getmetatable(L, iIndex))
		return;
	lua_pushliteral(L, "__index");
	if (lua_rawget(L, -2) == LUA_TTABLE)
	{
		lua_pushliteral(L, "__metatable");
		lua_rawget(L, -2);
		bool bProxy = lua_rawequal(L, -1, iIndex);
		lua_pop(L, 1);
		if (bProxy)
		{
			lua_replace(L, iIndex);
			lua_pop(L, 1);
			return;
		}
	}
	lua_pop(L, 2);
}

bool CLuaUtil::IsA(lua_State* L, int iObject, int iClass)
{
	iObject = lua_absindex(L, iObject);
	lua_checkstack(L, 6);
	lua_pushvalue(L, iClass);
	ToClassTable(L, -1);
	int iClassTable = lua_gettop(L);
	bool bResult = false;
	if (lua_getmetatable(L, iObject))
	{
		for (int i = 0; i < MAX_BASE_CHAIN; i++)
		{
			if (lua_rawequal(L, -1, iClassTable))
			{
				bResult = true;
				break;
			}
			lua_pushliteral(L, "_base");
			lua_rawget(L, -2);
			lua_remove(L, -2);
			if (!lua_istable(L, -1))
				break;
			ToClassTable(L, -1);
		}
	}
	lua_settop(L, iClassTable - 1);
	return bResult;
}

} // namespace Talvex3D
