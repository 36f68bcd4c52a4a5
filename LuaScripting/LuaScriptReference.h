#pragma once

#include <Engine/BaseObject.h>
#include <LuaScripting/LuaReference.h>

#include <lua.hpp>

#include <cstddef>
#include <vector>

namespace Talvex3D
{

// What a reflected class is to one Lua machine: its class table (the metatable of its objects)
// and its name. Kept as the class's user data under the machine's id.
struct tLuaClassType
{
	CLuaStrongReference m_Metatable;
	char m_szName[64];
};

// The block of an object userdata. The tag tells it from any other full userdata (file handles).
struct tLuaObjectBlock
{
	const void* m_pTag;
	CBaseObject* m_pObject;
};

// Engine references held for object userdata, for leak checks.
extern int g_iUserDataCount;

// The engine objects that Lua holds. Each object is one userdata while that userdata lives: a
// table with weak values maps the object's address to it. The userdata have no finalizer: Lua 5.3
// keeps every finalized object for one more cycle and counts it as live when it paces the next,
// so a script that makes and drops many of them grows without end. Instead the machine holds one
// reference per object it made a userdata for, and lets go once the collector has removed the
// userdata from the table. Scripts cannot install finalizers, so a userdata that left the table
// is never reachable again. The collector is told what the objects cost, so that it keeps pace.
class CScriptReference
{
  public:
	CScriptReference() = default;
	~CScriptReference();
	CScriptReference(const CScriptReference&) = delete;
	CScriptReference& operator=(const CScriptReference&) = delete;

	// Makes the table of userdata in the state.
	void Open(lua_State* L);
	// After the state closed: lets go of every object.
	void ReleaseAll();

	// Pushes the object's userdata, making it on first use; nil for null or an object whose class
	// Lua does not know.
	static void PushObject(CBaseObject* pObject, lua_State* L);
	// The block of an object userdata at iIndex, or null for any other value.
	static tLuaObjectBlock* ToBlock(lua_State* L, int iIndex);
	// The object of an object userdata at iIndex; null for other values.
	static CBaseObject* ToObject(lua_State* L, int iIndex)
	{
		tLuaObjectBlock* pBlock = ToBlock(L, iIndex);
		return pBlock != nullptr ? pBlock->m_pObject : nullptr;
	}

	// Lets go of every held object whose userdata the collector took.
	void ReleaseCollected(lua_State* L);
	// How many objects are held.
	size_t GetHeldCount() const
	{
		return m_Held.size();
	}

  private:
	void Push(CBaseObject* pObject, lua_State* L);
	void ReleaseCollected(lua_State* L, int iTable);

	CLuaStrongReference m_Userdata;
	// One entry per object held.
	std::vector<CBaseObject*> m_Held;
	// Userdata made since the last pass over the list, and the entries that pass kept.
	size_t m_iMadeSincePass = 0;
	size_t m_iKeptByPass = 0;
	// Bytes of objects not yet told to the collector.
	size_t m_iUntold = 0;
};

} // namespace Talvex3D
