/*
 * Ties engine objects to Squirrel instances of their reflected class. Get makes the per-object
 * reference on first use. PushReferenceable pushes the cached instance, or creates one and Binds
 * it. Binding stores the owner link as the user pointer and takes an engine reference, which
 * Finaliser drops when Squirrel frees the instance.
 */
#include <SquirrelScripting/SqScriptReference.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/Reflection.h>

namespace Talvex3D
{

CSqScriptReference::CSqScriptReference(CBaseObject* pOwner, tSqClassType* pType) : m_Owner{pOwner, this}, m_pType(pType)
{
	sq_resetobject(&m_Instance);
}

CSqScriptReference* CSqScriptReference::Get(CBaseObject* pObject, HSQUIRRELVM v)
{
	auto* pReference = static_cast<CSqScriptReference*>(pObject->GetSqScriptReference());
	if (pReference != nullptr)
		return pReference;
	tSqClassType* pType = CSqScripting::FromVM(v)->GetClassType(pObject->GetReflectedClass());
	if (pType == nullptr || pType->m_Class.IsEmpty())
		return nullptr;
	pReference = new CSqScriptReference(pObject, pType);
	pObject->AddSqScriptReference(pReference);
	// If the object did not keep the new reference, it is deleted and the caller gets null.
	if (pObject->GetSqScriptReference() != pReference)
	{
		delete pReference;
		return nullptr;
	}
	return pReference;
}

void CSqScriptReference::PushReferenceable(CBaseObject* pObject, HSQUIRRELVM v)
{
	CSqScriptReference* pReference = pObject != nullptr ? Get(pObject, v) : nullptr;
	if (pReference == nullptr)
	{
		sq_pushnull(v);
		return;
	}
	if (!sq_isnull(pReference->m_Instance))
	{
		sq_pushobject(v, pReference->m_Instance);
		return;
	}
	pReference->m_pType->m_Class.Push(v);
	// sq_createinstance runs no constructor; the instance is bound straight to the existing
	// object.
	if (SQ_FAILED(sq_createinstance(v, -1)))
	{
		sq_pop(v, 1);
		sq_pushnull(v);
		return;
	}
	sq_remove(v, -2);
	pReference->Bind(v, -1);
}

void CSqScriptReference::Bind(HSQUIRRELVM v, SQInteger idx)
{
	sq_setinstanceup(v, idx, &m_Owner);
	sq_setreleasehook(v, idx, Finaliser);
	sq_getstackobj(v, idx, &m_Instance);
	m_Owner.m_pObject->AddRef();
}

SQInteger CSqScriptReference::Finaliser(SQUserPointer pOwner, SQInteger)
{
	auto* pLink = static_cast<tOwner*>(pOwner);
	CBaseObject* pObject = pLink->m_pObject;
	// Cleared before the release, while pLink still points into the reference, so the next push
	// makes a new instance.
	sq_resetobject(&pLink->m_pReference->m_Instance);
	// May end the object, and this reference with it.
	pObject->Release();
	return 1;
}

} // namespace Talvex3D
