#pragma once

// Calling the element and client API the way a binding does: natives and properties found in the
// reflection tree by name, called through a frame with 'this' and script values.

#include "../Scripting/ScriptingTestHelpers.h"
#include "ReplicationTestSupport.h"

#include <Multiplayer/ElementNatives.h>

#include <Engine/DefineHandlers.h>

#include <string>

namespace Talvex3D::Testing
{

inline CArgument* ScriptValue(std::nullptr_t)
{
	return CArgument::Create(ARGUMENT_NIL);
}
inline CArgument* ScriptValue(bool bValue)
{
	return new CArgumentBoolean(bValue);
}
inline CArgument* ScriptValue(int iValue)
{
	return new CArgumentInteger(iValue);
}
inline CArgument* ScriptValue(double dValue)
{
	return new CArgumentDouble(dValue);
}
inline CArgument* ScriptValue(const char* szText)
{
	return new CArgumentString(szText);
}
inline CArgument* ScriptValue(const CVector3D& vecValue)
{
	return new CArgumentVector3D(vecValue);
}
inline CArgument* ScriptValue(CBaseObject* pObject)
{
	return CArgument::Create(pObject);
}

// A packet as it leaves: magic, id, payload. (Built by appending: GCC 12 warns falsely about the
// range insert that Wire uses once it is inlined into these tests.)
inline Bytes Sent(uint32_t uiId, std::initializer_list<uint8_t> Payload)
{
	Bytes Out = U32(0x54523402);
	for (uint8_t ucByte : U32(uiId))
		Out.push_back(ucByte);
	for (uint8_t ucByte : Payload)
		Out.push_back(ucByte);
	return Out;
}

// What one call gave: success, the error text, and the first result.
struct tApiResult
{
	bool m_bSucceeded = false;
	std::string m_strError;
	Strong<CArgument> m_pValue;

	// The result as Describe writes it ("" for none).
	std::string Text() const
	{
		return m_pValue != nullptr ? Describe(m_pValue) : "";
	}
	CBaseObject* Object() const
	{
		return m_pValue != nullptr && m_pValue->IsObject() ? m_pValue->ToObject() : nullptr;
	}
	// The objects of an array result, in order.
	std::vector<CBaseObject*> Objects() const
	{
		std::vector<CBaseObject*> Out;
		if (m_pValue != nullptr && m_pValue->GetType() == ARGUMENT_ARRAY)
			for (CArgument* pElement : *static_cast<CArgumentArray*>(m_pValue.Get()))
				Out.push_back(pElement->IsObject() ? pElement->ToObject() : nullptr);
		return Out;
	}
};

class ElementApiTest : public ReplicationTest
{
  protected:
	void SetUp() override
	{
		ReplicationTest::SetUp();
		m_Classes = RegisterElementFunctions(&m_Global, m_pManager.get(), &m_Defines);
	}

	template <typename... T>
	tApiResult Run(const ScriptFunction& Function, void* pUser, CBaseObject* pThis, T&&... Values)
	{
		CArgumentArray Arguments;
		(Arguments.Push(ScriptValue(std::forward<T>(Values))), ...);
		CNativeState State;
		State.m_pArguments = &Arguments;
		State.SetThis(pThis);
		tApiResult Result;
		Result.m_bSucceeded = Function.Call(&State, static_cast<int>(Arguments.GetCount()), pUser);
		EXPECT_EQ(State.m_bHasError, !Result.m_bSucceeded);
		if (!Result.m_bSucceeded)
			Result.m_strError = GetError();
		if (CArgument* pFirst = State.m_RVal.Get(0); pFirst != nullptr)
		{
			pFirst->AddRef();
			Result.m_pValue = Strong<CArgument>::Adopt(pFirst);
		}
		return Result;
	}

	// The class whose members a binding would look up for the object.
	ReflectedClass* ClassOf(CBaseObject* pObject) const
	{
		if (dynamic_cast<CNetMachine*>(pObject) != nullptr)
			return m_Classes.m_pClientClass;
		if (dynamic_cast<CNetObject*>(pObject) != nullptr)
			return m_Classes.m_pElementClass;
		return m_Classes.m_pNetObjectFlagsClass;
	}

	// A global function.
	template <typename... T> tApiResult Call(const char* szName, T&&... Values)
	{
		const ReflectedFunction* pFunction = FindFunction(m_Global.GetFunctions(), szName);
		if (pFunction == nullptr)
		{
			ADD_FAILURE() << "no function " << szName;
			return {};
		}
		return Run(pFunction->m_Function, pFunction->m_pUser, nullptr, std::forward<T>(Values)...);
	}
	// A method of the object's class, called on it; pClass names the class when it is not the object's.
	template <typename... T> tApiResult Method(CBaseObject* pThis, const char* szName, T&&... Values)
	{
		return MethodOf(ClassOf(pThis), pThis, szName, std::forward<T>(Values)...);
	}
	template <typename... T>
	tApiResult MethodOf(ReflectedClass* pClass, CBaseObject* pThis, const char* szName, T&&... Values)
	{
		const ReflectedFunction* pFunction = FindFunction(pClass->GetFunctions(), szName);
		if (pFunction == nullptr)
		{
			ADD_FAILURE() << "no method " << szName;
			return {};
		}
		return Run(pFunction->m_Function, pFunction->m_pUser, pThis, std::forward<T>(Values)...);
	}
	tApiResult Get(CBaseObject* pThis, const char* szName)
	{
		ReflectedProperty* pProperty = ClassOf(pThis)->GetProperty(szName);
		if (pProperty == nullptr)
		{
			ADD_FAILURE() << "no property " << szName;
			return {};
		}
		return Run(pProperty->m_Getter, pProperty->m_pUser, pThis);
	}
	template <typename T> tApiResult Set(CBaseObject* pThis, const char* szName, T&& Value)
	{
		ReflectedProperty* pProperty = ClassOf(pThis)->GetProperty(szName);
		if (pProperty == nullptr || pProperty->IsReadOnly())
		{
			ADD_FAILURE() << "no writable property " << szName;
			return {};
		}
		return Run(pProperty->m_Setter, pProperty->m_pUser, pThis, std::forward<T>(Value));
	}
	tApiResult GetGlobal(const char* szName)
	{
		ReflectedProperty* pProperty = m_Global.GetProperty(szName);
		if (pProperty == nullptr)
		{
			ADD_FAILURE() << "no global property " << szName;
			return {};
		}
		return Run(pProperty->m_Getter, pProperty->m_pUser, nullptr);
	}

	ReflectedNamespace m_Global{"global"};
	CDefineHandlers m_Defines;
	tElementScriptClasses m_Classes;
};

} // namespace Talvex3D::Testing
