#include <LuaScripting/LuaScriptReference.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/Error.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

int g_iUserDataCount = 0;

// Its address marks the blocks of object userdata.
static const char g_ObjectTag = 0;

CScriptReference::CScriptReference(tLuaClassType* pType, lua_State* L, CBaseObject* pOwner)
    : m_pType(pType), m_pState(L), m_pOwner(pOwner)
{
	g_iUserDataCount++;
}

CScriptReference::~CScriptReference()
{
	g_iUserDataCount--;
}

tLuaObjectBlock* CScriptReference::ToBlock(lua_State* L, int iIndex)
{
	if (lua_type(L, iIndex) != LUA_TUSERDATA || lua_rawlen(L, iIndex) != sizeof(tLuaObjectBlock))
		return nullptr;
	auto* pBlock = static_cast<tLuaObjectBlock*>(lua_touserdata(L, iIndex));
	return pBlock->m_pTag == &g_ObjectTag ? pBlock : nullptr;
}

void CScriptReference::PushObject(CBaseObject* pObject, lua_State* L)
{
	if (pObject == nullptr)
	{
		lua_pushnil(L);
		return;
	}
	CLuaScripting* pVM = CLuaScripting::FromState(L);
	auto* pReference = static_cast<CScriptReference*>(pObject->GetScriptReference());
	if (pReference == nullptr)
	{
		tLuaClassType* pType = pVM->GetClassType(pObject->GetReflectedClass());
		if (pType == nullptr)
		{
			lua_pushnil(L);
			return;
		}
		pReference = new CScriptReference(pType, pVM->GetState(), pObject);
		pObject->AddScriptReference(pReference);
		if (pObject->GetScriptReference() != pReference)
		{
			delete pReference;
			lua_pushnil(L);
			return;
		}
	}

	lua_checkstack(L, 4);
	if (!pReference->m_Holder.IsEmpty())
	{
		pReference->m_Holder.Push(L);
		if (lua_rawgeti(L, -1, 1) == LUA_TUSERDATA)
		{
			lua_remove(L, -2);
			return;
		}
		lua_pop(L, 1);
	}
	else
	{
		lua_createtable(L, 1, 0);
		pVM->PushWeakValues(L);
		lua_setmetatable(L, -2);
		lua_pushvalue(L, -1);
		pReference->m_Holder.Set(L, pVM->GetState());
	}

	// holder on top
	auto* pBlock = static_cast<tLuaObjectBlock*>(lua_newuserdata(L, sizeof(tLuaObjectBlock)));
	pBlock->m_pTag = &g_ObjectTag;
	pBlock->m_pObject = pObject;
	pObject->AddRef();
	pReference->m_pType->m_Metatable.Push(L);
	lua_setmetatable(L, -2);
	lua_pushvalue(L, -1);
	lua_rawseti(L, -3, 1);
	lua_remove(L, -2);
}

bool CScriptReference::IsHeld(lua_State* L, int iIndex)
{
	tLuaObjectBlock* pBlock = ToBlock(L, iIndex);
	CBaseObject* pObject = pBlock != nullptr ? pBlock->m_pObject : nullptr;
	auto* pReference = pObject != nullptr ? static_cast<CScriptReference*>(pObject->GetScriptReference()) : nullptr;
	if (pReference == nullptr || pReference->m_Holder.IsEmpty())
		return false;
	iIndex = lua_absindex(L, iIndex);
	pReference->m_Holder.Push(L);
	lua_rawgeti(L, -1, 1);
	bool bHeld = lua_rawequal(L, -1, iIndex);
	lua_pop(L, 2);
	return bHeld;
}

void CScriptReference::Collect(lua_State* L, int iIndex)
{
	tLuaObjectBlock* pBlock = ToBlock(L, iIndex);
	CBaseObject* pObject = pBlock != nullptr ? pBlock->m_pObject : nullptr;
	if (pObject == nullptr)
		return; // already collected: __gc was called by hand
	pBlock->m_pObject = nullptr;

	// A userdata found unreachable has left its holder already, and a newer one may have taken
	// its place: then the holder stays for that one. A userdata collected by hand is still there.
	auto* pReference = static_cast<CScriptReference*>(pObject->GetScriptReference());
	if (pReference != nullptr && !pReference->m_Holder.IsEmpty())
	{
		pReference->m_Holder.Push(L);
		lua_rawgeti(L, -1, 1);
		bool bMine = lua_isnil(L, -1) || lua_rawequal(L, -1, iIndex);
		lua_pop(L, 2);
		if (bMine)
			pReference->m_Holder.Release();
	}
	pObject->Release();
}

} // namespace Talvex3D
