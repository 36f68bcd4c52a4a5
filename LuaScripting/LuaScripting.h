#pragma once

#include <Engine/Scripting.h>
#include <LuaScripting/LuaReference.h>
#include <LuaScripting/LuaScriptReference.h>

#include <lua.hpp>

#include <cstdint>
#include <vector>

namespace Talvex3D
{

class CArgument;
class CLuaScriptEnvironment;

// One entry of the environment stack. Each protected call pushes one that lives on its own C
// stack; the tail is the environment whose code is running.
struct tLuaEnvironmentNode
{
	tLuaEnvironmentNode* m_pPrevious = nullptr;
	tLuaEnvironmentNode* m_pNext = nullptr;
	CLuaScriptEnvironment* m_pEnvironment = nullptr;
};

// What the blocks of one environment take (account 0: the machine's own, made outside any).
struct tLuaAccount
{
	size_t m_uBytes = 0;
	// Null once the environment is gone; the account is used again when its last block is freed.
	CLuaScriptEnvironment* m_pEnvironment = nullptr;
};

// What the state's allocator counts. Growth past the limit is refused only while a script runs:
// Lua then raises "not enough memory" inside the script's protected call. The server's own pushes
// (arguments, results of natives) are never refused, so that no memory error can unwind through
// C++ frames or reach the panic handler. Each block carries the account of the environment that
// ran when it was made, which pays for it until it is freed, so that the machine can tell which
// resource holds the memory that another is refused.
struct tLuaMemory
{
	size_t m_uBytes = 0;
	size_t m_uLimit = CScriptBudget::MemoryLimit;
	bool m_bLimited = false;
	uint32_t m_uPayer = 0;
	std::vector<tLuaAccount> m_Accounts = std::vector<tLuaAccount>(1);
	// The first growth refused since the last look: the account that asked, and for how much.
	bool m_bRefused = false;
	uint32_t m_uRefusedPayer = 0;
	size_t m_uRefusedBytes = 0;
};

// The Lua 5.3 machine: one shared state in which every resource runs in its own sandbox table.
class CLuaScripting : public CScriptingVM
{
  public:
	explicit CLuaScripting(CScripting* pScripting);
	~CLuaScripting() override;

	bool DefineClasses() override;
	void CollectGarbage() override;
	CScriptEnvironment* CreateEnvironment(const char* szName) override;
	// False when the values hold more than MaxHashTwins strings that Lua's string hash cannot
	// tell apart (one length, equal on the bytes it reads): interned strings of up to 40 bytes
	// across all the values, longer keys within one table.
	bool CanTakeInBulk(const CArgumentArray& Arguments) const override;
	static constexpr size_t MaxHashTwins = 32;

	// Publishes the classes of a namespace and of its children; false when one could not be.
	bool DefineClasses(ReflectedNamespace* pNamespace);
	// Fills the table on top of the stack with the namespace's functions, classes and children.
	void RegisterNamespace(ReflectedNamespace* pNamespace, CLuaScriptEnvironment* pEnvironment);
	// Pushes a closure that calls the native.
	void RegisterLuaFunction(const ScriptFunction* pFunction, bool bThisCall, void* pUser);

	// Pushes the value as Lua sees it; always one value.
	int PushArgument(const CArgument* pArgument, lua_State* L, CLuaScriptEnvironment* pEnvironment);
	// The engine value of the Lua value at iIndex, or null when a table is too deep, too large or
	// cyclic to convert. Functions taken keep the current environment.
	CArgument* CreateArgument(lua_State* L, int iIndex);
	CArgument* CreateArgument(lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment);

	static CLuaScripting* FromState(lua_State* L)
	{
		return *static_cast<CLuaScripting**>(lua_getextraspace(L));
	}
	lua_State* GetState() const
	{
		return m_pState;
	}
	CScripting* GetScripting() const
	{
		return m_pScripting;
	}
	// What the class is to this machine, or null before DefineClasses reached it.
	tLuaClassType* GetClassType(ReflectedClass* pClass) const;
	// The registry's class "Function" (found by DefineClasses), which Lua functions held by the
	// engine belong to.
	ReflectedClass* GetFunctionClass() const
	{
		return m_pFunctionClass;
	}
	uint32_t GetID() const
	{
		return m_uiID;
	}
	// Calls an engine function (user pointer: the CFunction) with the arguments of a native call.
	const ScriptFunction* GetCallbackFunction() const
	{
		return &m_CallbackFunction;
	}

	CLuaScriptEnvironment* GetCurrentEnvironment() const
	{
		return m_pEnvironmentTail != nullptr ? m_pEnvironmentTail->m_pEnvironment : nullptr;
	}
	void PushEnvironment(tLuaEnvironmentNode* pNode);
	void PopEnvironment(tLuaEnvironmentNode* pNode);

	// Runs the function below its nArgs arguments in pEnvironment (which may be null); a failure
	// is logged as a script error and the stack left as before the call.
	bool Call(CLuaScriptEnvironment* pEnvironment, int nArgs, int nResults);

	// The engine objects that Lua holds.
	CScriptReference& GetObjects()
	{
		return m_Objects;
	}

	// True while the state closes: every finalizer then runs, whatever still holds its object.
	bool IsClosing() const
	{
		return m_bClosing;
	}

	void LinkReference(CLuaStrongReference* pReference);
	void UnlinkReference(CLuaStrongReference* pReference);

	// What the state's values take, and the most that scripts may make them take.
	size_t GetMemoryUsed() const
	{
		return m_Memory.m_uBytes;
	}
	void SetMemoryLimit(size_t uBytes)
	{
		m_Memory.m_uLimit = uBytes;
	}
	// Lets the server's own code (a native called by a script) allocate beyond the limit; returns
	// what to restore.
	bool LiftMemoryLimit()
	{
		bool bLimited = m_Memory.m_bLimited;
		m_Memory.m_bLimited = false;
		return bLimited;
	}
	void RestoreMemoryLimit(bool bLimited)
	{
		m_Memory.m_bLimited = bLimited;
	}
	// The account that pays for the blocks of a new environment, and its end with the environment.
	uint32_t OpenAccount(CLuaScriptEnvironment* pEnvironment);
	void CloseAccount(uint32_t uAccount)
	{
		m_Memory.m_Accounts[uAccount].m_pEnvironment = nullptr;
	}
	// What the blocks made while the environment's code ran still take.
	size_t GetMemoryHeld(uint32_t uAccount) const
	{
		return m_Memory.m_Accounts[uAccount].m_uBytes;
	}

  private:
	void ReleaseClassTypes(ReflectedNamespace* pNamespace);
	// After growth was refused: when one other environment holds most of the memory, its
	// resource is stopped so that the others can work again.
	void StopMemoryHolder();

	tLuaMemory m_Memory; // before the state, which it outlives
	lua_State* m_pState = nullptr;
	tLuaEnvironmentNode* m_pEnvironmentHead = nullptr;
	tLuaEnvironmentNode* m_pEnvironmentTail = nullptr;
	size_t m_iEnvironmentCount = 0;
	uint32_t m_uiID;
	ScriptFunction m_CallbackFunction;
	CLuaStrongReference* m_pReferences = nullptr;
	CScriptReference m_Objects;
	ReflectedClass* m_pFunctionClass = nullptr;
	bool m_bClosing = false;
};

// Creates the Lua machine and adds it to the registry under "Lua".
CLuaScripting* RegisterLuaVM(CScripting* pScripting);

} // namespace Talvex3D
