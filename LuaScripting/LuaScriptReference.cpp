#include <LuaScripting/LuaScriptReference.h>
#include <LuaScripting/LuaScripting.h>

#include <algorithm>

namespace Talvex3D
{

int g_iUserDataCount = 0;

// Its address marks the blocks of object userdata.
static const char g_ObjectTag = 0;

// The list is passed over whole once as many userdata were made since the last pass as that pass
// kept (but not before this many): each entry made pays for about one look, and the list stays
// within twice what a pass keeps, the objects whose userdata live or still await the collector,
// however many of them a script keeps. (Looking at a few entries per userdata instead loses to a
// script that keeps some: looks at entries that stay gain nothing, and the list grows for ever.)
static constexpr size_t MIN_PASS = 1024;
// What an engine object costs besides its userdata, told to the collector as work to do: it
// counts only its own memory, and paced by that alone it lets the objects of dropped userdata
// pile up (and in a long cycle the table of userdata with them) many times over.
static constexpr size_t OBJECT_SIZE = 256;

namespace
{

// Kept in an object's Lua slot: whether a machine holds the object already, so that an object
// pushed again before its entry was looked at gets no second one.
class CLuaHolding : public IUserData
{
  public:
	explicit CLuaHolding(const CScriptReference* pMachine) : m_pMachine(pMachine)
	{
	}

	// The machine's mark on the object, made on first use; null when another machine has one.
	static CLuaHolding* Of(CBaseObject* pObject, const CScriptReference* pMachine)
	{
		auto* pHolding = static_cast<CLuaHolding*>(pObject->GetScriptReference());
		if (pHolding == nullptr)
		{
			pHolding = new CLuaHolding(pMachine);
			pObject->AddScriptReference(pHolding);
		}
		return pHolding->m_pMachine == pMachine ? pHolding : nullptr;
	}

	const CScriptReference* m_pMachine;
	bool m_bHeld = false;
};

} // namespace

CScriptReference::~CScriptReference()
{
	ReleaseAll();
}

void CScriptReference::Open(lua_State* L)
{
	lua_newtable(L);
	lua_createtable(L, 0, 1);
	lua_pushliteral(L, "v");
	lua_setfield(L, -2, "__mode");
	lua_setmetatable(L, -2);
	m_Userdata.Set(L, L);
}

void CScriptReference::ReleaseAll()
{
	std::vector<CBaseObject*> Held;
	Held.swap(m_Held);
	m_iMadeSincePass = m_iKeptByPass = 0;
	g_iUserDataCount -= static_cast<int>(Held.size());
	for (CBaseObject* pObject : Held)
	{
		if (CLuaHolding* pHolding = CLuaHolding::Of(pObject, this))
			pHolding->m_bHeld = false;
		pObject->Release();
	}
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
		lua_pushnil(L);
	else
		CLuaScripting::FromState(L)->GetObjects().Push(pObject, L);
}

void CScriptReference::Push(CBaseObject* pObject, lua_State* L)
{
	lua_checkstack(L, 4);
	m_Userdata.Push(L);
	int iTable = lua_gettop(L);
	if (lua_rawgetp(L, iTable, pObject) == LUA_TUSERDATA)
	{
		lua_remove(L, iTable);
		return;
	}
	lua_pop(L, 1);
	tLuaClassType* pType = CLuaScripting::FromState(L)->GetClassType(pObject->GetReflectedClass());
	if (pType == nullptr)
	{
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	if (++m_iMadeSincePass > std::max(m_iKeptByPass, MIN_PASS))
		ReleaseCollected(L, iTable);

	auto* pBlock = static_cast<tLuaObjectBlock*>(lua_newuserdata(L, sizeof(tLuaObjectBlock)));
	pBlock->m_pTag = &g_ObjectTag;
	pBlock->m_pObject = pObject;
	pType->m_Metatable.Push(L);
	lua_setmetatable(L, -2);
	lua_pushvalue(L, -1);
	lua_rawsetp(L, iTable, pObject);
	lua_remove(L, iTable);
	CLuaHolding* pHolding = CLuaHolding::Of(pObject, this);
	if (pHolding == nullptr || !pHolding->m_bHeld)
	{
		if (pHolding != nullptr)
			pHolding->m_bHeld = true;
		pObject->AddRef();
		m_Held.push_back(pObject);
		g_iUserDataCount++;
	}
	m_iUntold += OBJECT_SIZE;
	if (m_iUntold >= 1024)
	{
		lua_gc(L, LUA_GCSTEP, static_cast<int>(m_iUntold / 1024));
		m_iUntold %= 1024;
	}
}

void CScriptReference::ReleaseCollected(lua_State* L)
{
	lua_checkstack(L, 2);
	m_Userdata.Push(L);
	ReleaseCollected(L, lua_gettop(L));
	lua_pop(L, 1);
}

void CScriptReference::ReleaseCollected(lua_State* L, int iTable)
{
	std::vector<CBaseObject*> Collected;
	size_t iKept = 0;
	for (CBaseObject* pObject : m_Held)
	{
		bool bCollected = lua_rawgetp(L, iTable, pObject) == LUA_TNIL;
		lua_pop(L, 1);
		if (bCollected)
			Collected.push_back(pObject);
		else
			m_Held[iKept++] = pObject;
	}
	m_Held.resize(iKept);
	m_iKeptByPass = iKept;
	m_iMadeSincePass = 0;
	// All out of the list before any release, which may run any destructor, and that may push
	// one of the others again.
	for (CBaseObject* pObject : Collected)
	{
		if (CLuaHolding* pHolding = CLuaHolding::Of(pObject, this))
			pHolding->m_bHeld = false;
	}
	g_iUserDataCount -= static_cast<int>(Collected.size());
	for (CBaseObject* pObject : Collected)
		pObject->Release();
}

} // namespace Talvex3D
