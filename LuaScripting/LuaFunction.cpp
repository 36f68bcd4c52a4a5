/*
 * Wraps Lua values in engine objects that hold them by registry reference. CLuaFunction calls a
 * Lua function from the engine inside its captured environment, sending the arguments out with
 * PushArgument and bringing the single result back with CreateArgument; CArgumentLuaRef carries
 * any other value.
 */
#include <LuaScripting/LuaFunction.h>
#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/Context.h>

namespace Talvex3D
{

CLuaFunction::CLuaFunction(CLuaScripting* pVM, lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment)
    : m_pVM(pVM), m_pEnvironment(pEnvironment)
{
	SetReflectedClass(pVM->GetFunctionClass());
	// Set pops the value it references, so a copy is pushed to leave the caller's stack as it was.
	lua_pushvalue(L, iIndex);
	m_Function.Set(L, pVM->GetState());
}

bool CLuaFunction::Call(const CArgumentArray& Arguments, CReturnValue* pReturn)
{
	if (m_pEnvironment != nullptr && m_pEnvironment->m_bStopped)
		return RefuseStopped(m_pEnvironment->m_strResourceName.c_str());
	lua_State* L = m_pVM->GetState();
	int nArguments = static_cast<int>(Arguments.GetCount());
	// Room for the function and every argument, plus one slot more.
	if (!lua_checkstack(L, nArguments + 2))
	{
		Context::LogError("SCRIPT ERROR: %s", "stack overflow");
		return false;
	}
	m_Function.Push(L);
	for (int i = 0; i < nArguments; i++)
		m_pVM->PushArgument(Arguments.Get(i), L, m_pEnvironment);
	if (!m_pVM->Call(m_pEnvironment, nArguments, pReturn != nullptr ? 1 : 0))
		return false;
	if (pReturn == nullptr)
		return true;

	// The one requested result sits on top; it is popped whether or not its conversion succeeds.
	CArgument* pResult = m_pVM->CreateArgument(L, -1, m_pEnvironment);
	lua_pop(L, 1);
	if (pResult == nullptr)
	{
		Context::LogError("SCRIPT ERROR: %s", "Unable to convert the result: table too deep or too large");
		return false;
	}
	pReturn->Push(pResult);
	return true;
}

CArgumentLuaRef::CArgumentLuaRef(CLuaScripting* pVM, lua_State* L, int iIndex) : CArgument(ARGUMENT_LUAREF), m_pVM(pVM)
{
	lua_pushvalue(L, iIndex);
	m_Reference.Set(L, pVM->GetState());
}

CArgument* CArgumentLuaRef::Clone() const
{
	lua_State* L = m_pVM->GetState();
	m_Reference.Push(L);
	// Each clone takes its own registry slot, so releasing one leaves the other's value alive.
	auto* pClone = new CArgumentLuaRef(m_pVM, L, -1);
	lua_pop(L, 1);
	return pClone;
}

} // namespace Talvex3D
