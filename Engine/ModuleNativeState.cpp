/*
 * Presents engine argument values, arrays, dictionaries and a single native call frame to modules.
 * CArgumentView, CArrayImpl and CDictionaryImpl forward calls to their CArgument, and each can be
 * asked for the others' interface when the value has that type: an array argument yields IArray,
 * and an array yields IArgument back. CallModuleHandler builds a CNativeStateImpl on the stack
 * over a CNativeState and calls the module handler. The handler reads arguments through the Check
 * methods and sets at most one result through the Return methods. The Unwrap casts assume the
 * interface came from the matching Wrap function.
 */
#include "ModuleWrappers.h"

#include <Engine/Argument.h>
#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/ModuleHost.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptStream.h>
#include <Engine/Scripting.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Talvex3D::Interfaces
{

namespace
{

class CArgumentView final : public CCachedWrapper<IArgument, CArgument>
{
  public:
	explicit CArgumentView(CArgument* pArgument) : CCachedWrapper(pArgument)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		// The interface switch depends on the stored type. Asking an integer argument for ID_Array
		// falls through to ServeOwn, which only knows ID_Argument.
		const uint8_t iType = m_pEngine->GetType();
		if (id == ID_Array && iType == ARGUMENT_ARRAY)
			*ppOut = WrapArray(static_cast<CArgumentArray*>(m_pEngine));
		else if (id == ID_Dictionary && iType == ARGUMENT_MAP)
			*ppOut = WrapDictionary(static_cast<CArgumentMap*>(m_pEngine));
		else if (id == ID_Function && iType == ARGUMENT_FUNCTION)
		{
			// A function whose wrapper cannot be made gives RESULT_UNKNOWN and leaves *ppOut
			// unwritten.
			IFunction* pFunction = WrapFunction(static_cast<CArgumentFunction*>(m_pEngine)->GetFunction());
			if (pFunction == nullptr)
				return RESULT_UNKNOWN;
			*ppOut = pFunction;
		}
		else
			return ServeOwn(this, ID_Argument, id, ppOut);
		return RESULT_OK;
	}
	Result Clone(IArgument** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		// *ppOut is written even when cloning gives nothing, and the result is then
		// RESULT_NOT_SUPPORTED. On success the wrapper holds its own reference, so the clone's
		// creation reference is dropped.
		CArgument* pClone = m_pEngine->Clone();
		*ppOut = WrapArgument(pClone);
		if (pClone == nullptr)
			return RESULT_NOT_SUPPORTED;
		pClone->Release();
		return RESULT_OK;
	}
	unsigned GetType() override
	{
		return m_pEngine->GetType();
	}
	const char* GetTypeName() override
	{
		return m_pEngine->GetTypeName();
	}
	bool IsNull() override
	{
		return m_pEngine->IsNull();
	}
	bool IsBoolean() override
	{
		return m_pEngine->IsBoolean();
	}
	bool IsString() override
	{
		return m_pEngine->IsString();
	}
	bool IsObject() override
	{
		return m_pEngine->IsObject();
	}
	bool IsVector2D() override
	{
		return m_pEngine->GetType() == ARGUMENT_VECTOR2D;
	}
	bool IsVector3D() override
	{
		return m_pEngine->GetType() == ARGUMENT_VECTOR3D;
	}
	bool IsVector4D() override
	{
		return m_pEngine->GetType() == ARGUMENT_VECTOR4D;
	}
	bool IsMatrix4x4() override
	{
		return m_pEngine->GetType() == ARGUMENT_MATRIX4X4;
	}
	bool IsNumber() override
	{
		return m_pEngine->IsNumber();
	}
	bool IsArray() override
	{
		return m_pEngine->GetType() == ARGUMENT_ARRAY;
	}
	bool IsDictionary() override
	{
		return m_pEngine->GetType() == ARGUMENT_MAP;
	}
	bool IsFunction() override
	{
		return m_pEngine->GetType() == ARGUMENT_FUNCTION;
	}
	bool ToBoolean() override
	{
		return m_pEngine->ToBoolean();
	}
	Result ToString(const char** ppText, size_t* pLength) override
	{
		if (ppText == nullptr)
			return RESULT_NULL_POINTER;
		// Only string values give text; other types are not converted and give RESULT_BAD_VALUE.
		if (!m_pEngine->IsString())
			return RESULT_BAD_VALUE;
		*ppText = m_pEngine->ToString(pLength);
		return RESULT_OK;
	}
	Result ToObject(IBaseObject** ppOut, IReflectedClass* pClass) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		// A non-object gives null. With a class, the engine's class-checked ToObject is used
		// instead of the plain one, and a null from either ends as RESULT_BAD_VALUE.
		CBaseObject* pObject = !m_pEngine->IsObject() ? nullptr
		                       : pClass != nullptr    ? m_pEngine->ToObject(Unwrap(pClass))
		                                              : m_pEngine->ToObject();
		*ppOut = WrapObject(pObject);
		return pObject != nullptr ? RESULT_OK : RESULT_BAD_VALUE;
	}
	Result ToVector2D(float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		if (m_pEngine->GetType() != ARGUMENT_VECTOR2D)
			return RESULT_BAD_VALUE;
		const CVector2D& v = static_cast<CArgumentVector2D*>(m_pEngine)->m_Value;
		pOut[0] = v.x;
		pOut[1] = v.y;
		return RESULT_OK;
	}
	Result ToVector3D(float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		if (m_pEngine->GetType() != ARGUMENT_VECTOR3D)
			return RESULT_BAD_VALUE;
		const CVector3D& v = static_cast<CArgumentVector3D*>(m_pEngine)->m_Value;
		pOut[0] = v.x;
		pOut[1] = v.y;
		pOut[2] = v.z;
		return RESULT_OK;
	}
	Result ToVector4D(float*) override
	{
		return RESULT_NOT_SUPPORTED;
	}
	Result ToMatrix4x4(float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		if (m_pEngine->GetType() != ARGUMENT_MATRIX4X4)
			return RESULT_BAD_VALUE;
		// Copies 16 floats, so pOut must have room for 16.
		memcpy(pOut, static_cast<CArgumentMatrix4x4*>(m_pEngine)->m_Value.m, 16 * sizeof(float));
		return RESULT_OK;
	}
	// Any value that passes IsNumber is converted by the engine's GetNumber<T> to the width the
	// caller asked for, so one template serves all six number getters.
	template <typename T> Result ToNumber(T* pOut)
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		if (!m_pEngine->IsNumber())
			return RESULT_BAD_VALUE;
		*pOut = m_pEngine->GetNumber<T>();
		return RESULT_OK;
	}
	Result ToInt32(int32_t* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToUInt32(uint32_t* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToInt64(int64_t* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToUInt64(uint64_t* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToSingle(float* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToDouble(double* pOut) override
	{
		return ToNumber(pOut);
	}
	Result ToFunction(IFunction** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = nullptr;
		// A non-function gives RESULT_ALREADY_GIVEN with *ppOut null, the same code as a function
		// that cannot be wrapped.
		if (m_pEngine->GetType() != ARGUMENT_FUNCTION)
			return RESULT_ALREADY_GIVEN;
		*ppOut = WrapFunction(static_cast<CArgumentFunction*>(m_pEngine)->GetFunction());
		return *ppOut != nullptr ? RESULT_OK : RESULT_ALREADY_GIVEN;
	}
	Result ToStream(IStream** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		// Only CScriptStream objects give a stream here. Unlike CObjectImpl::GetInterface, an
		// object that is itself a Stream but not a CScriptStream gives RESULT_BAD_VALUE.
		auto* pScriptStream = m_pEngine->IsObject() ? dynamic_cast<CScriptStream*>(m_pEngine->ToObject()) : nullptr;
		*ppOut = WrapStream(pScriptStream != nullptr ? pScriptStream->GetStream() : nullptr);
		return *ppOut != nullptr ? RESULT_OK : RESULT_BAD_VALUE;
	}
};

class CArrayImpl final : public CCachedWrapper<IArray, CArgumentArray>
{
  public:
	explicit CArrayImpl(CArgumentArray* pArray) : CCachedWrapper(pArray)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut != nullptr && id == ID_Argument)
		{
			*ppOut = WrapArgument(m_pEngine);
			return RESULT_OK;
		}
		return ServeOwn(this, ID_Array, id, ppOut);
	}
	size_t GetCount() override
	{
		return m_pEngine->GetCount();
	}
	Result GetAt(size_t iIndex, IArgument** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapArgument(m_pEngine->Get(iIndex));
		// Whatever Get returns for the index is wrapped, and a null result gives RESULT_BAD_VALUE.
		return *ppOut != nullptr ? RESULT_OK : RESULT_BAD_VALUE;
	}
	Result Clear() override
	{
		m_pEngine->Clear();
		return RESULT_OK;
	}
	Result Resize(size_t iCount) override
	{
		m_pEngine->Resize(iCount);
		return RESULT_OK;
	}
	Result Insert(IArgument* pValue) override
	{
		if (pValue == nullptr)
			return RESULT_NULL_POINTER;
		// Add receives the engine value behind pValue; the caller's wrapper is not consumed.
		m_pEngine->Add(Unwrap(pValue));
		return RESULT_OK;
	}
	Result Move(IArray* pTarget) override
	{
		if (pTarget == nullptr)
			return RESULT_NULL_POINTER;
		// The engine's Move hands this array's contents to the array behind pTarget.
		m_pEngine->Move(Unwrap(pTarget));
		return RESULT_OK;
	}
};

class CDictionaryImpl final : public CCachedWrapper<IDictionary, CArgumentMap>
{
  public:
	explicit CDictionaryImpl(CArgumentMap* pMap) : CCachedWrapper(pMap)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut != nullptr && id == ID_Argument)
		{
			*ppOut = WrapArgument(m_pEngine);
			return RESULT_OK;
		}
		return ServeOwn(this, ID_Dictionary, id, ppOut);
	}
	Result Clear() override
	{
		m_pEngine->Clear();
		return RESULT_OK;
	}
	// The count is ignored: resizing a dictionary clears every entry.
	Result Resize(size_t) override
	{
		m_pEngine->Clear();
		return RESULT_OK;
	}
	Result Remove(const char* szKey) override
	{
		if (szKey == nullptr)
			return RESULT_NULL_POINTER;
		return m_pEngine->Remove(szKey) ? RESULT_OK : RESULT_UNKNOWN;
	}
	Result Get(const char* szKey, IArgument** ppOut) override
	{
		if (szKey == nullptr || ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapArgument(m_pEngine->Get(szKey));
		return *ppOut != nullptr ? RESULT_OK : RESULT_UNKNOWN;
	}
	Result Set(const char* szKey, IArgument* pValue) override
	{
		if (szKey == nullptr || pValue == nullptr)
			return RESULT_NULL_POINTER;
		CArgument* pEngineValue = Unwrap(pValue);
		// The value gains a reference before Set, so the caller's wrapper keeps the reference it
		// already held.
		pEngineValue->AddRef();
		m_pEngine->Set(szKey, pEngineValue);
		return RESULT_OK;
	}
};

// The module view of one call frame; it lives on the stack for the call.
class CNativeStateImpl final : public INativeState
{
  public:
	explicit CNativeStateImpl(CNativeState* pState) : m_pState(pState)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		if (!(id == ID_NativeState))
			return RESULT_UNKNOWN;
		AddRef();
		*ppOut = this;
		return RESULT_OK;
	}
	unsigned AddRef() override
	{
		return ++m_uiRefs;
	}
	unsigned Release() override
	{
		// Release only counts down and never deletes, because the object lives on
		// CallModuleHandler's stack. GetInterface's AddRef only has to be balanced.
		return --m_uiRefs;
	}
	Result SetError(const char* szFormat, ...) override
	{
		if (szFormat == nullptr)
			return RESULT_NULL_POINTER;
		// Formats into a 4096-byte buffer, so longer text is cut. The text is then passed as a
		// "%s" argument, so a % inside it is not read as a format a second time.
		char szText[4096];
		va_list Arguments;
		va_start(Arguments, szFormat);
		vsnprintf(szText, sizeof(szText), szFormat, Arguments);
		va_end(Arguments);
		m_pState->Error("%s", szText);
		return RESULT_OK;
	}
	Result GetArgument(int iIndex, IArgument** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapArgument(m_pState->GetArgument(iIndex));
		return *ppOut != nullptr ? RESULT_OK : RESULT_BAD_VALUE;
	}
	Result CheckBoolean(int iIndex, bool* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		return m_pState->CheckBoolean(iIndex, *pOut) ? RESULT_OK : RESULT_FAILED;
	}
	// Reads through the engine's CheckNumber at type TEngine, then casts to the module's type. On
	// failure *pOut is left unwritten.
	template <typename TEngine, typename T> Result CheckNumber(int iIndex, T* pOut)
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		TEngine Value;
		if (!m_pState->CheckNumber(iIndex, Value))
			return RESULT_FAILED;
		*pOut = static_cast<T>(Value);
		return RESULT_OK;
	}
	Result CheckInt32(int iIndex, int32_t* pOut) override
	{
		return CheckNumber<int>(iIndex, pOut);
	}
	Result CheckUInt32(int iIndex, uint32_t* pOut) override
	{
		return CheckNumber<unsigned int>(iIndex, pOut);
	}
	Result CheckInt64(int iIndex, int64_t* pOut) override
	{
		return CheckNumber<long>(iIndex, pOut);
	}
	Result CheckUInt64(int iIndex, uint64_t* pOut) override
	{
		return CheckNumber<unsigned long>(iIndex, pOut);
	}
	Result CheckSingle(int iIndex, float* pOut) override
	{
		return CheckNumber<float>(iIndex, pOut);
	}
	Result CheckDouble(int iIndex, double* pOut) override
	{
		return CheckNumber<double>(iIndex, pOut);
	}
	const char* CheckString(int iIndex, size_t* pLength) override
	{
		return m_pState->CheckString(iIndex, pLength);
	}
	Result CheckVector2D(int iIndex, float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		CVector2D Vector;
		if (!m_pState->CheckVector2D(iIndex, Vector))
			return RESULT_FAILED;
		pOut[0] = Vector.x;
		pOut[1] = Vector.y;
		return RESULT_OK;
	}
	Result CheckVector3D(int iIndex, float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		CVector3D Vector;
		if (!m_pState->CheckVector3D(iIndex, Vector))
			return RESULT_FAILED;
		pOut[0] = Vector.x;
		pOut[1] = Vector.y;
		pOut[2] = Vector.z;
		return RESULT_OK;
	}
	Result CheckVector4D(int iIndex, float*) override
	{
		// No value holds four components, so no argument can pass: a failure like every other
		// Vector4D operation, never a success with nothing written.
		m_pState->Error("Expected %s for argument %d", "Vector4D", iIndex + 1);
		return RESULT_NOT_SUPPORTED;
	}
	Result CheckMatrix4x4(int iIndex, float* pOut) override
	{
		if (pOut == nullptr)
			return RESULT_NULL_POINTER;
		CMatrix4x4 Matrix;
		if (!m_pState->CheckMatrix4x4(iIndex, Matrix))
			return RESULT_FAILED;
		// Writes sizeof(Matrix.m) bytes, so pOut must hold the whole matrix.
		memcpy(pOut, Matrix.m, sizeof(Matrix.m));
		return RESULT_OK;
	}
	Result CheckClass(IReflectedClass* pClass, int iIndex, bool bAllowNull, IBaseObject** ppOut) override
	{
		if (pClass == nullptr || ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = nullptr;
		// Because *ppOut was cleared above, a failed check leaves it null rather than stale.
		CBaseObject* pObject;
		if (!m_pState->CheckClass(Unwrap(pClass), iIndex, bAllowNull, &pObject))
			return RESULT_FAILED;
		*ppOut = WrapObject(pObject);
		return RESULT_OK;
	}
	Result CheckObject(int iIndex, IBaseObject** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		CBaseObject* pObject = m_pState->CheckReferenceable(iIndex);
		*ppOut = WrapObject(pObject);
		return pObject != nullptr ? RESULT_OK : RESULT_FAILED;
	}
	Result CheckFunction(int iIndex, IFunction** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		CFunction* pFunction = m_pState->CheckFunction(iIndex);
		*ppOut = WrapFunction(pFunction);
		return pFunction != nullptr ? RESULT_OK : RESULT_FAILED;
	}
	Result CheckStream(int iIndex, IStream** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		Stream* pStream = m_pState->CheckStream(iIndex);
		*ppOut = WrapStream(pStream);
		return pStream != nullptr ? RESULT_OK : RESULT_FAILED;
	}
	Result CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = nullptr;
		CBaseObject* pObject;
		if (!m_pState->GetThis(pClass != nullptr ? Unwrap(pClass) : nullptr, &pObject))
			return RESULT_FAILED;
		*ppOut = WrapObject(pObject);
		return RESULT_OK;
	}
	Result GetThis(IBaseObject** ppOut, IReflectedClass* pClass) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = nullptr;
		// Unlike CheckThis, a call with no this object gives RESULT_UNKNOWN before the
		// class-checked lookup is tried.
		if (m_pState->GetThis() == nullptr)
			return RESULT_UNKNOWN;
		CBaseObject* pObject;
		if (!m_pState->GetThis(pClass != nullptr ? Unwrap(pClass) : nullptr, &pObject))
			return RESULT_FAILED;
		*ppOut = WrapObject(pObject);
		return RESULT_OK;
	}
	// Appends the value (taking its reference) unless a result is already there.
	Result Give(CArgument* pValue)
	{
		// The first Return call wins. A later one releases its value and gives
		// RESULT_ALREADY_GIVEN, leaving the first result in place.
		if (!m_pState->m_RVal.IsEmpty())
		{
			if (pValue != nullptr)
				pValue->Release();
			return RESULT_ALREADY_GIVEN;
		}
		m_pState->Return(pValue);
		return RESULT_OK;
	}
	Result Return(IArgument* pValue) override
	{
		if (pValue == nullptr)
			return RESULT_NULL_POINTER;
		// The result is a clone of the module's value, so the module keeps its own. If cloning
		// gives nothing, an undefined value is returned instead of failing.
		CArgument* pClone = Unwrap(pValue)->Clone();
		return Give(pClone != nullptr ? pClone : CArgument::Create(ARGUMENT_UNDEFINED));
	}
	Result ReturnNull() override
	{
		return Give(CArgument::Create(ARGUMENT_NIL));
	}
	Result ReturnUndefined() override
	{
		return Give(CArgument::Create(ARGUMENT_UNDEFINED));
	}
	Result ReturnBoolean(bool bValue) override
	{
		return Give(new CArgumentBoolean(bValue));
	}
	Result ReturnString(const char* pText, size_t iLength) override
	{
		if (pText == nullptr && iLength != 0)
			return RESULT_NULL_POINTER;
		return Give(new CArgumentString(pText != nullptr ? pText : "", iLength));
	}
	Result ReturnStringZ(const char* szText) override
	{
		if (szText == nullptr)
			return RESULT_NULL_POINTER;
		return Give(new CArgumentString(szText));
	}
	Result ReturnInt32(int32_t iValue) override
	{
		return Give(new CArgumentInteger(iValue));
	}
	Result ReturnUInt32(uint32_t uiValue) override
	{
		return Give(new CArgumentInteger(static_cast<int32_t>(uiValue)));
	}
	Result ReturnInt64(int64_t iValue) override
	{
		return Give(new CArgumentLongInteger(iValue));
	}
	Result ReturnUInt64(uint64_t uiValue) override
	{
		return Give(new CArgumentLongInteger(static_cast<int64_t>(uiValue)));
	}
	Result ReturnSingle(float fValue) override
	{
		return Give(new CArgumentFloat(fValue));
	}
	Result ReturnDouble(double dValue) override
	{
		return Give(new CArgumentDouble(dValue));
	}
	Result ReturnVector2D(float fX, float fY) override
	{
		return Give(new CArgumentVector2D(CVector2D(fX, fY)));
	}
	Result ReturnVector3D(float fX, float fY, float fZ) override
	{
		return Give(new CArgumentVector3D(CVector3D(fX, fY, fZ)));
	}
	Result ReturnVector4D(float, float, float, float) override
	{
		// Nothing is stored, so m_RVal stays as it was for a later Return call.
		return RESULT_NOT_SUPPORTED;
	}
	Result ReturnMatrix4x4(const float* pElements) override
	{
		if (pElements == nullptr)
			return RESULT_NULL_POINTER;
		CMatrix4x4 Matrix;
		memcpy(Matrix.m, pElements, sizeof(Matrix.m));
		return Give(new CArgumentMatrix4x4(Matrix));
	}
	Result ReturnObject(IBaseObject* pObject) override
	{
		return Give(CArgument::Create(pObject != nullptr ? Unwrap(pObject) : nullptr));
	}
	Result ReturnStream(IStream* pStream) override
	{
		if (pStream == nullptr)
			return RESULT_NULL_POINTER;
		// Streams take their own return path, but the same one-result rule applies.
		if (!m_pState->m_RVal.IsEmpty())
			return RESULT_ALREADY_GIVEN;
		m_pState->ReturnStream(Unwrap(pStream));
		return RESULT_OK;
	}

  private:
	CNativeState* m_pState;
	unsigned m_uiRefs = 1;
};

} // namespace

IArgument* WrapArgument(CArgument* pArgument)
{
	return CArgumentView::Obtain<CArgumentView>(pArgument);
}

IArray* WrapArray(CArgumentArray* pArray)
{
	return CArrayImpl::Obtain<CArrayImpl>(pArray);
}

IDictionary* WrapDictionary(CArgumentMap* pMap)
{
	return CDictionaryImpl::Obtain<CDictionaryImpl>(pMap);
}

CArgument* Unwrap(IArgument* pArgument)
{
	return static_cast<CArgumentView*>(pArgument)->GetEngine();
}

CArgumentArray* Unwrap(IArray* pArray)
{
	return static_cast<CArrayImpl*>(pArray)->GetEngine();
}

// The view exists only during this call, so a handler must not keep its INativeState pointer
// afterwards. The handler's bool is passed straight back as the call's success.
bool CallModuleHandler(NativeCallback pfnHandler, CNativeState* pState, int iArgumentCount, void* pUser)
{
	CNativeStateImpl View(pState);
	return pfnHandler(&View, iArgumentCount, pUser);
}

} // namespace Talvex3D::Interfaces
