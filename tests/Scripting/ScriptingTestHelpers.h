#pragma once

#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/Logger.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Talvex3D::Testing
{

// Stand-ins for resources: the registries only compare and store these pointers.
inline CResource* FakeResource(uintptr_t uiId)
{
	return reinterpret_cast<CResource*>(uiId * 0x100);
}

// One value as text: null, true, 7, 2.5, 'text', object.
inline std::string Describe(const CArgument* pArgument)
{
	switch (pArgument->GetType())
	{
	case ARGUMENT_NIL:
	case ARGUMENT_UNDEFINED:
		return "null";
	case ARGUMENT_BOOLEAN:
		return pArgument->ToBoolean() ? "true" : "false";
	case ARGUMENT_STRING:
		return std::string("'") + pArgument->ToString() + "'";
	case ARGUMENT_INTEGER:
	case ARGUMENT_LONGINTEGER: {
		int64_t iValue = 0;
		pArgument->ToNumber(iValue);
		return std::to_string(iValue);
	}
	case ARGUMENT_FLOAT:
	case ARGUMENT_DOUBLE: {
		double dValue = 0;
		pArgument->ToNumber(dValue);
		char szText[32];
		snprintf(szText, sizeof(szText), "%g", dValue);
		return szText;
	}
	case ARGUMENT_OBJECT:
	case ARGUMENT_NETOBJECT:
		return "object";
	default:
		return pArgument->GetTypeName();
	}
}

// A script function that records its calls and can act during them, as a script would.
class CRecordingFunction : public CFunction
{
  public:
	struct tCall
	{
		std::vector<std::string> m_Arguments;
		// The object of each object argument, in order.
		std::vector<Strong<CBaseObject>> m_Objects;
		std::string Text() const
		{
			std::string strText;
			for (const std::string& strArgument : m_Arguments)
				strText += (strText.empty() ? "" : ", ") + strArgument;
			return strText;
		}
	};

	bool Call(const CArgumentArray& Arguments, CReturnValue*) override
	{
		tCall Call;
		for (CArgument* pArgument : Arguments)
		{
			Call.m_Arguments.push_back(Describe(pArgument));
			if (pArgument->IsObject())
				Call.m_Objects.emplace_back(pArgument->ToObject());
		}
		m_Calls.push_back(Call);
		if (m_Action)
			m_Action(Arguments);
		return true;
	}

	size_t GetCallCount() const
	{
		return m_Calls.size();
	}

	std::vector<tCall> m_Calls;
	std::function<void(const CArgumentArray&)> m_Action;
};

// Builds argument lists: Arguments(A, "text", 7, 2.5, true, nullptr, pObject, pFunction).
inline void AddArgument(CArgumentArray& Array, std::nullptr_t)
{
	Array.AddNull();
}
inline void AddArgument(CArgumentArray& Array, const char* szText)
{
	Array.AddString(szText);
}
inline void AddArgument(CArgumentArray& Array, int iValue)
{
	Array.AddNumber(iValue);
}
inline void AddArgument(CArgumentArray& Array, double dValue)
{
	Array.AddNumber(dValue);
}
inline void AddArgument(CArgumentArray& Array, bool bValue)
{
	Array.AddBoolean(bValue);
}
inline void AddArgument(CArgumentArray& Array, CFunction* pFunction)
{
	Array.Push(new CArgumentFunction(pFunction));
}
inline void AddArgument(CArgumentArray& Array, CBaseObject* pObject)
{
	Array.AddObject(pObject);
}

template <typename... T> void Fill(CArgumentArray& Array, T&&... Values)
{
	(AddArgument(Array, std::forward<T>(Values)), ...);
}

// The outcome of one native call made as a script of a resource would make it.
struct tNativeCall
{
	bool m_bSucceeded = false;
	std::string m_strError;
	std::vector<std::string> m_Results;
	// The object of the first result, if it is one (not held).
	CBaseObject* m_pObject = nullptr;

	std::string Result() const
	{
		return m_Results.empty() ? "" : m_Results[0];
	}
};

inline tNativeCall Invoke(const ReflectedFunction& Function, CResource* pResource, CArgumentArray& Arguments,
                          CBaseObject* pThis = nullptr)
{
	CNativeState State;
	State.m_pResource = pResource;
	State.m_pArguments = &Arguments;
	State.SetThis(pThis);
	tNativeCall Result;
	Result.m_bSucceeded = Function.m_Function.Call(&State, static_cast<int>(Arguments.GetCount()), Function.m_pUser);
	if (!Result.m_bSucceeded)
		Result.m_strError = GetError();
	for (CArgument* pArgument : State.m_RVal)
		Result.m_Results.push_back(Describe(pArgument));
	if (CArgument* pFirst = State.m_RVal.Get(0); pFirst != nullptr && pFirst->IsObject())
		Result.m_pObject = pFirst->ToObject();
	return Result;
}

inline const ReflectedFunction* FindFunction(const std::vector<std::unique_ptr<ReflectedFunction>>& Functions,
                                             const char* szName)
{
	for (const auto& pFunction : Functions)
		if (strcmp(pFunction->m_Function.GetName(), szName) == 0)
			return pFunction.get();
	return nullptr;
}

// Calls the named function of the namespace on behalf of pResource.
template <typename... T>
tNativeCall CallNative(ReflectedNamespace& Namespace, const char* szName, CResource* pResource, T&&... Values)
{
	const ReflectedFunction* pFunction = FindFunction(Namespace.GetFunctions(), szName);
	if (pFunction == nullptr)
	{
		ADD_FAILURE() << "no native " << szName;
		return {};
	}
	CArgumentArray Arguments;
	Fill(Arguments, std::forward<T>(Values)...);
	return Invoke(*pFunction, pResource, Arguments);
}

// Calls the named method of the class with 'this'.
inline tNativeCall CallMethod(ReflectedClass* pClass, const char* szName, CBaseObject* pThis)
{
	const ReflectedFunction* pFunction = FindFunction(pClass->GetFunctions(), szName);
	if (pFunction == nullptr)
	{
		ADD_FAILURE() << "no method " << szName;
		return {};
	}
	CArgumentArray Arguments;
	return Invoke(*pFunction, nullptr, Arguments, pThis);
}

// Collects what a Logger receives.
class CRecordingLogger : public Logger
{
  public:
	void Log(eLogType eType, const char* szText) override
	{
		m_Lines.push_back({eType, szText});
	}

	std::vector<std::pair<eLogType, std::string>> m_Lines;
};

} // namespace Talvex3D::Testing
