#include <LuaScripting/LuaFunctions.h>
#include <LuaScripting/LuaSandbox.h>
#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScriptReference.h>
#include <LuaScripting/LuaScripting.h>
#include <LuaScripting/LuaUtil.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/IntrusiveList.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptingNatives.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Talvex3D
{

// Instructions between two looks at the time budget.
static constexpr int HookCount = 100;

// Before each block: the account that pays for it. Eight bytes keep the block aligned for Lua's
// widest types (numbers, integers, pointers), all that its objects and userdata hold.
static constexpr size_t BLOCK_HEADER = 8;
static_assert(BLOCK_HEADER >= alignof(lua_Number) && BLOCK_HEADER >= alignof(lua_Integer) &&
              BLOCK_HEADER >= alignof(void*) && BLOCK_HEADER >= sizeof(uint32_t));

static void* Allocate(void* pUser, void* pBlock, size_t iOldSize, size_t iNewSize)
{
	auto* pMemory = static_cast<tLuaMemory*>(pUser);
	char* pHeader = pBlock != nullptr ? static_cast<char*>(pBlock) - BLOCK_HEADER : nullptr;
	// Without a block, the old size is the type of object to make.
	size_t iOld = pBlock != nullptr ? iOldSize : 0;
	uint32_t uPayer = pHeader != nullptr ? *reinterpret_cast<uint32_t*>(pHeader) : pMemory->m_uPayer;
	size_t& uHeld = pMemory->m_Accounts[uPayer].m_uBytes;
	if (iNewSize == 0)
	{
		std::free(pHeader);
		pMemory->m_uBytes -= iOld;
		uHeld -= iOld;
		return nullptr;
	}
	if (iNewSize > iOld && pMemory->m_bLimited &&
	    (pMemory->m_uBytes > pMemory->m_uLimit || iNewSize - iOld > pMemory->m_uLimit - pMemory->m_uBytes))
	{
		if (!pMemory->m_bRefused)
		{
			pMemory->m_bRefused = true;
			pMemory->m_uRefusedPayer = pMemory->m_uPayer;
			pMemory->m_uRefusedBytes = iNewSize - iOld;
		}
		return nullptr;
	}
	void* pNew = std::realloc(pHeader, iNewSize + BLOCK_HEADER);
	if (pNew == nullptr)
	{
		// A shrink that fails keeps the old block, which is still large enough.
		if (pBlock == nullptr || iNewSize > iOldSize)
			return nullptr;
		pNew = pHeader;
	}
	*static_cast<uint32_t*>(pNew) = uPayer;
	pMemory->m_uBytes += iNewSize - iOld;
	uHeld += iNewSize - iOld;
	return static_cast<char*>(pNew) + BLOCK_HEADER;
}

static int Panic(lua_State* L)
{
	const char* szMessage = lua_tostring(L, -1);
	std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
	             szMessage != nullptr ? szMessage : "error object is not a string");
	std::fflush(stderr);
	return 0;
}

// The count hook: the point at which a call that went over its time budget is stopped.
static void Hook(lua_State* L, lua_Debug*)
{
	CLuaScripting* pVM = *static_cast<CLuaScripting**>(lua_getextraspace(L));
	const CScriptBudget& Budget = pVM->m_pScripting->m_Budget;
	if (!Budget.IsOver())
		return;
	// From now on every instruction raises the error, so a script's own pcall cannot swallow it
	// for ever: the first instruction outside a pcall ends the call.
	lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
	CLuaScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment();
	const char* szResource = pEnvironment != nullptr ? pEnvironment->m_strResourceName.c_str() : "";
	char szMessage[256];
	Budget.FormatError(szMessage, sizeof(szMessage), szResource);
	luaL_error(L, "%s", szMessage);
}

static bool CallFunctionObject(CNativeState* pState, int, void* pUser)
{
	if (static_cast<CFunction*>(pUser)->Call(*pState->m_pArguments, &pState->m_RVal))
		return true;
	return pState->Error("%s", GetError());
}

CLuaScripting::CLuaScripting(CScripting* pScripting)
    : CScriptingVM(pScripting), m_uiID(CRC32Hash::GetHash("Lua", 3, false)),
      m_CallbackFunction("", "", CallFunctionObject)
{
	m_pState = lua_newstate(Allocate, &m_Memory);
	lua_atpanic(m_pState, Panic);
	*static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
	lua_sethook(m_pState, Hook, LUA_MASKCOUNT, HookCount);
	OpenLuaLibraries(m_pState);

	m_Objects.Open(m_pState);

	lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

CLuaScripting::~CLuaScripting()
{
	// Nothing that outlives the state may release into it: class records and references held by
	// engine objects are forgotten first. The objects that userdata stood for are let go of once
	// the state is gone.
	ReleaseClassTypes(&m_pScripting->m_Global);
	while (m_pReferences != nullptr)
	{
		CLuaStrongReference* pReference = m_pReferences;
		m_pReferences = pReference->m_pNext;
		pReference->Detach();
	}
	m_bClosing = true;
	lua_close(m_pState);
	m_Objects.ReleaseAll();
}

void CLuaScripting::ReleaseClassTypes(ReflectedNamespace* pNamespace)
{
	for (const auto& pClass : pNamespace->GetClasses())
	{
		if (tLuaClassType* pType = GetClassType(pClass.get()))
			pType->m_Metatable.Release();
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
		ReleaseClassTypes(pChild.get());
}

tLuaClassType* CLuaScripting::GetClassType(ReflectedClass* pClass) const
{
	void** ppType = pClass != nullptr ? pClass->GetUserData().GetUserData(m_uiID) : nullptr;
	return ppType != nullptr ? static_cast<tLuaClassType*>(*ppType) : nullptr;
}

void CLuaScripting::LinkReference(CLuaStrongReference* pReference)
{
	pReference->m_pPrevious = nullptr;
	pReference->m_pNext = m_pReferences;
	if (m_pReferences != nullptr)
		m_pReferences->m_pPrevious = pReference;
	m_pReferences = pReference;
}

void CLuaScripting::UnlinkReference(CLuaStrongReference* pReference)
{
	if (pReference->m_pPrevious != nullptr)
		pReference->m_pPrevious->m_pNext = pReference->m_pNext;
	else
		m_pReferences = pReference->m_pNext;
	if (pReference->m_pNext != nullptr)
		pReference->m_pNext->m_pPrevious = pReference->m_pPrevious;
	pReference->m_pPrevious = pReference->m_pNext = nullptr;
}

void CLuaScripting::PushEnvironment(tLuaEnvironmentNode* pNode)
{
	IntrusiveAppend(m_pEnvironmentHead, m_pEnvironmentTail, pNode);
	m_iEnvironmentCount++;
	m_Memory.m_uPayer = pNode->m_pEnvironment != nullptr ? pNode->m_pEnvironment->GetAccount() : 0;
}

void CLuaScripting::PopEnvironment(tLuaEnvironmentNode* pNode)
{
	IntrusiveUnlink(m_pEnvironmentHead, m_pEnvironmentTail, pNode);
	m_iEnvironmentCount--;
	CLuaScriptEnvironment* pEnvironment = GetCurrentEnvironment();
	m_Memory.m_uPayer = pEnvironment != nullptr ? pEnvironment->GetAccount() : 0;
}

uint32_t CLuaScripting::OpenAccount(CLuaScriptEnvironment* pEnvironment)
{
	std::vector<tLuaAccount>& Accounts = m_Memory.m_Accounts;
	for (size_t i = 1; i < Accounts.size(); i++)
	{
		if (Accounts[i].m_pEnvironment == nullptr && Accounts[i].m_uBytes == 0)
		{
			Accounts[i].m_pEnvironment = pEnvironment;
			return static_cast<uint32_t>(i);
		}
	}
	Accounts.push_back({0, pEnvironment});
	return static_cast<uint32_t>(Accounts.size() - 1);
}

void CLuaScripting::StopMemoryHolder()
{
	m_Memory.m_bRefused = false;
	const tLuaAccount* pHolder = nullptr;
	for (const tLuaAccount& Account : m_Memory.m_Accounts)
	{
		if (Account.m_pEnvironment != nullptr && !Account.m_pEnvironment->m_bStopped &&
		    (pHolder == nullptr || Account.m_uBytes > pHolder->m_uBytes))
			pHolder = &Account;
	}
	const tLuaAccount& Refused = m_Memory.m_Accounts[m_Memory.m_uRefusedPayer];
	// Only while the machine is still full after a collection (the library's buffers fail
	// without one), and only one that holds most of the memory and without which what was asked
	// for would fit: a script that asks for more than the machine may take is its own fault, and
	// a machine shared by many busy resources has no one to blame.
	const size_t uLimit = m_Memory.m_uLimit;
	const size_t uAsked = m_Memory.m_uRefusedBytes;
	if (pHolder == nullptr || pHolder == &Refused || pHolder->m_uBytes <= uLimit / 2)
		return;
	lua_gc(m_pState, LUA_GCCOLLECT, 0);
	if (pHolder->m_uBytes <= uLimit / 2 || m_Memory.m_uBytes + std::max(uAsked, uLimit / 16) <= uLimit ||
	    m_Memory.m_uBytes - pHolder->m_uBytes + uAsked > uLimit)
		return;
	CLuaScriptEnvironment* pEnvironment = pHolder->m_pEnvironment;
	Context::LogError("Resource %s holds %.1f MB of the %.0f MB that Lua scripts share, so that resource %s gets "
	                  "no memory: resource %s is stopped",
	                  pEnvironment->m_strResourceName.c_str(), static_cast<double>(pHolder->m_uBytes) / (1 << 20),
	                  static_cast<double>(m_Memory.m_uLimit) / (1 << 20),
	                  Refused.m_pEnvironment != nullptr ? Refused.m_pEnvironment->m_strResourceName.c_str() : "?",
	                  pEnvironment->m_strResourceName.c_str());
	m_pScripting->RequestStop(pEnvironment);
}

// The text of an error value; values without one are named by their type.
static const char* ErrorText(lua_State* L)
{
	if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
		return lua_tostring(L, -1);
	return lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
}

bool CLuaScripting::Call(CLuaScriptEnvironment* pEnvironment, int nArgs, int nResults)
{
	lua_State* L = m_pState;
	Strong<CLuaScriptEnvironment> pHold(pEnvironment);
	tLuaEnvironmentNode node;
	node.m_pEnvironment = pEnvironment;
	PushEnvironment(&node);
	CScriptBudget& Budget = m_pScripting->m_Budget;
	Budget.Enter();
	bool bLimited = m_Memory.m_bLimited;
	m_Memory.m_bLimited = true;
	int iStatus = lua_pcallk(L, nArgs, nResults, 0, 0, nullptr);
	m_Memory.m_bLimited = bLimited;
	bool bStopped = Budget.IsOver();
	Budget.Leave();
	// The stopped call is over: the next one runs at the usual pace.
	if (bStopped && !Budget.IsRunning())
		lua_sethook(L, Hook, LUA_MASKCOUNT, HookCount);
	PopEnvironment(&node);
	if (m_Memory.m_bRefused && m_iEnvironmentCount == 0)
		StopMemoryHolder();
	// The library's buffers report a refused block in a text of their own.
	if (iStatus == LUA_ERRMEM ||
	    (iStatus != LUA_OK && lua_type(L, -1) == LUA_TSTRING && std::strstr(lua_tostring(L, -1), "not enough memory")))
	{
		char szMessage[256];
		CScriptBudget::FormatMemoryError(szMessage, sizeof(szMessage),
		                                 pEnvironment != nullptr ? pEnvironment->m_strResourceName.c_str() : "");
		Context::LogError("SCRIPT ERROR: %s", szMessage);
		lua_pop(L, 1);
		// What the call made is garbage now; the library's buffers never collect before they fail.
		lua_gc(L, LUA_GCCOLLECT, 0);
		return false;
	}
	if (iStatus != LUA_OK)
	{
		int iTop = lua_gettop(L);
		Context::LogError("SCRIPT ERROR: %s", ErrorText(L));
		lua_settop(L, iTop - 1);
		return false;
	}
	return true;
}

void CLuaScripting::CollectGarbage()
{
	lua_gc(m_pState, LUA_GCCOLLECT, 0);
	m_Objects.ReleaseCollected(m_pState);
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char*)
{
	return new CLuaScriptEnvironment(this);
}

void CLuaScripting::RegisterLuaFunction(const ScriptFunction* pFunction, bool bThisCall, void* pUser)
{
	lua_pushlightuserdata(m_pState, const_cast<ScriptFunction*>(pFunction));
	lua_pushlightuserdata(m_pState, pUser);
	lua_pushcclosure(m_pState, bThisCall ? LuaFunctionThiscall : LuaFunctionStatic, 2);
}

static void DeleteClassType(void** ppData)
{
	delete static_cast<tLuaClassType*>(*ppData);
	*ppData = nullptr;
}

// Pushes a table from property name to property (light userdata) for the properties of the list;
// names already present (from a class nearer the object's own) are kept.
static void AddProperties(lua_State* L, const std::vector<std::unique_ptr<ReflectedProperty>>& properties)
{
	for (const auto& pProperty : properties)
	{
		lua_pushstring(L, pProperty->GetName());
		if (lua_rawget(L, -2) == LUA_TNIL)
		{
			lua_pushstring(L, pProperty->GetName());
			lua_pushlightuserdata(L, pProperty.get());
			lua_rawset(L, -4);
		}
		lua_pop(L, 1);
	}
}

bool CLuaScripting::DefineClasses()
{
	m_pFunctionClass = Talvex3D::GetFunctionClass(m_pScripting);
	return DefineClasses(&m_pScripting->m_Global);
}

bool CLuaScripting::DefineClasses(ReflectedNamespace* pNamespace)
{
	lua_State* L = m_pState;
	lua_checkstack(L, 10);
	bool bResult = true;
	for (const auto& pOwnedClass : pNamespace->GetClasses())
	{
		ReflectedClass* pClass = pOwnedClass.get();
		if (pClass->GetUserData().GetUserData(m_uiID) != nullptr)
			continue;
		int iTop = lua_gettop(L);
		int iParent = 0;
		if (pClass->GetParent() != nullptr)
		{
			tLuaClassType* pLuaType = GetClassType(pClass->GetParent());
			TALVEX_ASSERT(pLuaType);
			if (pLuaType != nullptr)
			{
				pLuaType->m_Metatable.Push(L);
				iParent = lua_gettop(L);
			}
		}
		int iConstructor = 0;
		if (pClass->m_Constructor.HasHandler())
		{
			RegisterLuaFunction(&pClass->m_Constructor, true, pClass->m_pConstructorUser);
			iConstructor = lua_gettop(L);
		}
		CLuaUtil::DefineClass(L, pClass->GetName(), iParent, iConstructor);
		int iClass = lua_gettop(L);

		void** ppType = pClass->GetUserData().AddUserData(m_uiID, DeleteClassType);
		if (ppType == nullptr)
		{
			bResult = false;
			lua_settop(L, iTop);
			continue;
		}
		auto* pType = new tLuaClassType;
		std::snprintf(pType->m_szName, sizeof(pType->m_szName), "%s", pClass->GetName());
		lua_pushvalue(L, iClass);
		pType->m_Metatable.Set(L, L);
		*ppType = pType;

		lua_pushcfunction(L, LuaFunctionObjectIsA);
		lua_setfield(L, iClass, "is_a");

		lua_newtable(L);
		for (ReflectedClass* pOwner = pClass; pOwner != nullptr; pOwner = pOwner->GetParent())
			AddProperties(L, pOwner->GetProperties());
		int iProperties = lua_gettop(L);
		lua_pushvalue(L, iClass);
		lua_pushvalue(L, iProperties);
		lua_pushcclosure(L, LuaFunctionObjectIndex, 2);
		lua_setfield(L, iClass, "__index");
		lua_pushvalue(L, iClass);
		lua_pushvalue(L, iProperties);
		lua_pushcclosure(L, LuaFunctionObjectNewIndex, 2);
		lua_setfield(L, iClass, "__newindex");

		if (pClass->m_ToString.HasHandler())
		{
			lua_pushlightuserdata(L, pClass);
			lua_pushcclosure(L, LuaFunctionObjectToString, 1);
			lua_setfield(L, iClass, "__tostring");
		}
		if (pClass == m_pFunctionClass)
		{
			lua_pushcfunction(L, LuaFunctionObjectCall);
			lua_setfield(L, iClass, "__call");
		}
		for (const auto& pMethod : pClass->GetFunctions())
		{
			RegisterLuaFunction(&pMethod->m_Function, true, pMethod->m_pUser);
			lua_setfield(L, iClass, pMethod->m_Function.GetName());
		}
		lua_settop(L, iTop);
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		if (!DefineClasses(pChild.get()))
			bResult = false;
	}
	return bResult;
}

void CLuaScripting::RegisterNamespace(ReflectedNamespace* pNamespace, CLuaScriptEnvironment* pEnvironment)
{
	lua_State* L = m_pState;
	lua_checkstack(L, 10);
	int iTable = lua_gettop(L);
	for (const auto& pFunction : pNamespace->GetFunctions())
	{
		RegisterLuaFunction(&pFunction->m_Function, false, pFunction->m_pUser);
		lua_setfield(L, iTable, pFunction->m_Function.GetName());
	}
	for (const auto& pClass : pNamespace->GetClasses())
	{
		tLuaClassType* pLuaType = GetClassType(pClass.get());
		TALVEX_ASSERT(pLuaType);
		if (pLuaType == nullptr)
			continue;
		// Scripts get the class's proxy, never the class table that every resource shares.
		pLuaType->m_Metatable.Push(L);
		lua_pushliteral(L, "__metatable");
		lua_rawget(L, -2);
		lua_setfield(L, iTable, pClass->GetName());
		lua_pop(L, 1);
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		lua_newtable(L);
		RegisterNamespace(pChild.get(), pEnvironment);
		if (pChild->GetSecondName() != nullptr)
		{
			lua_pushvalue(L, -1);
			lua_setfield(L, iTable, pChild->GetSecondName());
		}
		lua_setfield(L, iTable, pChild->GetName());
	}

	lua_createtable(L, 0, 2);
	int iMetatable = lua_gettop(L);
	lua_newtable(L);
	AddProperties(L, pNamespace->GetProperties());
	int iProperties = lua_gettop(L);
	lua_pushvalue(L, iMetatable);
	lua_pushvalue(L, iProperties);
	lua_pushboolean(L, pNamespace == &m_pScripting->m_Global);
	lua_pushcclosure(L, LuaFunctionNamespaceIndex, 3);
	lua_setfield(L, iMetatable, "__index");
	lua_pushvalue(L, iMetatable);
	lua_pushvalue(L, iProperties);
	lua_pushboolean(L, pNamespace == &m_pScripting->m_Global);
	lua_pushcclosure(L, LuaFunctionNamespaceNewIndex, 3);
	lua_setfield(L, iMetatable, "__newindex");
	lua_pushvalue(L, iMetatable);
	lua_setmetatable(L, iTable);
	lua_settop(L, iTable);
}

CLuaScripting* RegisterLuaVM(CScripting* pScripting)
{
	auto* pVM = new CLuaScripting(pScripting);
	pScripting->AddVM(CRC32Hash::GetHash("Lua", 3, false), pVM);
	return pVM;
}

} // namespace Talvex3D
