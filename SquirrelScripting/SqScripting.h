#pragma once

#include <Engine/Scripting.h>
#include <SquirrelScripting/SquirrelReference.h>

#include <squirrel.h>

#include <cstdint>
#include <unordered_set>

namespace Talvex3D
{

class CArgument;
class CSqScriptEnvironment;

// What a reflected class is to the Squirrel machine: its class object. Kept as the class's user
// data under the machine's id; its address is the class object's type tag.
struct tSqClassType
{
	tSquirrelStrongReference m_Class;
	ReflectedClass* m_pClass = nullptr;
};

// One entry of the stack of running environments; each compile and call pushes one that lives on
// its own C stack. The tail is the environment whose code runs.
struct tSqEnvironmentNode
{
	tSqEnvironmentNode* m_pPrevious = nullptr;
	tSqEnvironmentNode* m_pNext = nullptr;
	CSqScriptEnvironment* m_pEnvironment = nullptr;
};

// The Squirrel 3.1 machine: one shared state; every resource runs on its own thread with its own
// root table (a whitelist of the shared one) and its own constant table.
class CSqScripting : public CScriptingVM
{
  public:
	explicit CSqScripting(CScripting* pScripting);
	~CSqScripting() override;

	bool DefineClasses() override;
	void CollectGarbage() override;
	CScriptEnvironment* CreateEnvironment(const char* szName) override;

	// Publishes the classes of a namespace and of its children; false when one could not be.
	bool DefineClasses(ReflectedNamespace* pNamespace);
	// Foreign pointer, debug information, print functions and error handlers of a machine or thread.
	void InstallHandlers(HSQUIRRELVM v);
	// Fills the table on top of v's stack with the namespace's functions, classes and children.
	void RegisterFunctions(HSQUIRRELVM v, ReflectedNamespace* pNamespace);
	// Pushes a native closure that calls the function (with 'this' unless static).
	void RegisterFunction(HSQUIRRELVM v, const ScriptFunction* pFunction, void* pUser, bool bStatic);

	// Pushes the value as Squirrel sees it; always one value. False only when a value that exists
	// could not be made (then null was pushed).
	bool PushArgument(const CArgument* pArgument, HSQUIRRELVM v);
	// The engine value of the Squirrel value at idx; never null.
	CArgument* CreateArgument(HSQUIRRELVM v, SQInteger idx);

	// Read from the shared state, so that threads made by scripts (coroutines) find it too.
	static CSqScripting* FromVM(HSQUIRRELVM v)
	{
		return static_cast<CSqScripting*>(sq_getsharedforeignptr(v));
	}
	HSQUIRRELVM GetVM() const
	{
		return m_pVM;
	}
	CScripting* GetScripting() const
	{
		return m_pScripting;
	}
	uint32_t GetID() const
	{
		return m_uiID;
	}
	// The record of a reflected class, or null before DefineClasses reached it.
	tSqClassType* GetClassType(ReflectedClass* pClass) const;
	// Whether a type tag is the record of a reflected class of this machine.
	bool IsClassType(SQUserPointer pTag) const
	{
		return pTag != nullptr && m_ClassTypes.count(pTag) != 0;
	}
	// The engine object of an instance of a reflected class at idx, or null for any other value.
	CBaseObject* ToObject(HSQUIRRELVM v, SQInteger idx) const;
	// Calls an engine function (user pointer: the CFunction) with the arguments of a native call.
	const ScriptFunction* GetCallbackFunction() const
	{
		return &m_CallbackFunction;
	}
	ReflectedClass* GetFunctionClass() const
	{
		return m_pFunctionClass;
	}
	// True while DefineClasses runs.
	bool IsDefiningClasses() const
	{
		return m_bDefiningClasses;
	}

	CSqScriptEnvironment* GetCurrentEnvironment() const
	{
		return m_pRunningTail != nullptr ? m_pRunningTail->m_pEnvironment : nullptr;
	}
	// The environment that values pushed on v go to, or that values read from v come from: the
	// running one, else the one whose thread v is; null for neither.
	CSqScriptEnvironment* GetReceiver(HSQUIRRELVM v) const;
	// sq_call within the scripts' time budget: a call that runs past it is interrupted with a
	// script error and the machine works on.
	bool Call(HSQUIRRELVM v, SQInteger iParams, SQBool bRetVal);
	void PushScriptEnvironment(tSqEnvironmentNode* pNode);
	void PopScriptEnvironment();

	// The live environments, so that functions can tell whether theirs still runs.
	void LinkEnvironment(CSqScriptEnvironment* pEnvironment);
	void UnlinkEnvironment(CSqScriptEnvironment* pEnvironment);
	bool IsLive(const CSqScriptEnvironment* pEnvironment, uint64_t uiSerial) const;
	// The live environment whose thread is v, or null.
	CSqScriptEnvironment* FindEnvironment(HSQUIRRELVM v) const;
	uint64_t NextSerial()
	{
		return ++m_uiSerial;
	}

	void LinkReference(tSquirrelStrongReference* pReference);
	void UnlinkReference(tSquirrelStrongReference* pReference);

	// What the machine's values take, and the most that they may take.
	size_t GetMemoryUsed() const
	{
		return static_cast<size_t>(sq_getmemoryused(m_pVM));
	}
	void SetMemoryLimit(size_t uBytes)
	{
		m_uMemoryLimit = uBytes;
		sq_setmemorylimit(m_pVM, static_cast<SQUnsignedInteger>(uBytes));
	}

  private:
	// On the budget's watchdog thread.
	static void RequestInterrupt(void* pUser);

	void ReleaseClassTypes(ReflectedNamespace* pNamespace);
	bool DefineClass(ReflectedClass* pClass);
	// After a call of the environment ended for want of memory: when one other environment
	// reaches most of the memory, its resource is stopped so that the others can work again.
	void StopMemoryHolder(CSqScriptEnvironment* pRefused);

	HSQUIRRELVM m_pVM = nullptr;
	tSqEnvironmentNode* m_pRunningHead = nullptr;
	tSqEnvironmentNode* m_pRunningTail = nullptr;
	size_t m_iRunningCount = 0;
	CSqScriptEnvironment* m_pEnvironmentHead = nullptr;
	CSqScriptEnvironment* m_pEnvironmentTail = nullptr;
	size_t m_iEnvironmentCount = 0;
	uint32_t m_uiID;
	uint64_t m_uiSerial = 0;
	ScriptFunction m_CallbackFunction;
	ReflectedClass* m_pFunctionClass = nullptr;
	bool m_bDefiningClasses = false;
	std::unordered_set<SQUserPointer> m_ClassTypes;
	tSquirrelStrongReference* m_pReferences = nullptr;
	size_t m_uMemoryLimit = CScriptBudget::MemoryLimit;
};

// Creates the Squirrel machine and adds it to the registry under "Squirrel".
CSqScripting* RegisterSqVM(CScripting* pScripting);

} // namespace Talvex3D
