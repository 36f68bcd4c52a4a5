#pragma once

#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <js/Promise.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Talvex3D
{

class CArgument;
class CArgumentArray;
class CJSJobQueue;
class CJSScriptEnvironment;
class CJSScriptingClass;
struct tJSClassBlock;

// The JavaScript machine: one engine context for the whole server, one realm (with a global of
// its own) per environment. Reflected classes live in the machine's own realm; environments see
// them, and the engine objects made from them, through cross-compartment wrappers.
//
// Main thread only.
class CJSScripting : public CScriptingVM, private js::ScriptEnvironmentPreparer
{
  public:
	static constexpr const char* Name = "SpiderMonkey";

	// Initialises the engine once per process; false (the engine's text logged) when it cannot be.
	static bool GlobalInitialise();

	explicit CJSScripting(CScripting* pScripting);
	~CJSScripting() override;
	CJSScripting(const CJSScripting&) = delete;
	CJSScripting& operator=(const CJSScripting&) = delete;

	// Creates the context and the machine's global (initialising the engine first if need be);
	// false on any failure.
	bool Initialise();

	bool DefineClasses() override;
	// A full collection, then the class blocks that no object can use any more are freed.
	void CollectGarbage() override;
	CScriptEnvironment* CreateEnvironment(const char* szName) override;
	// False when the keys of the values' tables hold more than MaxHashTwins names with one atom
	// hash (which has no seed: a client can choose such names).
	bool CanTakeInBulk(const CArgumentArray& Arguments) const override;
	static constexpr size_t MaxHashTwins = 32;

	static CJSScripting* Get(JSContext* pContext)
	{
		return static_cast<CJSScripting*>(JS_GetContextPrivate(pContext));
	}
	JSContext* GetContext() const
	{
		return m_pContext;
	}
	JSObject* GetGlobal() const
	{
		return m_pGlobalRoot ? m_pGlobalRoot->get() : nullptr;
	}
	uint32_t GetId() const
	{
		return m_uiId;
	}
	CJSScriptingClass* GetRootClass() const
	{
		return m_pRootClass;
	}
	// The registry's class "Function" (found by DefineClasses), which script functions held by
	// the engine belong to; null when the registry has none.
	ReflectedClass* GetFunctionClass() const
	{
		return m_pFunctionClass;
	}

	// The running stack: the environment whose script runs now (the innermost entry), or null.
	CJSScriptEnvironment* GetCurrentEnvironment() const
	{
		return m_RunningEnvironments.empty() ? nullptr : m_RunningEnvironments.back();
	}
	// Every entry from the engine into script code goes between these two. Leaving the outermost
	// entry runs the promise jobs that the script queued and reports the rejections that no
	// handler took.
	void EnterEnvironment(CJSScriptEnvironment* pEnvironment);
	void LeaveEnvironment();

	// Reports the pending exception (taking it), or the given value, at error level.
	void HandleError();
	void HandleError(JS::HandleValue Value);

	// Engine value -> JavaScript, in the current realm. False with an exception pending.
	bool GetJSValue(const CArgument* pArgument, JS::MutableHandleValue Value);
	// The same for a native's result: a missing object is null, values without a JavaScript form too.
	bool SetJSReturnValue(const CArgument* pArgument, JS::MutableHandleValue Value);
	// JavaScript -> engine: appends the value. False with an exception pending.
	bool AddJSValue(CArgumentArray* pArguments, CJSScriptEnvironment* pEnvironment, JS::HandleValue Value);

	// Functions, properties, classes and sub-namespaces of the namespace, defined on the object.
	bool DefineNamespace(ReflectedNamespace* pNamespace, JS::HandleObject Object);
	// Frees the blocks of destroyed classes whose objects have all been finalised.
	void EmptyClassTrash();

	// Class records report here, so that the machine can outlive or predecease them.
	void AddClass(CJSScriptingClass* pClass);
	void RemoveClass(CJSScriptingClass* pClass, tJSClassBlock* pBlock);

	// The class of the machine's and the environments' global objects.
	static const JSClass m_GlobalClass;
	// Takes the current realm's standard classes without Function.prototype's caller and
	// arguments accessors (see the definition).
	static bool InitStandardClasses(JSContext* pContext);

	// Calls the engine function given as user pointer (functions handed to scripts).
	ScriptFunction m_FunctionCall;

  private:
	bool DefineClasses(ReflectedNamespace* pNamespace);
	// Freezes what the machine's realm holds (classes and built-ins), which every environment shares.
	bool FreezeSharedObjects();
	bool GetValue(const CArgument* pArgument, JS::MutableHandleValue Value, bool bReturnValue);
	// A plain object in the current realm holding a copy of the source's data.
	bool CopyForeignObject(JS::HandleObject Source, JS::MutableHandleValue Value);
	void RunJobs();
	void ReportRejections();

	// js::ScriptEnvironmentPreparer: errors the engine reports outside a call, in the given realm.
	void invoke(JS::HandleObject Global, Closure& closure) override;

	static void PromiseRejectionTrackerCallback(JSContext* pContext, bool bMutedErrors, JS::HandleObject Promise,
	                                            JS::PromiseRejectionHandlingState eState, void* pData);
	static void DestroyCompartmentCallback(JSFreeOp* pFreeOp, JS::Compartment* pCompartment);
	static bool InterruptCallback(JSContext* pContext);
	static void MemoryOver(void* pUser);
	// Past the memory limit: a full collection; false when the machine is still past it.
	bool CollectForMemory();
	// Ends the running call (for its time budget, or the memory limit), logged once per call.
	void StopScript(bool bMemory);
	void ReportStop(bool bMemory);
	static void RequestInterrupt(void* pUser);

	uint32_t m_uiId;
	JSContext* m_pContext = nullptr;
	std::unique_ptr<CJSJobQueue> m_pJobs;
	std::unique_ptr<JS::PersistentRootedObject> m_pGlobalRoot;
	std::vector<CJSScriptEnvironment*> m_RunningEnvironments;
	// For each entry: whether memory was counted before it (not inside a native).
	std::vector<bool> m_WasCounting;
	// The stop of a call over its time budget is logged once per call.
	bool m_bStopReported = false;
	// The call was stopped at the memory limit: every later check stops it too.
	bool m_bMemoryStop = false;
	// Nesting of CopyForeignObject, and what the copy under way may still hold.
	int m_iCopyDepth = 0;
	size_t m_iCopyBudget = 0;
	CJSScriptingClass* m_pRootClass = nullptr;
	ReflectedClass* m_pFunctionClass = nullptr;
	std::vector<CJSScriptingClass*> m_Classes;
	std::vector<tJSClassBlock*> m_ClassTrash;
	// Rejected promises without a handler yet; reported once the job queue is drained.
	std::vector<std::unique_ptr<JS::PersistentRootedObject>> m_UnhandledRejections;
};

// Creates the JavaScript machine and adds it to the registry as "SpiderMonkey". False (nothing
// added) when the engine or the machine cannot be initialised.
bool RegisterJSVM(CScripting* pScripting);

} // namespace Talvex3D
