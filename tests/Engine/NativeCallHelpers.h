#pragma once

// Calling natives the way a language binding does: find the entry in the reflection tree, build
// a frame over the arguments and 'this', call, and look at the results or the error text.

#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Talvex3D::Test
{

// Script values for argument lists.
inline CArgument* Value(int iValue)
{
	return new CArgumentInteger(iValue);
}
inline CArgument* Value(long iValue)
{
	return new CArgumentLongInteger(iValue);
}
inline CArgument* Value(double dValue)
{
	return new CArgumentDouble(dValue);
}
inline CArgument* Value(const char* szText)
{
	return new CArgumentString(szText);
}
inline CArgument* Value(const std::vector<uint8_t>& Bytes)
{
	return new CArgumentBytes(Bytes.data(), Bytes.size());
}
inline CArgument* Value(const CVector2D& vecValue)
{
	return new CArgumentVector2D(vecValue);
}
inline CArgument* Value(CBaseObject* pObject)
{
	return CArgument::Create(pObject);
}
inline CArgument* Value(CArgument* pArgument)
{
	return pArgument;
}

// One call and what came of it.
struct tNativeCall
{
	bool m_bResult = false;
	std::string m_strError;
	CReturnValue m_Results;

	CArgument* Result() const
	{
		return m_Results.GetReturnArgument();
	}
	uint8_t ResultType() const
	{
		return Result() != nullptr ? Result()->GetType() : uint8_t(0xFF);
	}
};

inline ReflectedFunction* FindFunction(const std::vector<std::unique_ptr<ReflectedFunction>>& Functions,
                                       const char* szName)
{
	for (const auto& pFunction : Functions)
		if (std::strcmp(pFunction->m_Function.GetName(), szName) == 0)
			return pFunction.get();
	return nullptr;
}

inline ReflectedClass* FindClass(ReflectedNamespace& Namespace, const char* szName)
{
	for (const auto& pClass : Namespace.GetClasses())
		if (std::strcmp(pClass->GetName(), szName) == 0)
			return pClass.get();
	return nullptr;
}

// Calls the handler with a new frame; each argument's reference goes to the argument list.
template <typename... TArgs>
void CallNative(tNativeCall& Call, CScripting* pScripting, const ScriptFunction& Function, void* pUser,
                CBaseObject* pThis, TArgs&&... Args)
{
	CArgumentArray Arguments;
	(Arguments.Push(Value(Args)), ...);
	CNativeState State;
	State.m_pScripting = pScripting;
	State.m_pArguments = &Arguments;
	State.SetThis(pThis);
	Call.m_bResult = Function.Call(&State, static_cast<int>(Arguments.GetCount()), pUser);
	Call.m_strError = Call.m_bResult ? "" : GetError();
	EXPECT_EQ(State.m_bHasError, !Call.m_bResult) << "a failed native reports through the frame";
	State.m_RVal.Move(&Call.m_Results);
}

} // namespace Talvex3D::Test
