/*
 * Bridges reflected classes and script arguments. Construct runs a class's constructor handler
 * with no arguments and checks that it returned a non-null object. ToArgument turns an object into
 * a script argument.
 */
#include <Engine/Argument.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

namespace Talvex3D::Reflection
{

CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass)
{
	// A class without a constructor handler fails before any state is built.
	if (!pClass->m_Constructor.HasHandler())
	{
		SetError("Class is not constructable");
		return nullptr;
	}
	CArgumentArray Arguments;
	CNativeState State;
	State.m_pScripting = pScripting;
	State.m_pArguments = &Arguments;
	// The constructor sees an empty argument array; a failed call has already set its own error.
	if (!pClass->m_Constructor.Call(&State, 0, pClass->m_pConstructorUser))
		return nullptr;
	CArgument* pResult = State.m_RVal.GetReturnArgument();
	if (pResult == nullptr)
	{
		SetError("Constructor didn't return anything");
		return nullptr;
	}
	if (!pResult->IsObject())
	{
		SetError("Constructor didn't return object");
		return nullptr;
	}
	CBaseObject* pObject = pResult->ToObject();
	if (pObject == nullptr)
	{
		SetError("Constructor returned null");
		return nullptr;
	}
	// The caller owns the added reference and must release it.
	pObject->AddRef();
	return pObject;
}

CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting)
{
	if (pObject != nullptr && pScripting != nullptr)
	{
		// Matrix, Vec3 and Vec2 instances, checked in that order, become value arguments copied
		// from the object; any other object, or a null one, goes to CArgument::Create.
		const ReflectedNamespace& Global = pScripting->m_Global;
		if (Global.m_pMatrix4x4Class != nullptr && Global.m_pMatrix4x4Class->IsInstance(pObject))
			return new CArgumentMatrix4x4(static_cast<CObjectValue<CMatrix4x4>*>(pObject)->m_Value);
		if (Global.m_pVec3Class != nullptr && Global.m_pVec3Class->IsInstance(pObject))
			return new CArgumentVector3D(static_cast<CObjectValue<CVector3D>*>(pObject)->m_Value);
		if (Global.m_pVec2Class != nullptr && Global.m_pVec2Class->IsInstance(pObject))
			return new CArgumentVector2D(static_cast<CObjectValue<CVector2D>*>(pObject)->m_Value);
	}
	return CArgument::Create(pObject);
}

} // namespace Talvex3D::Reflection
