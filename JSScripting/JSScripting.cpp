#include <JSScripting/JSScripting.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/ScriptingNatives.h>
#include <JSScripting/JSJobQueue.h>
#include <JSScripting/JSMemory.h>
#include <JSScripting/JSNatives.h>
#include <JSScripting/JSReferenceable.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScriptingClass.h>

#include <js/ContextOptions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Promise.h>

#include <algorithm>
#include <cstring>

namespace Talvex3D
{

namespace
{

constexpr uint32_t HEAP_LIMIT = 0x2000000;
constexpr uint32_t NURSERY_SIZE = 0x1000000;
// Megabytes a zone grows before it is collected. The engine's own start (near 30) is close to the
// heap limit: a script making objects every frame reached the limit before the first collection
// ended, and every frame after failed with "out of memory".
constexpr uint32_t COLLECTION_START_MB = 4;
// The same for the engine memory that wrappers stand for (see tJSClassBlock::OBJECT_SIZE).
constexpr uint32_t MALLOC_COLLECTION_START_MB = 4;
// Deep recursion in a script ends in "too much recursion" instead of overflowing the thread's stack.
constexpr size_t NATIVE_STACK_QUOTA = 1024 * 1024;

CJSScriptingClass* GetClassRecord(CJSScripting* pVM, ReflectedClass* pClass)
{
	void** ppData = pClass->GetUserData().GetUserData(pVM->GetId());
	return ppData != nullptr ? static_cast<CJSScriptingClass*>(*ppData) : nullptr;
}

void DeleteClassRecord(void** ppData)
{
	delete static_cast<CJSScriptingClass*>(*ppData);
	*ppData = nullptr;
}

// Vec2 and Vec3 also answer to indexes: v[0] is v.x.
bool DefineIndexProperties(JSContext* pContext, JS::HandleObject Prototype, size_t iCount)
{
	static const char* const s_rgszNames[] = {"x", "y", "z"};
	JS::Rooted<JS::PropertyDescriptor> Descriptor(pContext);
	JS::RootedId Id(pContext);
	for (size_t i = 0; i < iCount; i++)
	{
		if (!JS_GetOwnPropertyDescriptor(pContext, Prototype, s_rgszNames[i], &Descriptor))
			return false;
		Id = INT_TO_JSID(static_cast<int32_t>(i));
		if (Descriptor.object() != nullptr && !JS_DefinePropertyById(pContext, Prototype, Id, Descriptor))
			return false;
	}
	return true;
}

// Freezes the object and, through its own properties (values, getters and setters) and its
// prototype, what it leads to; the global stays open for the classes still to come. An object
// that is not extensible is taken as done.
bool FreezeDeep(JSContext* pContext, JS::HandleObject Object, JS::HandleObject Global)
{
	bool bExtensible = false;
	if (Object == Global || !JS_IsExtensible(pContext, Object, &bExtensible))
		return Object == Global;
	if (!bExtensible)
		return true;
	JS::RootedIdVector Ids(pContext);
	if (!JS_FreezeObject(pContext, Object) ||
	    !js::GetPropertyKeys(pContext, Object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &Ids))
		return false;
	JS::Rooted<JS::PropertyDescriptor> Descriptor(pContext);
	JS::RootedObject Reached(pContext);
	for (size_t i = 0; i < Ids.length(); i++)
	{
		if (!JS_GetOwnPropertyDescriptorById(pContext, Object, Ids[i], &Descriptor))
			return false;
		JSObject* rgReached[] = {Descriptor.hasGetterObject() ? Descriptor.getterObject().get() : nullptr,
		                         Descriptor.hasSetterObject() ? Descriptor.setterObject().get() : nullptr,
		                         Descriptor.value().isObject() ? &Descriptor.value().toObject() : nullptr};
		for (JSObject* pReached : rgReached)
		{
			Reached = pReached;
			if (Reached != nullptr && !FreezeDeep(pContext, Reached, Global))
				return false;
		}
	}
	return !JS_GetPrototype(pContext, Object, &Reached) || Reached == nullptr || FreezeDeep(pContext, Reached, Global);
}

} // namespace

const JSClass CJSScripting::m_GlobalClass = {
    "Global",           JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT,    JS_NULL_OBJECT_OPS,
};

bool CJSScripting::GlobalInitialise()
{
	static const char* s_szFailure = JS_InitWithFailureDiagnostic();
	if (s_szFailure != nullptr)
	{
		Context::LogError("%s", s_szFailure);
		return false;
	}
	return true;
}

CJSScripting::CJSScripting(CScripting* pScripting)
    : CScriptingVM(pScripting), m_FunctionCall("", "", FunctionCallHandler),
      m_uiId(CRC32Hash::GetHash(Name, std::strlen(Name), false))
{
}

CJSScripting::~CJSScripting()
{
	m_pScripting->m_Budget.RemoveWatcher(RequestInterrupt, this);
	CJSMemory::Shutdown(this);
	delete m_pRootClass;
	m_pRootClass = nullptr;
	if (m_pContext != nullptr)
	{
		// Every call drains the job queue at its end: nothing is left to run.
		m_pJobs.reset();
		m_pGlobalRoot.reset();
		m_UnhandledRejections.clear();
		// Destroying the context finalises every object, which ends the engine objects that only
		// their wrappers kept and detaches the rest.
		JS_DestroyContext(m_pContext);
		m_pContext = nullptr;
	}
	for (CJSScriptingClass* pClass : m_Classes)
		pClass->Detach();
	m_Classes.clear();
	EmptyClassTrash();
}

bool CJSScripting::Initialise()
{
	// A context made before the engine is initialised would crash it.
	if (!GlobalInitialise())
		return false;
	m_pRootClass = new CJSScriptingClass(this, "Referenceable", nullptr);
	m_pContext = JS_NewContext(HEAP_LIMIT);
	if (m_pContext == nullptr)
		return false;
	JS_SetGCParameter(m_pContext, JSGC_MAX_NURSERY_BYTES, NURSERY_SIZE);
	JS_SetGCParameter(m_pContext, JSGC_ALLOCATION_THRESHOLD, COLLECTION_START_MB);
	JS_SetGCParameter(m_pContext, JSGC_MALLOC_THRESHOLD_BASE, MALLOC_COLLECTION_START_MB);
	// At the heap limit the engine collects everything before it fails an allocation, but by
	// default only once a minute: a script that filled the heap with what it then dropped (a
	// chain of concatenations) left every call after it failing "out of memory" until then.
	JS_SetGCParameter(m_pContext, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
	JS_SetNativeStackQuota(m_pContext, NATIVE_STACK_QUOTA);
	// A WebAssembly memory is mapped by the engine itself, past any count of allocations; scripts
	// of this server have no use for WebAssembly.
	JS::ContextOptionsRef(m_pContext).setWasm(false);
	// Not available in sanitizer builds, whose runtime owns malloc: there nothing is counted.
	CJSMemory::Initialise(MemoryOver, this);
	JS_SetContextPrivate(m_pContext, this);
	m_pJobs = std::make_unique<CJSJobQueue>(this, m_pContext);
	JS::SetJobQueue(m_pContext, m_pJobs.get());
	js::SetScriptEnvironmentPreparer(m_pContext, this);
	JS::SetPromiseRejectionTrackerCallback(m_pContext, PromiseRejectionTrackerCallback, this);
	JS_SetDestroyCompartmentCallback(m_pContext, DestroyCompartmentCallback);
	if (!JS_AddInterruptCallback(m_pContext, InterruptCallback))
		return false;
	m_pScripting->m_Budget.AddWatcher(RequestInterrupt, this);
	if (!JS::InitSelfHostedCode(m_pContext))
		return false;

	JS::RealmOptions Options;
	Options.creationOptions().setNewCompartmentAndZone();
	JS::RootedObject Global(m_pContext,
	                        JS_NewGlobalObject(m_pContext, &m_GlobalClass, nullptr, JS::FireOnNewGlobalHook, Options));
	if (Global == nullptr)
		return false;
	m_pGlobalRoot = std::make_unique<JS::PersistentRootedObject>(m_pContext, Global);
	JSAutoRealm Realm(m_pContext, Global);
	if (!m_pRootClass->Initialise(this, nullptr))
	{
		HandleError();
		return false;
	}
	return true;
}

bool CJSScripting::DefineClasses()
{
	m_pFunctionClass = Talvex3D::GetFunctionClass(m_pScripting);
	JSAutoRealm Realm(m_pContext, GetGlobal());
	if (DefineClasses(&m_pScripting->m_Global) && FreezeSharedObjects())
		return true;
	HandleError();
	return false;
}

bool CJSScripting::DefineClasses(ReflectedNamespace* pNamespace)
{
	for (const auto& pClass : pNamespace->GetClasses())
	{
		if (GetClassRecord(this, pClass.get()) != nullptr)
			continue;
		void** ppData = pClass->GetUserData().AddUserData(m_uiId, DeleteClassRecord);
		if (ppData == nullptr)
			return false;
		auto* pScriptClass = new CJSScriptingClass(this, pClass->GetName(), pClass.get());
		*ppData = pScriptClass;

		CJSScriptingClass* pParent = m_pRootClass;
		if (pClass->GetParent() != nullptr)
		{
			// Parents are defined first, as classes are registered after their parents.
			pParent = GetClassRecord(this, pClass->GetParent());
			if (pParent == nullptr)
			{
				JS_ReportErrorASCII(m_pContext, "no parent prototype");
				return false;
			}
		}
		if (!pScriptClass->Initialise(this, pParent))
			return false;

		JS::RootedObject Prototype(m_pContext, pScriptClass->GetPrototype());
		for (const auto& pMethod : pClass->GetFunctions())
		{
			if (!RegisterJSFunction(m_pContext, Prototype, pMethod.get(), false))
				return false;
		}
		for (const auto& pProperty : pClass->GetProperties())
		{
			if (!RegisterJSProperty(m_pContext, Prototype, pProperty.get(), false))
				return false;
		}
		if (pClass.get() == m_pScripting->m_Global.m_pVec2Class && !DefineIndexProperties(m_pContext, Prototype, 2))
			return false;
		if (pClass.get() == m_pScripting->m_Global.m_pVec3Class && !DefineIndexProperties(m_pContext, Prototype, 3))
			return false;
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		if (!DefineClasses(pChild.get()))
			return false;
	}
	return true;
}

bool CJSScripting::InitStandardClasses(JSContext* pContext)
{
	// f.caller gives the function that called f, from whatever realm: a callback that another
	// resource's code calls would reach that resource's global through caller.constructor, and
	// caller.arguments its values. Neither accessor is standard; no realm keeps them, so none can
	// lend its getter to another.
	if (!JS::InitRealmStandardClasses(pContext))
		return false;
	JS::RootedObject Prototype(pContext, JS::GetRealmFunctionPrototype(pContext));
	return Prototype != nullptr && JS_DeleteProperty(pContext, Prototype, "caller") &&
	       JS_DeleteProperty(pContext, Prototype, "arguments");
}

bool CJSScripting::FreezeSharedObjects()
{
	// Every environment reaches the classes' prototypes and constructors, and the objects and
	// errors that methods make, in this realm: one environment that changed them, or the
	// built-ins behind them, would change them for all.
	JS::RootedObject Global(m_pContext, GetGlobal());
	JS::RootedIdVector Ids(m_pContext);
	if (!InitStandardClasses(m_pContext) ||
	    !js::GetPropertyKeys(m_pContext, Global, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &Ids))
		return false;
	JS::RootedValue Value(m_pContext);
	JS::RootedObject Object(m_pContext);
	for (size_t i = 0; i < Ids.length(); i++)
	{
		if (!JS_GetPropertyById(m_pContext, Global, Ids[i], &Value))
			return false;
		if (!Value.isObject())
			continue;
		Object = &Value.toObject();
		if (!FreezeDeep(m_pContext, Object, Global))
			return false;
	}
	return true;
}

void CJSScripting::CollectGarbage()
{
	JS_GC(m_pContext);
	EmptyClassTrash();
}

CScriptEnvironment* CJSScripting::CreateEnvironment(const char* /*szName*/)
{
	auto* pEnvironment = new CJSScriptEnvironment(this);
	if (!pEnvironment->Initialise())
	{
		pEnvironment->Destroy();
		return nullptr;
	}
	return pEnvironment;
}

void CJSScripting::EnterEnvironment(CJSScriptEnvironment* pEnvironment)
{
	if (m_RunningEnvironments.empty())
	{
		m_bStopReported = false;
		m_bMemoryStop = false;
		// The call that was stopped left the handler spent; the next call is checked afresh.
		CJSMemory::Rearm();
	}
	pEnvironment->AddRef();
	m_RunningEnvironments.push_back(pEnvironment);
	// A script called from a native counts again, until it returns to the native.
	m_WasCounting.push_back(CJSMemory::SetCounting(true));
	m_pScripting->m_Budget.Enter();
}

void CJSScripting::LeaveEnvironment()
{
	// Jobs run while the outermost environment is still current, so that their natives have a
	// calling resource, and inside the call's time budget.
	if (m_RunningEnvironments.size() == 1)
		RunJobs();
	m_pScripting->m_Budget.Leave();
	CJSScriptEnvironment* pEnvironment = m_RunningEnvironments.back();
	m_RunningEnvironments.pop_back();
	CJSMemory::SetCounting(m_WasCounting.back());
	m_WasCounting.pop_back();
	pEnvironment->Release();
}

// On the watchdog thread: the engine calls InterruptCallback at its next check.
void CJSScripting::RequestInterrupt(void* pUser)
{
	JS_RequestInterruptCallback(static_cast<CJSScripting*>(pUser)->m_pContext);
}

// On the script's thread, from the allocation that took the machine past its memory limit: the
// script is checked at its next interruption point.
void CJSScripting::MemoryOver(void* pUser)
{
	JS_RequestInterruptCallbackCanWait(static_cast<CJSScripting*>(pUser)->m_pContext);
}

// False ends the running script without an exception that it could catch.
bool CJSScripting::InterruptCallback(JSContext* pContext)
{
	CJSScripting* pVM = Get(pContext);
	const CScriptBudget& Budget = pVM->m_pScripting->m_Budget;
	if (Budget.IsOver())
	{
		pVM->StopScript(false);
		return false;
	}
	// The count may have gone back below the limit before this check: the next time it passes
	// the limit must call again.
	CJSMemory::Rearm();
	if (pVM->m_bMemoryStop || (CJSMemory::IsOver() && !pVM->CollectForMemory()))
	{
		pVM->m_bMemoryStop = true;
		pVM->StopScript(true);
		return false;
	}
	return true;
}

bool CJSScripting::CollectForMemory()
{
	// What the script dropped may be most of it. Each collection first waits for the previous
	// one's frees on the engine's helper threads, so a second one finds those done.
	bool bWasCounting = CJSMemory::SetCounting(false);
	JS_GC(m_pContext);
	if (CJSMemory::IsOver())
		JS_GC(m_pContext);
	CJSMemory::SetCounting(bWasCounting);
	return !CJSMemory::IsOver();
}

void CJSScripting::StopScript(bool bMemory)
{
	// Every later check stops too (the next promise job, a handler called from a native), until
	// the call is over.
	JS_RequestInterruptCallback(m_pContext);
	if (m_bStopReported)
		return;
	m_bStopReported = true;
	ReportStop(bMemory);
}

void CJSScripting::ReportStop(bool bMemory)
{
	CJSScriptEnvironment* pEnvironment = GetCurrentEnvironment();
	const char* szResource = pEnvironment != nullptr ? pEnvironment->m_strResourceName.c_str() : "";
	char szMessage[256];
	if (bMemory)
		CScriptBudget::FormatMemoryError(szMessage, sizeof(szMessage), szResource);
	else
		m_pScripting->m_Budget.FormatError(szMessage, sizeof(szMessage), szResource);
	Context::LogError("%s", szMessage);
}

void CJSScripting::RunJobs()
{
	js::RunJobs(m_pContext);
	ReportRejections();
}

void CJSScripting::ReportRejections()
{
	// Reporting may queue nothing new: the list is taken first.
	std::vector<std::unique_ptr<JS::PersistentRootedObject>> Rejections;
	Rejections.swap(m_UnhandledRejections);
	for (const auto& pPromise : Rejections)
	{
		JSAutoRealm Realm(m_pContext, *pPromise);
		JS::RootedValue Value(m_pContext, JS::GetPromiseResult(*pPromise));
		HandleError(Value);
	}
}

void CJSScripting::invoke(JS::HandleObject Global, Closure& closure)
{
	JSAutoRealm Realm(m_pContext, Global);
	if (!closure(m_pContext) && JS_IsExceptionPending(m_pContext))
		HandleError();
}

void CJSScripting::HandleError()
{
	// A call ended by its time budget or the memory limit has no exception: its stop is logged.
	if (!JS_IsExceptionPending(m_pContext))
		return;
	JS::ExceptionStack Exception(m_pContext);
	if (!JS::StealPendingExceptionStack(m_pContext, &Exception))
	{
		JS_ClearPendingException(m_pContext);
		return;
	}
	HandleError(Exception.exception());
}

void CJSScripting::HandleError(JS::HandleValue Value)
{
	// The engine's own error for an allocation that a script made it try, past the limit of the
	// collected heap or of the memory outside it.
	bool bOutOfMemory = false;
	if (GetCurrentEnvironment() != nullptr && Value.isString() &&
	    JS_StringEqualsLiteral(m_pContext, Value.toString(), "out of memory", &bOutOfMemory) && bOutOfMemory)
	{
		if (!m_bStopReported)
			ReportStop(true);
		m_bStopReported = true;
		return;
	}
	JS::ExceptionStack Exception(m_pContext, Value, nullptr);
	JS::ErrorReportBuilder Report(m_pContext);
	if (!Report.init(m_pContext, Exception, JS::ErrorReportBuilder::NoSideEffects))
	{
		JS_ClearPendingException(m_pContext);
		return;
	}
	Context::LogError("%s", Report.toStringResult().c_str());
	const JSErrorReport* pReport = Report.report();
	if (pReport != nullptr && pReport->filename != nullptr)
		Context::LogError("File: %s Line: %d Column: %d", pReport->filename, static_cast<int>(pReport->lineno),
		                  static_cast<int>(pReport->column));
}

void CJSScripting::PromiseRejectionTrackerCallback(JSContext* pContext, bool /*bMutedErrors*/, JS::HandleObject Promise,
                                                   JS::PromiseRejectionHandlingState eState, void* pData)
{
	auto* pVM = static_cast<CJSScripting*>(pData);
	auto& Rejections = pVM->m_UnhandledRejections;
	if (eState == JS::PromiseRejectionHandlingState::Unhandled)
	{
		Rejections.push_back(std::make_unique<JS::PersistentRootedObject>(pContext, Promise));
		return;
	}
	// Handled before the job queue ran dry: no error to report.
	auto it = std::find_if(Rejections.begin(), Rejections.end(),
	                       [&](const auto& pPromise) { return pPromise->get() == Promise; });
	if (it != Rejections.end())
		Rejections.erase(it);
}

void CJSScripting::DestroyCompartmentCallback(JSFreeOp* /*pFreeOp*/, JS::Compartment* pCompartment)
{
	if (auto* pEnvironment = static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(pCompartment)))
	{
		JS_SetCompartmentPrivate(pCompartment, nullptr);
		pEnvironment->Release();
	}
}

bool CJSScripting::DefineNamespace(ReflectedNamespace* pNamespace, JS::HandleObject Object)
{
	for (const auto& pFunction : pNamespace->GetFunctions())
	{
		if (!RegisterJSFunction(m_pContext, Object, pFunction.get(), true))
			return false;
	}
	for (const auto& pProperty : pNamespace->GetProperties())
	{
		if (!RegisterJSProperty(m_pContext, Object, pProperty.get(), true))
			return false;
	}
	JS::RootedObject Constructor(m_pContext);
	for (const auto& pClass : pNamespace->GetClasses())
	{
		CJSScriptingClass* pScriptClass = GetClassRecord(this, pClass.get());
		if (pScriptClass == nullptr || pScriptClass->GetPrototype() == nullptr)
			continue;
		{
			JS::RootedObject Prototype(m_pContext, pScriptClass->GetPrototype());
			JSAutoRealm Realm(m_pContext, Prototype);
			Constructor = JS_GetConstructor(m_pContext, Prototype);
		}
		if (Constructor == nullptr || !JS_WrapObject(m_pContext, &Constructor) ||
		    !JS_DefineProperty(m_pContext, Object, pClass->GetName(), Constructor, 0))
			return false;
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		JS::RootedObject Child(m_pContext, JS_NewPlainObject(m_pContext));
		if (Child == nullptr || !DefineNamespace(pChild.get(), Child) ||
		    !JS_DefineProperty(m_pContext, Object, pChild->GetName(), Child, 0))
			return false;
		if (pChild->GetSecondName() != nullptr &&
		    !JS_DefineProperty(m_pContext, Object, pChild->GetSecondName(), Child, 0))
			return false;
	}
	return true;
}

void CJSScripting::EmptyClassTrash()
{
	auto itKept = std::remove_if(m_ClassTrash.begin(), m_ClassTrash.end(), [](tJSClassBlock* pBlock) {
		if (pBlock->m_iObjects != 0)
			return false;
		delete pBlock;
		return true;
	});
	m_ClassTrash.erase(itKept, m_ClassTrash.end());
}

void CJSScripting::AddClass(CJSScriptingClass* pClass)
{
	m_Classes.push_back(pClass);
}

void CJSScripting::RemoveClass(CJSScriptingClass* pClass, tJSClassBlock* pBlock)
{
	m_Classes.erase(std::remove(m_Classes.begin(), m_Classes.end(), pClass), m_Classes.end());
	m_ClassTrash.push_back(pBlock);
}

bool RegisterJSVM(CScripting* pScripting)
{
	if (!CJSScripting::GlobalInitialise())
		return false;
	auto* pVM = new CJSScripting(pScripting);
	if (!pVM->Initialise() || !pScripting->AddVM(pVM->GetId(), pVM))
	{
		delete pVM;
		return false;
	}
	return true;
}

} // namespace Talvex3D
