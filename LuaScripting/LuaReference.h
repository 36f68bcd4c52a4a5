#pragma once

#include <lua.hpp>

namespace Talvex3D
{

// A registry reference that keeps one Lua value alive until it is released. Every reference is
// known to its machine, which lets go of them all when it closes its state, so one that outlives
// the machine never touches a closed state.
class CLuaStrongReference
{
  public:
	CLuaStrongReference() = default;
	~CLuaStrongReference()
	{
		Release();
	}
	CLuaStrongReference(const CLuaStrongReference&) = delete;
	CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;

	// Releases a held reference, then takes the value on top of pState's stack (popping it).
	// pReleaseState is the state that releases it later: the main state, as threads may die first.
	void Set(lua_State* pState, lua_State* pReleaseState);
	void Release();
	// Pushes the referenced value; nil when empty.
	void Push(lua_State* pState) const;
	bool IsEmpty() const
	{
		return m_iRef < 0;
	}

	// The machine closing its state: forget the reference without releasing it.
	void Detach();

  private:
	friend class CLuaScripting;

	lua_State* m_pState = nullptr;
	lua_State* m_pReleaseState = nullptr;
	int m_iRef = LUA_NOREF;
	CLuaStrongReference* m_pPrevious = nullptr;
	CLuaStrongReference* m_pNext = nullptr;
};

} // namespace Talvex3D
