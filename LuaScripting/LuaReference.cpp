/*
 * Keeps Lua values alive through registry slots: Set takes a slot and links the reference into its
 * machine's list, Release unlinks and frees it, and Detach forgets both without touching Lua.
 */
#include <LuaScripting/LuaReference.h>
#include <LuaScripting/LuaScripting.h>

namespace Talvex3D
{

void CLuaStrongReference::Set(lua_State* pState, lua_State* pReleaseState)
{
	Release();
	m_pState = pState;
	m_pReleaseState = pReleaseState;
	m_iRef = luaL_ref(pState, LUA_REGISTRYINDEX);
	// luaL_ref gives a negative code for nil, which holds nothing and so is never linked.
	if (m_iRef >= 0)
		CLuaScripting::FromState(pReleaseState)->LinkReference(this);
}

void CLuaStrongReference::Release()
{
	if (m_iRef >= 0)
	{
		CLuaScripting::FromState(m_pReleaseState)->UnlinkReference(this);
		luaL_unref(m_pReleaseState, LUA_REGISTRYINDEX, m_iRef);
	}
	// Reset in every case, so a second Release, or the destructor after one, does nothing.
	m_iRef = LUA_NOREF;
}

void CLuaStrongReference::Detach()
{
	m_iRef = LUA_NOREF;
	m_pState = m_pReleaseState = nullptr;
	m_pPrevious = m_pNext = nullptr;
}

void CLuaStrongReference::Push(lua_State* pState) const
{
	if (m_iRef >= 0)
		lua_rawgeti(pState, LUA_REGISTRYINDEX, m_iRef);
	else
		lua_pushnil(pState);
}

} // namespace Talvex3D
