/*
 * Builds one JavaScript class per reflected engine class, plus the machine's root class. A heap
 * block holds the JSClass and its name; a rooted prototype wrapper stands for the class; and
 * static natives construct, call and guard objects of that class. The constructor fills the block
 * and registers the record with the machine. Initialise must run before any object is made,
 * because MethodConstruct finds the record only through the prototype's private data. Construction
 * runs from MethodConstruct through NewObject to Construct, which calls the reflected constructor
 * handler and binds its result with Set.
 */
#include <JSScripting/JSScriptingClass.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <JSScripting/JSMemory.h>
#include <JSScripting/JSNatives.h>
#include <JSScripting/JSReferenceable.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>
#include <JSScripting/JSUtil.h>

#include <cstring>

namespace Talvex3D
{

// Hooks for every class except the function class. IsReflected recognises objects by comparing
// cOps with this table and m_CallableClassOps, so a class built with any other table is not
// treated as reflected.
const JSClassOps CJSScriptingClass::m_ClassOps = {
    MethodAddProperty,                // addProperty
    nullptr,                          // delProperty
    nullptr,                          // enumerate
    nullptr,                          // newEnumerate
    nullptr,                          // resolve
    nullptr,                          // mayResolve
    CJSReferenceable::MethodFinalise, // finalize
    nullptr,                          // call
    nullptr,                          // hasInstance
    nullptr,                          // construct
    nullptr,                          // trace
};

// Objects of reflection.Function are called like functions.
const JSClassOps CJSScriptingClass::m_CallableClassOps = {
    MethodAddProperty, nullptr, nullptr, nullptr, nullptr, nullptr, CJSReferenceable::MethodFinalise,
    MethodCall,        nullptr, nullptr, nullptr,
};

// A compacting collection may move a wrapper; its record follows.
const js::ClassExtension CJSScriptingClass::m_ClassExtension = {CJSReferenceable::MethodObjectMoved};

// The block is value-initialised with {}, so the name buffer and the object count start at zero.
CJSScriptingClass::CJSScriptingClass(CJSScripting* pVM, const char* szName, ReflectedClass* pReflectedClass)
    : m_pVM(pVM), m_pBlock(new tJSClassBlock{}), m_pReflectedClass(pReflectedClass)
{
	// Copies at most 63 bytes; byte 63 stays zero from the value-initialisation. A 70-character
	// name is therefore cut to its first 63 characters and still terminated.
	std::strncpy(m_pBlock->m_szName, szName, sizeof(m_pBlock->m_szName) - 1);
	m_pBlock->m_Class.name = m_pBlock->m_szName;
	// HAS_PRIVATE gives each object the slot where its CJSReferenceable is kept, and JS_GetPrivate
	// in this file reads it.
	m_pBlock->m_Class.flags = JSCLASS_HAS_PRIVATE | JSCLASS_FOREGROUND_FINALIZE;
	// Only the class whose reflected class is the machine's function class gets the call hook; the
	// root class, with a null reflected class, never does.
	m_pBlock->m_Class.cOps =
	    pReflectedClass != nullptr && pReflectedClass == pVM->GetFunctionClass() ? &m_CallableClassOps : &m_ClassOps;
	m_pBlock->m_Class.ext = &m_ClassExtension;
	m_pVM->AddClass(this);
}

CJSScriptingClass::~CJSScriptingClass()
{
	// Set by Detach: the block is freed directly and the prototype is not touched.
	if (m_pVM == nullptr)
	{
		delete m_pBlock;
		return;
	}
	// Objects of the class may outlive the record: the block waits in the trash for a collection.
	if (m_pPrototype != nullptr)
	{
		// ClearClass comes before Unroot because the prototype's wrapper may still exist after
		// this record is destroyed.
		m_pPrototype->ClearClass();
		m_pPrototype->Unroot();
	}
	m_pVM->RemoveClass(this, m_pBlock);
}

// Both are cleared so the destructor takes its first branch and never dereferences the vanished
// machine or prototype.
void CJSScriptingClass::Detach()
{
	m_pVM = nullptr;
	m_pPrototype = nullptr;
}

JSObject* CJSScriptingClass::GetPrototype() const
{
	return m_pPrototype != nullptr ? m_pPrototype->GetJSObject() : nullptr;
}

bool CJSScriptingClass::Initialise(CJSScripting* pVM, CJSScriptingClass* pParent)
{
	JSContext* pContext = pVM->GetContext();
	JS::RootedObject Global(pContext, JS::CurrentGlobalOrNull(pContext));
	JS::RootedObject ParentPrototype(pContext);
	if (pParent != nullptr)
	{
		ParentPrototype = pParent->GetPrototype();
		// A parent that has not been initialised has no prototype, so parents must be initialised
		// before their children.
		if (ParentPrototype == nullptr)
		{
			JS_ReportErrorASCII(pContext, "no parent prototype");
			return false;
		}
	}
	// The constructor is MethodConstruct, with zero declared arguments and no properties or
	// functions defined here.
	JS::RootedObject Prototype(pContext, JS_InitClass(pContext, Global, ParentPrototype, GetJSClass(), MethodConstruct,
	                                                  0, nullptr, nullptr, nullptr, nullptr));
	if (Prototype == nullptr)
		return false;
	// The prototype is itself an object of the class, so it is counted like any other object.
	tJSClassBlock::Made(Prototype);
	// A null engine object marks this wrapper as a prototype; MethodConstruct and
	// MethodAddProperty tell prototypes from instances by that null.
	m_pPrototype = new CJSReferenceable(pVM, nullptr, Prototype, this);
	m_pPrototype->Root();
	return true;
}

JSObject* CJSScriptingClass::NewObject(JSContext* pContext, JS::HandleObject Prototype)
{
	JS::RootedObject Object(pContext, JS_NewObjectWithGivenProto(pContext, GetJSClass(), Prototype));
	if (Object == nullptr)
		return nullptr;
	// Counted before the immutability step, so a failure below leaves the count to be undone when
	// the object is finalised.
	tJSClassBlock::Made(Object);
	// Every environment holds the same wrapper: none may give it another prototype.
	bool bImmutable = false;
	if (!JS_SetImmutablePrototype(pContext, Object, &bImmutable))
		return nullptr;
	return Object;
}

// AddJSScriptReference may keep an existing reference; comparing afterwards detects that the
// engine object is already bound to another wrapper. In that case the new wrapper is discarded and
// the private slot is cleared first.
bool CJSScriptingClass::Set(JS::HandleObject Object, CBaseObject* pObject)
{
	auto* pData = new CJSReferenceable(m_pVM, pObject, Object, this);
	pObject->AddJSScriptReference(pData);
	if (pObject->GetJSScriptReference() != pData)
	{
		JS_SetPrivate(Object, nullptr);
		delete pData;
		return false;
	}
	// Rooted only after the binding has been accepted.
	pData->Root();
	return true;
}

bool CJSScriptingClass::MethodConstruct(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	JS::RootedObject Callee(pContext, &Arguments.callee());
	// Reads the callee's "prototype" property. Only a prototype record, one with no engine object,
	// yields a class, so a plain object or an instance in that property leads to "Illegal
	// constructor."
	JS::RootedObject Prototype(pContext, JSUtil::GetConstructorPrototype(pContext, Callee));
	CJSReferenceable* pHolder = Prototype != nullptr ? CJSReferenceable::Get(Prototype) : nullptr;
	CJSScriptingClass* pClass = pHolder != nullptr && pHolder->GetObject() == nullptr ? pHolder->GetClass() : nullptr;
	if (pClass == nullptr)
	{
		JS_ReportErrorASCII(pContext, "Illegal constructor.");
		return false;
	}
	// Calling Foo(...) without new lands here.
	if (!Arguments.isConstructing())
	{
		JS_ReportErrorUTF8(pContext, "Constructor %s requires 'new'", pClass->GetName());
		return false;
	}
	// The root class, or a class without a constructor handler, cannot be constructed from script.
	if (pClass->m_pReflectedClass == nullptr || !pClass->m_pReflectedClass->m_Constructor.HasHandler())
	{
		JS_ReportErrorASCII(pContext, "Illegal constructor.");
		return false;
	}
	JS::RootedObject Object(pContext, pClass->NewObject(pContext, Prototype));
	if (Object == nullptr || !pClass->Construct(pContext, Object, Arguments))
		return false;
	return true;
}

bool CJSScriptingClass::Construct(JSContext* pContext, JS::HandleObject Object, const JS::CallArgs& Arguments)
{
	// Each script argument is converted into an engine argument; a failed conversion returns false
	// with the exception left by AddJSValue.
	CJSScriptEnvironment* pScriptEnvironment = m_pVM->GetCurrentEnvironment();
	CArgumentArray Values;
	for (unsigned i = 0; i < Arguments.length(); i++)
	{
		if (!m_pVM->AddJSValue(&Values, pScriptEnvironment, Arguments[i]))
			return false;
	}
	CNativeState State;
	State.m_pScripting = m_pVM->m_pScripting;
	TALVEX_ASSERT(pScriptEnvironment);
	// The assert fires only in checked builds; otherwise a missing environment just yields a null
	// resource.
	State.m_pResource = pScriptEnvironment != nullptr ? pScriptEnvironment->m_pResource : nullptr;
	State.m_pEnvironment = pScriptEnvironment;
	State.m_pArguments = &Values;
	bool bMade = false;
	{
		CJSMemory::CServerWork ServerWork;
		bMade = m_pReflectedClass->m_Constructor.Call(&State, static_cast<int>(Values.GetCount()),
		                                              m_pReflectedClass->m_pConstructorUser);
	}
	if (!bMade)
	{
		// The error text is passed through "%s" so that a '%' in it is not read as a format
		// directive.
		JS_ReportErrorUTF8(pContext, "%s", GetError());
		return false;
	}
	CArgument* pResult = State.m_RVal.GetReturnArgument();
	CBaseObject* pObject = pResult != nullptr && pResult->IsObject() ? pResult->ToObject() : nullptr;
	ReflectedClass* pObjectClass = pObject != nullptr ? pObject->GetReflectedClass() : nullptr;
	// The result must be an engine object whose reflected class has user data under this machine's
	// id, that is, a class this machine knows.
	if (pObjectClass == nullptr || pObjectClass->GetUserData().GetUserData(m_pVM->GetId()) == nullptr)
	{
		JS_ReportErrorASCII(pContext, "Constructor failed!");
		return false;
	}
	// A constructor that hands out an object scripts already hold gives that object's wrapper.
	if (pObject->GetJSScriptReference() != nullptr)
		return JSUtil::Return(m_pVM, pObject, Arguments);
	if (!Set(Object, pObject))
		return false;
	Arguments.rval().setObject(*Object);
	return true;
}

bool CJSScriptingClass::MethodCall(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	// The callee is the reflection.Function wrapper; dynamic_cast rejects a wrapper whose engine
	// object is not a CFunction.
	CJSReferenceable* pData = CJSReferenceable::Get(&Arguments.callee());
	auto* pFunction = pData != nullptr ? dynamic_cast<CFunction*>(pData->GetObject()) : nullptr;
	if (pFunction == nullptr)
	{
		JS_ReportErrorASCII(pContext, "not a function");
		return false;
	}
	return MethodGeneric(pContext, Arguments, &CJSScripting::Get(pContext)->m_FunctionCall, false, pFunction);
}

bool CJSScriptingClass::MethodAddProperty(JSContext* pContext, JS::HandleObject Object, JS::HandleId Id,
                                          JS::HandleValue /*Value*/)
{
	auto* pData = static_cast<CJSReferenceable*>(JS_GetPrivate(Object));
	// Prototypes take what the binding defines on them until the machine freezes them.
	if (pData == nullptr || pData->GetObject() == nullptr || !pData->IsNotExtensible())
		return true;
	JS::RootedValue Name(pContext);
	JS::UniqueChars szName;
	// Converting the id may fail, for example ToString on a symbol throws a TypeError. That
	// exception is cleared and replaced with a message that carries no name.
	if (JS_IdToValue(pContext, Id, &Name))
		szName = JSUtil::ToString(pContext, Name);
	if (szName == nullptr)
	{
		JS_ClearPendingException(pContext);
		JS_ReportErrorASCII(pContext, "can't define property: Object is not extensible");
		return false;
	}
	JS_ReportErrorUTF8(pContext, "can't define property \"%s\": Object is not extensible", szName.get());
	return false;
}

} // namespace Talvex3D
