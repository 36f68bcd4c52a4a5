#include <LuaScripting/LuaReference.h>

namespace Talvex3D
{

void CLuaStrongReference::Set(lua_State* pState, lua_State* pReleaseState)
{
	Release();
	m_pState = pState;
	m_pReleaseState = pReleaseState;
	m_iRef = luaL_ref(pState, LUA_REGISTRYINDEX);
}

void CLuaStrongReference::Release()
{
	if (m_iRef >= 0)
		luaL_unref(m_pReleaseState, LUA_REGISTRYINDEX, m_iRef);
	m_iRef = LUA_NOREF;
}

void CLuaStrongReference::Push(lua_State* pState) const
{
	if (m_iRef >= 0)
		lua_rawgeti(pState, LUA_REGISTRYINDEX, m_iRef);
	else
		lua_pushnil(pState);
}

} // namespace Talvex3D
