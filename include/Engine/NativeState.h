#pragma once

#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/LogType.h>
#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Talvex3D
{

class CScripting;
class CScriptEnvironment;
class CResource;
class CFunction;
class ReflectedClass;
class Stream;

// The call frame of a native. The caller (a language binding, or the engine) sets the registry,
// the calling resource, the arguments and 'this', calls ScriptFunction::Call, then reads m_RVal
// (or, on failure, the last-error text) before the frame goes.
//
//   CNativeState State;
//   State.m_pScripting = pScripting;
//   State.m_pResource = pResource;
//   State.m_pArguments = &Arguments;
//   State.SetThis(pObject);
//   bool bResult = pFunction->m_Function.Call(&State, (int)Arguments.GetCount(), pFunction->m_pUser);
//
// A native checks its arguments by 0-based index; a failed check sets the error
// "Expected %s for argument %d" (1-based) and returns false, so a native can end with
// "return false" on any failed check.
class CNativeState
{
  public:
	CNativeState();
	~CNativeState() = default;
	CNativeState(const CNativeState&) = delete;
	CNativeState& operator=(const CNativeState&) = delete;

	// Formats the message into the last-error text, sets the error flag and returns false.
	bool Error(const char* szFormat, ...) TALVEX_PRINTF(2, 3);
	// For natives that add something the calling resource owns (a handler, a timer, an element):
	// a script that stopped its own resource runs on to its end, and what it added then would
	// outlive the resource. False, with that error, for such a caller.
	bool CheckCallerRunning();

	void SetThis(CBaseObject* pObject)
	{
		m_pThis = pObject;
	}
	CBaseObject* GetThis() const
	{
		return m_pThis.Get();
	}
	// 'this', when it is an instance of pClass (any object when pClass is null).
	bool GetThis(ReflectedClass* pClass, CBaseObject** ppObject);

	size_t GetArgumentCount() const
	{
		return m_pArguments != nullptr ? m_pArguments->GetCount() : 0;
	}
	// The argument at the 0-based index, or null past the end.
	CArgument* GetArgument(int iIndex) const
	{
		return iIndex >= 0 && m_pArguments != nullptr ? m_pArguments->Get(static_cast<size_t>(iIndex)) : nullptr;
	}

	bool CheckBoolean(int iIndex, bool& bOut)
	{
		CArgument* pArgument = GetArgument(iIndex);
		if (pArgument == nullptr || !pArgument->IsBoolean())
		{
			ArgumentError("boolean", iIndex);
			return false;
		}
		bOut = static_cast<CArgumentBoolean*>(pArgument)->m_bValue;
		return true;
	}
	bool CheckNumber(int iIndex, double& dOut)
	{
		return CheckNumberAs(iIndex, dOut, "number");
	}
	bool CheckNumber(int iIndex, float& fOut)
	{
		return CheckNumberAs(iIndex, fOut, "number");
	}
	bool CheckNumber(int iIndex, int& iOut)
	{
		return CheckNumberAs(iIndex, iOut, "integer");
	}
	bool CheckNumber(int iIndex, unsigned int& uiOut)
	{
		return CheckNumberAs(iIndex, uiOut, "integer");
	}
	bool CheckNumber(int iIndex, long& iOut)
	{
		return CheckNumberAs(iIndex, iOut, "integer");
	}
	bool CheckNumber(int iIndex, unsigned long& uiOut)
	{
		return CheckNumberAs(iIndex, uiOut, "integer");
	}
	// The low 8 bits of the 32-bit conversion.
	bool CheckNumber(int iIndex, unsigned char& ucOut)
	{
		unsigned int uiValue;
		if (!CheckNumberAs(iIndex, uiValue, "integer"))
			return false;
		ucOut = static_cast<unsigned char>(uiValue);
		return true;
	}
	// The text (valid during the call) and its byte length, or null.
	const char* CheckString(int iIndex, size_t* pLength = nullptr)
	{
		CArgument* pArgument = GetArgument(iIndex);
		if (pArgument == nullptr || !pArgument->IsString())
		{
			ArgumentError("string", iIndex);
			return nullptr;
		}
		auto* pString = static_cast<CArgumentString*>(pArgument);
		if (pLength != nullptr)
			*pLength = pString->GetLength();
		return pString->GetString() != nullptr ? pString->GetString() : "";
	}
	// A VECTOR2D value, or an array of exactly two numbers.
	bool CheckVector2D(int iIndex, CVector2D& vecOut);
	// A VECTOR3D value, or an array of exactly three numbers.
	bool CheckVector3D(int iIndex, CVector3D& vecOut);
	bool CheckMatrix4x4(int iIndex, CMatrix4x4& matOut);
	// The function of a FUNCTION value, or null.
	CFunction* CheckFunction(int iIndex);
	// The object of a NETOBJECT or OBJECT value, or null.
	CBaseObject* CheckReferenceable(int iIndex);
	// An instance of pClass; with bAllowNull also NIL or UNDEFINED (then *ppObject is null).
	bool CheckClass(ReflectedClass* pClass, int iIndex, bool bAllowNull, CBaseObject** ppObject);
	// The stream of a script Stream instance, or null ("Stream closed" when it was closed).
	Stream* CheckStream(int iIndex);

	// Results: each appends one value.
	// Takes over the caller's reference; null appends nothing.
	void Return(CArgument* pArgument)
	{
		m_RVal.Push(pArgument);
	}
	void ReturnNull()
	{
		m_RVal.AddNull();
	}
	void ReturnUndefined()
	{
		m_RVal.AddUndefined();
	}
	void ReturnBoolean(bool bValue)
	{
		m_RVal.AddBoolean(bValue);
	}
	void ReturnNumber(int iValue)
	{
		m_RVal.AddNumber(iValue);
	}
	void ReturnNumber(long iValue)
	{
		m_RVal.AddNumber(iValue);
	}
	void ReturnNumber(float fValue)
	{
		m_RVal.AddNumber(fValue);
	}
	void ReturnNumber(double dValue)
	{
		m_RVal.AddNumber(dValue);
	}
	void ReturnString(const char* szText)
	{
		m_RVal.AddString(szText);
	}
	void ReturnString(const char* pText, size_t iLength)
	{
		m_RVal.AddString(pText, iLength);
	}
	void ReturnBytes(const uint8_t* pData, size_t iLength)
	{
		m_RVal.AddBytes(pData, iLength);
	}
	void ReturnVector2D(const CVector2D& vecValue)
	{
		m_RVal.AddVector2D(vecValue);
	}
	void ReturnVector3D(const CVector3D& vecValue)
	{
		m_RVal.AddVector3D(vecValue);
	}
	void ReturnMatrix4x4(const CMatrix4x4& matValue)
	{
		m_RVal.AddMatrix4x4(matValue);
	}
	// NIL for null.
	void ReturnObject(CBaseObject* pObject)
	{
		m_RVal.AddObject(pObject);
	}
	void ReturnFunction(CFunction* pFunction);
	// A new script Stream instance holding the stream; nothing for null.
	void ReturnStream(Stream* pStream);

	CScripting* m_pScripting = nullptr;
	// The resource whose script made the call, or null.
	CResource* m_pResource = nullptr;
	// The environment of the calling script, or null.
	const CScriptEnvironment* m_pEnvironment = nullptr;
	// Not owned.
	CArgumentArray* m_pArguments = nullptr;
	CReturnValue m_RVal;
	bool m_bHasError = false;
	Weak<CBaseObject> m_pThis;

  private:
	// Sets "Expected %s for argument %d"; false.
	[[gnu::cold]] bool ArgumentError(const char* szType, int iIndex);

	template <typename T> bool CheckNumberAs(int iIndex, T& out, const char* szType)
	{
		CArgument* pArgument = GetArgument(iIndex);
		if (pArgument == nullptr || !pArgument->IsNumber())
		{
			ArgumentError(szType, iIndex);
			return false;
		}
		if constexpr (std::is_same_v<T, long>)
			out = pArgument->GetNumber<int64_t>();
		else if constexpr (std::is_same_v<T, unsigned long>)
			out = pArgument->GetNumber<uint64_t>();
		else
			out = pArgument->GetNumber<T>();
		return true;
	}
};

inline CNativeState::CNativeState()
{
	g_szError[0] = '\0';
}

} // namespace Talvex3D
