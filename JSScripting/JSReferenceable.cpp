#include <JSScripting/JSReferenceable.h>

#include <Engine/Assert.h>
#include <Engine/Reflection.h>
#include <JSScripting/JSScripting.h>
#include <JSScripting/JSScriptingClass.h>

#include <js/Wrapper.h>

namespace Talvex3D
{

int32_t CJSReferenceable::m_iUserDataCount = 0;

CJSReferenceable::CJSReferenceable(CJSScripting* pVM, CBaseObject* pObject, JSObject* pJSObject,
                                   CJSScriptingClass* pClass)
    : m_pVM(pVM), m_pObject(pObject), m_pJSObject(pJSObject), m_pClass(pClass)
{
	JS_SetPrivate(pJSObject, this);
	m_iUserDataCount++;
}

CJSReferenceable::~CJSReferenceable()
{
	m_iUserDataCount--;
	// The engine object was ended by other means than its last release while the wrapper still
	// exists: the wrapper stays behind as an empty shell.
	if (m_pJSObject != nullptr)
		JS_SetPrivate(m_pJSObject, nullptr);
}

bool CJSReferenceable::Destruct()
{
	Unroot();
	return m_pJSObject != nullptr;
}

void CJSReferenceable::Root()
{
	if (!m_Root.initialized() && m_pJSObject != nullptr)
		m_Root.init(m_pVM->GetContext(), m_pJSObject);
}

JSObject* CJSReferenceable::Get(CJSScripting* pVM, CBaseObject* pObject)
{
	auto* pData = static_cast<CJSReferenceable*>(pObject->GetJSScriptReference());
	if (pData == nullptr)
	{
		ReflectedClass* pClass = pObject->GetReflectedClass();
		void** ppData = pClass != nullptr ? pClass->GetUserData().GetUserData(pVM->GetId()) : nullptr;
		auto* pScriptClass = ppData != nullptr ? static_cast<CJSScriptingClass*>(*ppData) : nullptr;
		TALVEX_ASSERT(pScriptClass);
		if (pScriptClass == nullptr)
			return nullptr;

		// Every wrapper lives in the machine's realm, beside its prototype.
		JSContext* pContext = pVM->GetContext();
		JSAutoRealm Realm(pContext, pVM->GetGlobal());
		JS::RootedObject Prototype(pContext, pScriptClass->GetPrototype());
		JS::RootedObject Object(pContext, pScriptClass->NewObject(pContext, Prototype));
		if (Object == nullptr || !pScriptClass->Set(Object, pObject))
			return nullptr;
		pData = static_cast<CJSReferenceable*>(pObject->GetJSScriptReference());
	}
	return pData->Get();
}

CJSReferenceable* CJSReferenceable::Get(JSObject* pJSObject)
{
	if (!CJSScriptingClass::IsReflected(JS_GetClass(pJSObject)))
	{
		// Objects of another realm arrive as cross-compartment wrappers.
		if (!js::IsWrapper(pJSObject))
			return nullptr;
		pJSObject = js::UncheckedUnwrap(pJSObject);
		if (!CJSScriptingClass::IsReflected(JS_GetClass(pJSObject)))
			return nullptr;
	}
	return static_cast<CJSReferenceable*>(JS_GetPrivate(pJSObject));
}

JSObject* CJSReferenceable::Get()
{
	if (m_pJSObject == nullptr)
		return nullptr;
	// Handed out for the engine object: rooted again until its last engine reference goes.
	if (m_pObject != nullptr)
		Root();
	JSContext* pContext = m_pVM->GetContext();
	JS::RootedObject Object(pContext, m_pJSObject);
	if (!JS_WrapObject(pContext, &Object))
		return nullptr;
	return Object;
}

void CJSReferenceable::MethodFinalise(JSFreeOp* /*pFreeOp*/, JSObject* pJSObject)
{
	tJSClassBlock::Finalised(pJSObject);
	auto* pData = static_cast<CJSReferenceable*>(JS_GetPrivate(pJSObject));
	if (pData == nullptr)
		return;
	pData->m_pJSObject = nullptr;
	CBaseObject* pObject = pData->m_pObject;
	if (pObject == nullptr)
	{
		delete pData;
		return;
	}
	if (pObject->GetRefCount() == 0)
	{
		// Kept alive only for this wrapper: its release ends it now, as Destruct no longer vetoes.
		pObject->AddRef();
		pObject->Release();
		return;
	}
	// The engine still holds it: only the wrapper goes, the next push makes a new one.
	pObject->ClearJSScriptReference();
	delete pData;
}

size_t CJSReferenceable::MethodObjectMoved(JSObject* pJSObject, JSObject* /*pOld*/)
{
	if (auto* pData = static_cast<CJSReferenceable*>(JS_GetPrivate(pJSObject)))
		pData->m_pJSObject = pJSObject;
	return 0;
}

} // namespace Talvex3D
