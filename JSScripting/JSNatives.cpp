#include <JSScripting/JSNatives.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>
#include <JSScripting/JSMemory.h>
#include <JSScripting/JSReferenceable.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>
#include <JSScripting/JSUtil.h>

#include <string>

namespace Talvex3D
{

namespace
{

// SLOT_USER holds the raw user pointer for reflected natives, but the holder object for functions
// made by NewJSFunction.
enum eReservedSlot : size_t
{
	SLOT_FUNCTION = 0,
	SLOT_USER = 1,
};

// Signature letters before the first "*" or "|", without the "t" of 'this'.
unsigned CountParameters(const char* szSignature)
{
	unsigned iCount = 0;
	// Counting stops at the first "*" or "|" and skips "t"; for example "tif|s" gives 2 and "ii*"
	// gives 2.
	for (const char* p = szSignature; *p != '\0' && *p != '*' && *p != '|'; p++)
	{
		if (*p != 't')
			iCount++;
	}
	return iCount;
}

JSObject* NewNative(JSContext* pContext, JSNative pfnNative, unsigned iParameters, const char* szName,
                    const ScriptFunction* pFunction, void* pUser)
{
	// The parameter count becomes the function's length property, and the flags are zero.
	JSFunction* pJSFunction = js::NewFunctionWithReserved(pContext, pfnNative, iParameters, 0, szName);
	if (pJSFunction == nullptr)
		return nullptr;
	JSObject* pObject = JS_GetFunctionObject(pJSFunction);
	// Private values are not traced by the collector: the ScriptFunction and user pointer are held
	// by address only, and const is cast away because PrivateValue takes a plain pointer.
	js::SetFunctionNativeReserved(pObject, SLOT_FUNCTION, JS::PrivateValue(const_cast<ScriptFunction*>(pFunction)));
	js::SetFunctionNativeReserved(pObject, SLOT_USER, JS::PrivateValue(pUser));
	return pObject;
}

// Shared body of both reflected natives: the callee's own reserved slots say which ScriptFunction
// to run and with which user pointer.
bool MethodReserved(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues, bool bThiscall)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	JSObject* pCallee = &Arguments.callee();
	auto* pFunction =
	    static_cast<const ScriptFunction*>(js::GetFunctionNativeReserved(pCallee, SLOT_FUNCTION).toPrivate());
	void* pUser = js::GetFunctionNativeReserved(pCallee, SLOT_USER).toPrivate();
	return MethodGeneric(pContext, Arguments, pFunction, bThiscall, pUser);
}

// An engine function handed to scripts stays alive while its JavaScript function exists: the
// function keeps this holder in a reserved slot, and the holder's finaliser releases it.
void FinaliseFunctionHolder(JSFreeOp* /*pFreeOp*/, JSObject* pObject)
{
	// A holder with no private pointer took no reference, so there is nothing to release.
	if (auto* pFunction = static_cast<CFunction*>(JS_GetPrivate(pObject)))
		pFunction->Release();
}

// Only the finalise hook is set; JSCLASS_FOREGROUND_FINALIZE keeps it on the main thread rather
// than a background finalising thread.
const JSClassOps g_FunctionHolderOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinaliseFunctionHolder, nullptr, nullptr, nullptr, nullptr,
};

const JSClass g_FunctionHolderClass = {
    "FunctionHolder",     JSCLASS_HAS_PRIVATE | JSCLASS_FOREGROUND_FINALIZE,
    &g_FunctionHolderOps, JS_NULL_CLASS_SPEC,
    JS_NULL_CLASS_EXT,    JS_NULL_OBJECT_OPS,
};

bool MethodCallFunction(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	// The slot holds the holder as an object value, so the collector keeps the holder, and with it
	// the CFunction reference, alive as long as this function.
	JSObject* pHolder = &js::GetFunctionNativeReserved(&Arguments.callee(), SLOT_USER).toObject();
	auto* pFunction = static_cast<CFunction*>(JS_GetPrivate(pHolder));
	// No 'this' check: the held CFunction goes on as the user pointer to the machine's call
	// record.
	return MethodGeneric(pContext, Arguments, &CJSScripting::Get(pContext)->m_FunctionCall, false, pFunction);
}

} // namespace

bool RegisterJSFunction(JSContext* pContext, JS::HandleObject Object, ReflectedFunction* pFunction, bool bStatic)
{
	const char* szName = pFunction->m_Function.GetName();
	JS::RootedObject Function(pContext, NewNative(pContext, bStatic ? MethodFunctionStatic : MethodFunctionThiscall,
	                                              CountParameters(pFunction->m_Function.GetSignature()), szName,
	                                              &pFunction->m_Function, pFunction->m_pUser));
	// Without JSPROP_ENUMERATE the method is read-only and not enumerable.
	return Function != nullptr && JS_DefineProperty(pContext, Object, szName, Function, JSPROP_READONLY);
}

bool RegisterJSProperty(JSContext* pContext, JS::HandleObject Object, ReflectedProperty* pProperty, bool bStatic)
{
	JSNative pfnNative = bStatic ? MethodFunctionStatic : MethodFunctionThiscall;
	// Accessor names follow the "get x" / "set x" form, so a property "health" gives a getter
	// named "get health" with length 0.
	std::string strName = "get " + pProperty->m_strName;
	JS::RootedObject Getter(
	    pContext, NewNative(pContext, pfnNative, 0, strName.c_str(), &pProperty->m_Getter, pProperty->m_pUser));
	if (Getter == nullptr)
		return false;
	JS::RootedObject Setter(pContext);
	// With no setter handler, Setter stays null and only JSPROP_GETTER is given.
	unsigned iAttributes = JSPROP_GETTER;
	if (pProperty->m_Setter.HasHandler())
	{
		strName = "set " + pProperty->m_strName;
		Setter = NewNative(pContext, pfnNative, 1, strName.c_str(), &pProperty->m_Setter, pProperty->m_pUser);
		if (Setter == nullptr)
			return false;
		iAttributes |= JSPROP_SETTER;
	}
	return JS_DefineProperty(pContext, Object, pProperty->GetName(), Getter, Setter, iAttributes);
}

JSObject* NewJSFunction(JSContext* pContext, CFunction* pFunction)
{
	JS::RootedObject Holder(pContext, JS_NewObject(pContext, &g_FunctionHolderClass));
	if (Holder == nullptr)
		return nullptr;
	// This reference is the one FinaliseFunctionHolder releases.
	pFunction->AddRef();
	JS_SetPrivate(Holder, pFunction);
	JSFunction* pJSFunction = js::NewFunctionWithReserved(pContext, MethodCallFunction, 0, 0, nullptr);
	// The holder is already unreachable here, so its finaliser later releases the reference taken
	// above.
	if (pJSFunction == nullptr)
		return nullptr;
	JSObject* pObject = JS_GetFunctionObject(pJSFunction);
	js::SetFunctionNativeReserved(pObject, SLOT_USER, JS::ObjectValue(*Holder));
	return pObject;
}

bool MethodGeneric(JSContext* pContext, const JS::CallArgs& Arguments, const ScriptFunction* pFunction, bool bThiscall,
                   void* pUser)
{
	CJSScripting* pVM = CJSScripting::Get(pContext);
	CJSScriptEnvironment* pScriptEnvironment = pVM->GetCurrentEnvironment();
	CArgumentArray Values;
	for (unsigned i = 0; i < Arguments.length(); i++)
	{
		// A failed conversion ends the call with whatever exception AddJSValue left pending,
		// before any frame is built.
		if (!pVM->AddJSValue(&Values, pScriptEnvironment, Arguments[i]))
			return false;
	}

	CNativeState State;
	State.m_pScripting = pVM->m_pScripting;
	TALVEX_ASSERT(pScriptEnvironment);
	// Guarded as well as asserted, so with no current environment the native sees a null resource.
	State.m_pResource = pScriptEnvironment != nullptr ? pScriptEnvironment->m_pResource : nullptr;
	State.m_pEnvironment = pScriptEnvironment;
	State.m_pArguments = &Values;
	if (bThiscall)
	{
		// Get(JSObject*) also looks through cross-compartment wrappers; a wrapper whose engine
		// object has ended has no object and is refused like a foreign one.
		CJSReferenceable* pThis =
		    Arguments.thisv().isObject() ? CJSReferenceable::Get(&Arguments.thisv().toObject()) : nullptr;
		if (pThis == nullptr || pThis->GetObject() == nullptr)
		{
			JS::RootedObject Callee(pContext, &Arguments.callee());
			JS::RootedValue Name(pContext);
			JS::UniqueChars szName;
			// If the name cannot be read or converted, false returns with that exception pending
			// instead of the report below.
			if (JS_GetProperty(pContext, Callee, "name", &Name))
				szName = JSUtil::ToString(pContext, Name);
			if (szName == nullptr)
				return false;
			// For example "'get health' called on an object that does not implement interface
			// Referenceable."
			JS_ReportErrorUTF8(pContext, "'%s' called on an object that does not implement interface %s.", szName.get(),
			                   "Referenceable");
			return false;
		}
		State.SetThis(pThis->GetObject());
	}

	bool bCalled = false;
	{
		// Counting is off only for the native itself; the scope ends before the result is
		// converted, so the result's allocations are counted again.
		CJSMemory::CServerWork ServerWork;
		bCalled = pFunction->Call(&State, static_cast<int>(Values.GetCount()), pUser);
	}
	if (!bCalled)
	{
		// The native's own error text becomes the JavaScript exception message.
		JS_ReportErrorUTF8(pContext, "%s", GetError());
		return false;
	}
	// Methods and properties live in the machine's realm, beside the prototypes: the result is
	// made in the caller's realm, so that no object of the shared realm reaches a script.
	JSObject* pCallerGlobal = pScriptEnvironment != nullptr ? pScriptEnvironment->GetGlobal() : nullptr;
	// When the caller's global is in the current compartment, or there is no environment, the
	// result is set directly.
	if (pCallerGlobal == nullptr || js::GetObjectCompartment(pCallerGlobal) == js::GetContextCompartment(pContext))
		return pVM->SetJSReturnValue(State.m_RVal.GetReturnArgument(), Arguments.rval());
	{
		JSAutoRealm Realm(pContext, pCallerGlobal);
		if (!pVM->SetJSReturnValue(State.m_RVal.GetReturnArgument(), Arguments.rval()))
			return false;
	}
	// The result was built in the caller's realm, so it is wrapped into the compartment the native
	// runs in, which rval must belong to.
	return JS_WrapValue(pContext, Arguments.rval());
}

bool MethodFunctionStatic(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	return MethodReserved(pContext, iArgumentCount, pValues, false);
}

bool MethodFunctionThiscall(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	return MethodReserved(pContext, iArgumentCount, pValues, true);
}

// Any arguments go on to the held function, and its failure is the call's: hand-written.
bool FunctionCallHandler(CNativeState* pState, int /*iArgumentCount*/, void* pUser)
{
	// CFunction::Call takes the whole converted argument array, so the count is not needed.
	if (static_cast<CFunction*>(pUser)->Call(*pState->m_pArguments, &pState->m_RVal))
		return true;
	// Falls back to a fixed message when the failed call left no error text.
	return pState->Error("%s", GetError()[0] != '\0' ? GetError() : "Function call failed");
}

} // namespace Talvex3D
