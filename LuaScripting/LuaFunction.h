#pragma once

#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>
#include <LuaScripting/LuaReference.h>

#include <lua.hpp>

namespace Talvex3D
{

class CLuaScripting;
class CLuaScriptEnvironment;

// A Lua function held by the engine. It runs in the environment that was current when it was
// taken, which it keeps alive.
class CLuaFunction : public CFunction
{
  public:
	CLuaFunction(CLuaScripting* pVM, lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment);

	bool Call(const CArgumentArray& Arguments, CReturnValue* pReturn) override;

  private:
	CLuaScripting* m_pVM;
	Strong<CLuaScriptEnvironment> m_pEnvironment;
	CLuaStrongReference m_Function;
};

// Any other Lua value (threads, foreign userdata) carried through the engine by reference.
class CArgumentLuaRef : public CArgument
{
  public:
	CArgumentLuaRef(CLuaScripting* pVM, lua_State* L, int iIndex);

	CArgument* Clone() const override;

	CLuaScripting* m_pVM;
	CLuaStrongReference m_Reference;
};

} // namespace Talvex3D
