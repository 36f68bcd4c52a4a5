#pragma once

#include <Engine/BaseObject.h>
#include <LuaScripting/LuaReference.h>

#include <lua.hpp>

namespace Talvex3D
{

// What a reflected class is to one Lua machine: its class table (the metatable of its objects)
// and its name. Kept as the class's user data under the machine's id.
struct tLuaClassType
{
	CLuaStrongReference m_Metatable;
	char m_szName[64];
};

// The block of an object userdata. The tag tells it from any other full userdata (file handles);
// the object is held by one reference until the userdata is collected.
struct tLuaObjectBlock
{
	const void* m_pTag;
	CBaseObject* m_pObject;
};

// Live script references, for leak checks.
extern int g_iUserDataCount;

// The Lua side of an engine object: its class type and a holder of its userdata, so that the
// object is the same Lua value every time it is pushed while that value lives. The holder's value
// is weak, so the engine never keeps the userdata alive.
class CScriptReference : public IUserData
{
  public:
	CScriptReference(tLuaClassType* pType, lua_State* L, CBaseObject* pOwner);
	~CScriptReference() override;

	// Pushes the object's userdata, making it on first use; nil for null or an object whose class
	// Lua does not know.
	static void PushObject(CBaseObject* pObject, lua_State* L);
	// The block of an object userdata at iIndex, or null for any other value.
	static tLuaObjectBlock* ToBlock(lua_State* L, int iIndex);
	// The object of an object userdata at iIndex; null for other values and collected ones.
	static CBaseObject* ToObject(lua_State* L, int iIndex)
	{
		tLuaObjectBlock* pBlock = ToBlock(L, iIndex);
		return pBlock != nullptr ? pBlock->m_pObject : nullptr;
	}
	// True when the object userdata at iIndex is the one its object's holder keeps.
	static bool IsHeld(lua_State* L, int iIndex);
	// __gc of the object userdata at iIndex (an absolute index): drops its reference to the
	// object, once.
	static void Collect(lua_State* L, int iIndex);

	tLuaClassType* m_pType;
	lua_State* m_pState;
	CLuaStrongReference m_Holder;
	CBaseObject* m_pOwner;
};

} // namespace Talvex3D
