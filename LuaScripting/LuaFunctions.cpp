#include <LuaScripting/LuaFunctions.h>
#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScriptReference.h>
#include <LuaScripting/LuaScripting.h>
#include <LuaScripting/LuaUtil.h>

#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

// Calls the native; false leaves its error text in the last-error buffer. Kept apart from the
// Lua error that follows, so that every C++ object is gone before that error unwinds the stack.
static bool CallNative(lua_State* L, int iFirst, int iCount, const ScriptFunction* pFunction, bool bThisCall,
                       void* pUser, int& nResults)
{
	CLuaScripting* pVM = CLuaScripting::FromState(L);
	CLuaScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment();
	int iArgumentFirst = bThisCall ? iFirst + 1 : iFirst;
	int nArguments = bThisCall ? iCount - 1 : iCount;

	CArgumentArray Arguments(nArguments > 0 ? nArguments : 0);
	for (int i = 0; i < nArguments; i++)
	{
		CArgument* pArgument = pVM->CreateArgument(L, iArgumentFirst + i, pEnvironment);
		if (pArgument == nullptr)
			return SetError("Unable to convert argument %d: table too deep or too large", i + 1);
		Arguments.Push(pArgument);
	}

	CNativeState State;
	State.m_pScripting = pVM->GetScripting();
	State.m_pResource = pEnvironment != nullptr ? pEnvironment->m_pResource : nullptr;
	State.m_pEnvironment = pEnvironment;
	State.m_pArguments = &Arguments;
	if (bThisCall)
		State.SetThis(CScriptReference::ToObject(L, iFirst));

	bool bResult = pFunction->Call(&State, nArguments, pUser);
	TALVEX_ASSERT(bResult != State.m_bHasError);
	if (bResult && !State.m_RVal.IsEmpty())
	{
		pVM->PushArgument(State.m_RVal.Get(0), L, pEnvironment);
		nResults = 1;
	}
	return bResult;
}

int LuaFunctionGeneric(lua_State* L, int iFirst, int iCount, const ScriptFunction* pFunction, bool bThisCall,
                       void* pUser)
{
	int nResults = 0;
	// The server's code in between is not ready for a memory error: what it takes is let through.
	CLuaScripting* pVM = CLuaScripting::FromState(L);
	bool bLimited = pVM->LiftMemoryLimit();
	bool bResult = CallNative(L, iFirst, iCount, pFunction, bThisCall, pUser, nResults);
	pVM->RestoreMemoryLimit(bLimited);
	if (!bResult)
		return luaL_error(L, "%s", GetError());
	return nResults;
}

int LuaFunctionStatic(lua_State* L)
{
	auto* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
	return LuaFunctionGeneric(L, 1, lua_gettop(L), pFunction, false, lua_touserdata(L, lua_upvalueindex(2)));
}

int LuaFunctionThiscall(lua_State* L)
{
	auto* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
	return LuaFunctionGeneric(L, 1, lua_gettop(L), pFunction, true, lua_touserdata(L, lua_upvalueindex(2)));
}

int LuaFunctionCallback(lua_State* L)
{
	tLuaObjectBlock* ppUserData = CScriptReference::ToBlock(L, lua_upvalueindex(1));
	TALVEX_ASSERT(ppUserData);
	if (ppUserData == nullptr || ppUserData->m_pObject == nullptr)
		return luaL_error(L, "function is gone");
	return LuaFunctionGeneric(L, 1, lua_gettop(L), CLuaScripting::FromState(L)->GetCallbackFunction(), false,
	                          static_cast<CFunction*>(ppUserData->m_pObject));
}

// __call of reflection.Function objects: the call goes to the engine function.
int LuaFunctionObjectCall(lua_State* L)
{
	auto* pFunction = dynamic_cast<CFunction*>(CScriptReference::ToObject(L, 1));
	if (pFunction == nullptr)
		return luaL_error(L, "function is gone");
	return LuaFunctionGeneric(L, 2, lua_gettop(L) - 1, CLuaScripting::FromState(L)->GetCallbackFunction(), false,
	                          pFunction);
}

// The text of a key for property lookups: strings as they are, numbers as their text (taken from
// a copy, so the key itself is unchanged); null for keys that have no text form. A text is left
// on the stack in every case that returns one.
static const char* PushKeyText(lua_State* L, int iKey)
{
	int iType = lua_type(L, iKey);
	if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
		return nullptr;
	lua_pushvalue(L, iKey);
	return lua_tostring(L, -1);
}

// The property named by the key at iKey in the property table at iProperties, or null.
static const ReflectedProperty* FindProperty(lua_State* L, int iProperties, int iKey, const char** pszKey)
{
	*pszKey = PushKeyText(L, iKey);
	if (*pszKey == nullptr)
	{
		lua_pushnil(L); // keeps the stack shape of a text
		*pszKey = "?";
		return nullptr;
	}
	lua_pushvalue(L, -1);
	lua_rawget(L, iProperties);
	auto* pProperty = static_cast<const ReflectedProperty*>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	return pProperty;
}

int LuaFunctionObjectIndex(lua_State* L)
{
	const char* szKey;
	const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(2), 2, &szKey);
	lua_pop(L, 1);
	if (pProperty != nullptr)
		return LuaFunctionGeneric(L, 1, 1, &pProperty->m_Getter, true, pProperty->m_pUser);
	lua_pushvalue(L, 2);
	lua_rawget(L, lua_upvalueindex(1));
	return 1;
}

int LuaFunctionObjectNewIndex(lua_State* L)
{
	const char* szKey;
	const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(2), 2, &szKey);
	if (pProperty == nullptr)
		return luaL_error(L, "property '%s' not found", szKey);
	if (pProperty->IsReadOnly())
		return luaL_error(L, "property '%s' readonly", szKey);
	lua_settop(L, 3);
	lua_remove(L, 2);
	return LuaFunctionGeneric(L, 1, 2, &pProperty->m_Setter, true, pProperty->m_pUser);
}

int LuaFunctionObjectToString(lua_State* L)
{
	auto* pClass = static_cast<ReflectedClass*>(lua_touserdata(L, lua_upvalueindex(1)));
	lua_settop(L, 1);
	return LuaFunctionGeneric(L, 1, 1, &pClass->m_ToString, true, pClass->m_pToStringUser);
}

int LuaFunctionObjectIsA(lua_State* L)
{
	lua_pushboolean(L, CLuaUtil::IsA(L, 1, 2));
	return 1;
}

int LuaFunctionNamespaceIndex(lua_State* L)
{
	const char* szKey;
	const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(2), 2, &szKey);
	lua_pop(L, 1);
	if (pProperty != nullptr)
		return LuaFunctionGeneric(L, lua_gettop(L) + 1, 0, &pProperty->m_Getter, false, pProperty->m_pUser);
	lua_pushvalue(L, 2);
	lua_rawget(L, lua_upvalueindex(1));
	return 1;
}

int LuaFunctionNamespaceNewIndex(lua_State* L)
{
	const char* szKey;
	lua_settop(L, 3);
	const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(2), 2, &szKey);
	if (pProperty != nullptr)
	{
		if (pProperty->IsReadOnly())
			return luaL_error(L, "property '%s' readonly", szKey);
		return LuaFunctionGeneric(L, 3, 1, &pProperty->m_Setter, false, pProperty->m_pUser);
	}
	if (!lua_toboolean(L, lua_upvalueindex(3)))
		return luaL_error(L, "property '%s' not found", szKey);
	lua_settop(L, 3);
	lua_rawset(L, lua_upvalueindex(1));
	return 0;
}

} // namespace Talvex3D
