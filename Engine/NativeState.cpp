/*
 * Implements the argument checks and return helpers that native functions call on a CNativeState.
 * Each Check method reads one argument by zero-based index and converts it to the wanted engine
 * type. On a mismatch it records "Expected X for argument N" through Error, which also sets
 * m_bHasError, and yields false or null, so a caller can return the check's result directly. The
 * return helpers push values onto m_RVal.
 */
#include <Engine/NativeState.h>

#include <Engine/Error.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptStream.h>
#include <Engine/Scripting.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

bool CNativeState::Error(const char* szFormat, ...)
{
	char szMessage[LOG_MESSAGE_SIZE];
	va_list args;
	va_start(args, szFormat);
	std::vsnprintf(szMessage, sizeof(szMessage), szFormat, args);
	va_end(args);
	SetError("%s", szMessage);
	// The flag keeps the failure on the state even after the returned false has been dropped.
	m_bHasError = true;
	return false;
}

bool CNativeState::CheckCallerRunning()
{
	// A missing environment, or one still running, passes; only a stopped resource is refused.
	if (m_pEnvironment == nullptr || !m_pEnvironment->m_bStopped)
		return true;
	return Error("Resource %s has stopped and can add nothing more", m_pEnvironment->m_strResourceName.c_str());
}

bool CNativeState::ArgumentError(const char* szType, int iIndex)
{
	// Indices are zero-based here but reported one-based: index 0 is "argument 1".
	return Error("Expected %s for argument %d", szType, iIndex + 1);
}

bool CNativeState::GetThis(ReflectedClass* pClass, CBaseObject** ppObject)
{
	CBaseObject* pObject = m_pThis.Get();
	if (pObject == nullptr)
		return Error("'this' is null");
	ReflectedClass* pInstanceClass = pObject->GetReflectedClass();
	TALVEX_ASSERT(pInstanceClass);
	// A null pClass accepts any non-null 'this'; otherwise the instance's class must pass IsA for
	// pClass.
	if (pClass != nullptr && (pInstanceClass == nullptr || !pInstanceClass->IsA(pClass)))
		return Error("%s expected for 'this'", pClass->GetName());
	*ppObject = pObject;
	return true;
}

namespace
{

// The components of an array of exactly iCount numbers; false for anything else.
bool GetNumberArray(CArgument* pArgument, float* pOut, size_t iCount)
{
	if (pArgument->GetType() != ARGUMENT_ARRAY)
		return false;
	auto* pArray = static_cast<CArgumentArray*>(pArgument);
	if (pArray->GetCount() != iCount)
		return false;
	// Every element is checked before any is converted, so pOut is left unwritten when the array
	// holds a non-number.
	for (CArgument* pElement : *pArray)
		if (!pElement->IsNumber())
			return false;
	for (size_t i = 0; i < iCount; i++)
		(*pArray)[i]->ToNumber(pOut[i]);
	return true;
}

} // namespace

bool CNativeState::CheckVector2D(int iIndex, CVector2D& vecOut)
{
	CArgument* pArgument = GetArgument(iIndex);
	// A native Vector2D is taken as is; otherwise an array of exactly two numbers, such as [1, 2],
	// gives CVector2D(1, 2).
	if (pArgument != nullptr && pArgument->GetType() == ARGUMENT_VECTOR2D)
	{
		vecOut = static_cast<CArgumentVector2D*>(pArgument)->m_Value;
		return true;
	}
	float rgComponents[2];
	if (pArgument == nullptr || !GetNumberArray(pArgument, rgComponents, 2))
		return ArgumentError("Vector2D", iIndex);
	vecOut = CVector2D(rgComponents[0], rgComponents[1]);
	return true;
}

bool CNativeState::CheckVector3D(int iIndex, CVector3D& vecOut)
{
	CArgument* pArgument = GetArgument(iIndex);
	// As with Vector2D, an array of exactly three numbers such as [1, 2, 3] is also accepted.
	if (pArgument != nullptr && pArgument->GetType() == ARGUMENT_VECTOR3D)
	{
		vecOut = static_cast<CArgumentVector3D*>(pArgument)->m_Value;
		return true;
	}
	float rgComponents[3];
	if (pArgument == nullptr || !GetNumberArray(pArgument, rgComponents, 3))
		return ArgumentError("Vector3D", iIndex);
	vecOut = CVector3D(rgComponents[0], rgComponents[1], rgComponents[2]);
	return true;
}

bool CNativeState::CheckMatrix4x4(int iIndex, CMatrix4x4& matOut)
{
	CArgument* pArgument = GetArgument(iIndex);
	// Unlike the vector checks, only a native Matrix4x4 is accepted; an array of numbers is not.
	if (pArgument == nullptr || pArgument->GetType() != ARGUMENT_MATRIX4X4)
		return ArgumentError("Matrix4x4", iIndex);
	matOut = static_cast<CArgumentMatrix4x4*>(pArgument)->m_Value;
	return true;
}

CFunction* CNativeState::CheckFunction(int iIndex)
{
	CArgument* pArgument = GetArgument(iIndex);
	if (pArgument == nullptr || pArgument->GetType() != ARGUMENT_FUNCTION)
	{
		ArgumentError("Function", iIndex);
		return nullptr;
	}
	return static_cast<CArgumentFunction*>(pArgument)->GetFunction();
}

CBaseObject* CNativeState::CheckReferenceable(int iIndex)
{
	CArgument* pArgument = GetArgument(iIndex);
	if (pArgument == nullptr || !pArgument->IsObject())
	{
		ArgumentError("Instance", iIndex);
		return nullptr;
	}
	return pArgument->ToObject();
}

bool CNativeState::CheckClass(ReflectedClass* pClass, int iIndex, bool bAllowNull, CBaseObject** ppObject)
{
	CArgument* pArgument = GetArgument(iIndex);
	// With bAllowNull a null argument succeeds and yields a null object; a missing argument is
	// still an error.
	if (pArgument != nullptr && bAllowNull && pArgument->IsNull())
	{
		*ppObject = nullptr;
		return true;
	}
	CBaseObject* pObject = pArgument != nullptr && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
	// A non-object argument reaches IsInstance as null; with no class given, the check fails and
	// the message names "Instance".
	if (pClass == nullptr || !pClass->IsInstance(pObject))
		return ArgumentError(pClass != nullptr ? pClass->GetName() : "Instance", iIndex);
	*ppObject = pObject;
	return true;
}

Stream* CNativeState::CheckStream(int iIndex)
{
	// The Stream class comes from the scripting's globals; without a scripting object no argument
	// can pass as a stream.
	ReflectedClass* pStreamClass = m_pScripting != nullptr ? m_pScripting->m_Global.m_pStreamClass : nullptr;
	CArgument* pArgument = GetArgument(iIndex);
	CBaseObject* pObject = pArgument != nullptr && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
	if (pStreamClass == nullptr || !pStreamClass->IsInstance(pObject))
	{
		ArgumentError("Stream", iIndex);
		return nullptr;
	}
	// A Stream instance whose stream is gone gives a separate "Stream closed" error along with
	// null.
	Stream* pStream = static_cast<CScriptStream*>(pObject)->GetStream();
	if (pStream == nullptr)
		Error("Stream closed");
	return pStream;
}

void CNativeState::ReturnFunction(CFunction* pFunction)
{
	m_RVal.Push(new CArgumentFunction(pFunction));
}

void CNativeState::ReturnStream(Stream* pStream)
{
	// A null stream pushes nothing, so the caller returns no value rather than a null object.
	if (pStream == nullptr)
		return;
	ReflectedClass* pStreamClass = m_pScripting != nullptr ? m_pScripting->m_Global.m_pStreamClass : nullptr;
	auto* pScriptStream = new CScriptStream(pStreamClass, pStream);
	m_RVal.AddObject(pScriptStream);
	// Release drops the reference that new gave, so from here only the hold taken through
	// AddObject can keep the object alive.
	pScriptStream->Release();
}

} // namespace Talvex3D
