/*
 * Bridges Squirrel calls to engine natives. Each entry point reads the native and its user pointer
 * from the closure's free variables on top of the stack, picks the first argument slot and the
 * count, and hands them to SquirrelFunctionGeneric. That function converts the arguments through
 * CreateArgument, runs the native in a CNativeState tied to the current environment, and then
 * either binds a constructed object to the new instance or pushes the first return value. A
 * failing native becomes a script error carrying GetError's text. PushFunctionCallback wraps an
 * engine CFunction in a closure whose userdata keeps one reference to it until collected.
 */
#include <SquirrelScripting/SqNatives.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScriptReference.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/Assert.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

#include <cstring>
#include <string>

namespace Talvex3D
{

// Calls the native; false leaves its error text in the last-error buffer.
static bool CallNative(HSQUIRRELVM v, SQInteger iFirst, SQInteger iCount, const ScriptFunction* pFunction, void* pUser,
                       bool bConstruct, CBaseObject* pThis, bool& bPushed)
{
	CSqScripting* pVM = CSqScripting::FromVM(v);
	CSqScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment();
	// A negative count is clamped to zero capacity, so the loop below adds nothing.
	CArgumentArray Arguments(static_cast<size_t>(iCount > 0 ? iCount : 0));
	for (SQInteger i = 0; i < iCount; i++)
		Arguments.Push(pVM->CreateArgument(v, iFirst + i));

	CNativeState State;
	State.m_pScripting = pVM->GetScripting();
	// Outside any environment the native runs with no resource.
	State.m_pResource = pEnvironment != nullptr ? pEnvironment->m_pResource : nullptr;
	State.m_pEnvironment = pEnvironment;
	State.m_pArguments = &Arguments;
	State.SetThis(pThis);

	bool bResult = pFunction->Call(&State, static_cast<int>(Arguments.GetCount()), pUser);
	// The native's success and its error flag must always disagree.
	TALVEX_ASSERT(bResult != State.m_bHasError);
	if (!bResult)
		return false;
	if (bConstruct)
	{
		CArgument* pReturn = State.m_RVal.GetReturnArgument();
		TALVEX_ASSERT(State.m_RVal.GetReturnArgument());
		if (pReturn == nullptr)
			return SetError("constructor returned no object");
		TALVEX_ASSERT(State.m_RVal.GetReturnArgument()->IsObject());
		if (!pReturn->IsObject() || pReturn->ToObject() == nullptr)
			return SetError("constructor returned no object");
		// The constructed object is bound to stack slot 1, the instance under construction.
		// bPushed stays false, so the call returns 0 and Squirrel keeps that instance as the
		// result.
		CSqScriptReference* pReference = CSqScriptReference::Get(pReturn->ToObject(), v);
		if (pReference == nullptr)
			return SetError("Class not part of reflection");
		pReference->Bind(v, 1);
		return true;
	}
	// Only the first return value reaches the script; a native that returns nothing pushes
	// nothing, and the call yields null.
	if (!State.m_RVal.IsEmpty())
	{
		pVM->PushArgument(State.m_RVal.Get(0), v);
		bPushed = true;
	}
	return true;
}

SQInteger SquirrelFunctionGeneric(HSQUIRRELVM v, SQInteger iFirst, SQInteger iCount, const ScriptFunction* pFunction,
                                  void* pUser, bool bConstruct, CBaseObject* pThis)
{
	bool bPushed = false;
	if (!CallNative(v, iFirst, iCount, pFunction, pUser, bConstruct, pThis, bPushed))
		return sq_throwerror(v, GetError());
	return bPushed ? 1 : 0;
}

// The two free variables (function, user pointer) sit on top of the parameters.
static void GetFunctionAndUser(HSQUIRRELVM v, const ScriptFunction*& pFunction, void*& pUser, SQInteger& nParams)
{
	// Example: a static native called with 'this' and two arguments has top 5, function pointer at
	// 4, user pointer at 5, and nParams 3. The callers then pass first slot 2 and count 2.
	SQInteger iTop = sq_gettop(v);
	SQUserPointer pFunctionPointer = nullptr;
	sq_getuserpointer(v, iTop - 1, &pFunctionPointer);
	sq_getuserpointer(v, iTop, &pUser);
	pFunction = static_cast<const ScriptFunction*>(pFunctionPointer);
	nParams = iTop - 2;
}

// Used where the closure has a single free variable, the class or namespace pointer, on top.
static void* GetFreePointer(HSQUIRRELVM v)
{
	SQUserPointer pPointer = nullptr;
	sq_getuserpointer(v, sq_gettop(v), &pPointer);
	return pPointer;
}

SQInteger SquirrelFunctionStatic(HSQUIRRELVM v)
{
	const ScriptFunction* pFunction;
	void* pUser;
	SQInteger nParams;
	GetFunctionAndUser(v, pFunction, pUser, nParams);
	return SquirrelFunctionGeneric(v, 2, nParams - 1, pFunction, pUser, false, nullptr);
}

SQInteger SquirrelFunctionThiscall(HSQUIRRELVM v)
{
	const ScriptFunction* pFunction;
	void* pUser;
	SQInteger nParams;
	GetFunctionAndUser(v, pFunction, pUser, nParams);
	// Whatever ToObject yields for slot 1 is passed on as 'this'.
	CBaseObject* pThis = CSqScripting::FromVM(v)->ToObject(v, 1);
	return SquirrelFunctionGeneric(v, 2, nParams - 1, pFunction, pUser, false, pThis);
}

SQInteger SquirrelFunctionConstructor(HSQUIRRELVM v)
{
	const ScriptFunction* pFunction;
	void* pUser;
	SQInteger nParams;
	GetFunctionAndUser(v, pFunction, pUser, nParams);
	return SquirrelFunctionGeneric(v, 2, nParams - 1, pFunction, pUser, true, nullptr);
}

SQInteger SquirrelFunctionCloned(HSQUIRRELVM v)
{
	const ScriptFunction* pFunction;
	void* pUser;
	SQInteger nParams;
	GetFunctionAndUser(v, pFunction, pUser, nParams);
	// Slot 1 is the new instance and slot 2 the original. The native gets no arguments and the
	// original as 'this', and its returned object is bound to slot 1 like a constructor's.
	CBaseObject* pSource = CSqScripting::FromVM(v)->ToObject(v, 2);
	return SquirrelFunctionGeneric(v, 3, 0, pFunction, pUser, true, pSource);
}

SQInteger SquirrelFunction_typeof(HSQUIRRELVM v)
{
	auto* pClass = static_cast<ReflectedClass*>(GetFreePointer(v));
	sq_pushstring(v, pClass->GetName(), -1);
	return 1;
}

static const ReflectedProperty* FindProperty(const std::vector<std::unique_ptr<ReflectedProperty>>& Properties,
                                             const char* szName)
{
	// A linear search by exact, case-sensitive name; the first match wins.
	for (const auto& pProperty : Properties)
		if (std::strcmp(pProperty->GetName(), szName) == 0)
			return pProperty.get();
	return nullptr;
}

static const ReflectedProperty* FindClassProperty(ReflectedClass* pClass, HSQUIRRELVM v, SQInteger iKey)
{
	const SQChar* szKey = nullptr;
	// Non-string keys, such as integers, never name a property.
	if (sq_gettype(v, iKey) != OT_STRING || SQ_FAILED(sq_getstring(v, iKey, &szKey)))
		return nullptr;
	// Walks from the class up through its parents, so a derived class finds inherited properties
	// and its own shadow the parents'.
	for (ReflectedClass* pOwner = pClass; pOwner != nullptr; pOwner = pOwner->GetParent())
		if (const ReflectedProperty* pProperty = FindProperty(pOwner->GetProperties(), szKey))
			return pProperty;
	return nullptr;
}

// A key without a property: the machine's own missing-index error.
// Throwing null tells the VM "no such property": it goes on to the default methods (tostring,
// getclass...) and raises "the index ... does not exist" itself when none matches.
static SQInteger ThrowMissing(HSQUIRRELVM v)
{
	sq_pushnull(v);
	return sq_throwobject(v);
}

SQInteger SquirrelFunction_get(HSQUIRRELVM v)
{
	auto* pClass = static_cast<ReflectedClass*>(GetFreePointer(v));
	// The _get metamethod is called as (instance, key): the getter takes no arguments, so the
	// first slot is 3 and the count 0.
	const ReflectedProperty* pProperty = FindClassProperty(pClass, v, 2);
	if (pProperty == nullptr || !pProperty->m_Getter.HasHandler())
		return ThrowMissing(v);
	CBaseObject* pThis = CSqScripting::FromVM(v)->ToObject(v, 1);
	return SquirrelFunctionGeneric(v, 3, 0, &pProperty->m_Getter, pProperty->m_pUser, false, pThis);
}

SQInteger SquirrelFunction_set(HSQUIRRELVM v)
{
	auto* pClass = static_cast<ReflectedClass*>(GetFreePointer(v));
	const ReflectedProperty* pProperty = FindClassProperty(pClass, v, 2);
	// Writing a read-only property takes the same path as an unknown key.
	if (pProperty == nullptr || pProperty->IsReadOnly())
		return ThrowMissing(v);
	CBaseObject* pThis = CSqScripting::FromVM(v)->ToObject(v, 1);
	// The value being assigned sits in slot 3 and is the setter's only argument.
	return SquirrelFunctionGeneric(v, 3, 1, &pProperty->m_Setter, pProperty->m_pUser, false, pThis);
}

static const ReflectedProperty* FindNamespaceProperty(ReflectedNamespace* pNamespace, HSQUIRRELVM v, SQInteger iKey)
{
	const SQChar* szKey = nullptr;
	if (sq_gettype(v, iKey) != OT_STRING || SQ_FAILED(sq_getstring(v, iKey, &szKey)))
		return nullptr;
	return FindProperty(pNamespace->GetProperties(), szKey);
}

SQInteger SquirrelFunctionNamespace_get(HSQUIRRELVM v)
{
	auto* pNamespace = static_cast<ReflectedNamespace*>(GetFreePointer(v));
	const ReflectedProperty* pProperty = FindNamespaceProperty(pNamespace, v, 2);
	if (pProperty == nullptr || !pProperty->m_Getter.HasHandler())
		return ThrowMissing(v);
	// Namespace properties belong to no instance, so no 'this' is passed.
	return SquirrelFunctionGeneric(v, 3, 0, &pProperty->m_Getter, pProperty->m_pUser, false, nullptr);
}

SQInteger SquirrelFunctionNamespace_set(HSQUIRRELVM v)
{
	auto* pNamespace = static_cast<ReflectedNamespace*>(GetFreePointer(v));
	const ReflectedProperty* pProperty = FindNamespaceProperty(pNamespace, v, 2);
	if (pProperty == nullptr || pProperty->IsReadOnly())
		return ThrowMissing(v);
	return SquirrelFunctionGeneric(v, 3, 1, &pProperty->m_Setter, pProperty->m_pUser, false, nullptr);
}

SQInteger SquirrelFunctionObjectCall(HSQUIRRELVM v)
{
	// Parameter 1 is the called object, 2 the caller's 'this', the arguments follow.
	auto* pFunction = dynamic_cast<CFunction*>(CSqScripting::FromVM(v)->ToObject(v, 1));
	if (pFunction == nullptr)
		return sq_throwerror(v, "function is gone");
	// The count skips the called object and the caller's 'this'. The VM's callback native runs
	// with the CFunction as its user pointer.
	return SquirrelFunctionGeneric(v, 3, sq_gettop(v) - 2, CSqScripting::FromVM(v)->GetCallbackFunction(), pFunction,
	                               false, nullptr);
}

SQInteger SquirrelFunctionRefuseInherit(HSQUIRRELVM v)
{
	// The machine may report the reflected classes' own derivations too.
	if (CSqScripting::FromVM(v)->IsDefiningClasses())
		return 0;
	return sq_throwerror(v, "this class cannot be inherited");
}

SQInteger SquirrelFunctionRefuseClone(HSQUIRRELVM v)
{
	return sq_throwerror(v, "instances of this class cannot be cloned");
}

static SQInteger ReleaseFunction(SQUserPointer pData, SQInteger)
{
	// The userdata holds just one CFunction pointer, the one PushFunctionCallback referenced.
	CFunction* pFunction = *static_cast<CFunction**>(pData);
	if (pFunction != nullptr)
		pFunction->Release();
	return 1;
}

void PushFunctionCallback(HSQUIRRELVM v, CFunction* pFunction)
{
	auto* ppFunction = static_cast<CFunction**>(sq_newuserdata(v, sizeof(CFunction*)));
	*ppFunction = pFunction;
	// This AddRef is owned by the userdata and dropped by ReleaseFunction when the userdata is
	// collected.
	pFunction->AddRef();
	sq_setreleasehook(v, -1, ReleaseFunction);
	// With one free variable, sq_newclosure pops the userdata into the closure, leaving only the
	// closure pushed.
	sq_newclosure(v, SquirrelFunctionCallback, 1);
}

SQInteger SquirrelFunctionCallback(HSQUIRRELVM v)
{
	SQInteger iTop = sq_gettop(v);
	SQUserPointer pData = nullptr;
	// The userdata free variable sits on top, above the arguments. For f(a, b), top is 4 and the
	// count top-2 is 2, starting at slot 2.
	if (SQ_FAILED(sq_getuserdata(v, iTop, &pData, nullptr)) || pData == nullptr)
		return sq_throwerror(v, "function is gone");
	CFunction* pFunction = *static_cast<CFunction**>(pData);
	return SquirrelFunctionGeneric(v, 2, iTop - 2, CSqScripting::FromVM(v)->GetCallbackFunction(), pFunction, false,
	                               nullptr);
}

} // namespace Talvex3D
