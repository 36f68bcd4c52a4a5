// Conversions of values between the engine and JavaScript.
#include <JSScripting/JSScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/ObjectValue.h>
#include <JSScripting/ArgumentJSValue.h>
#include <JSScripting/JSFunction.h>
#include <JSScripting/JSNatives.h>
#include <JSScripting/JSReferenceable.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScriptingClass.h>
#include <JSScripting/JSUtil.h>

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/Wrapper.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Talvex3D
{

namespace
{

// Longer arrays are refused rather than walked: a sparse array may claim 2^32 - 1 elements.
constexpr uint32_t MAX_ARRAY_LENGTH = 1u << 24;
// Properties that one copy of another resource's object may hold, nested ones included.
constexpr size_t MAX_COPIED_PROPERTIES = 1u << 18;

// A new instance of a built-in value class (Vec2, Vec3, Matrix4x4) holding the value.
template <typename T>
bool NewValueObject(CJSScripting* pVM, ReflectedClass* pClass, const T& value, JS::MutableHandleValue Value)
{
	auto* pObject = new CObjectValue<T>(pClass, value);
	JS::RootedObject Object(pVM->GetContext(), CJSReferenceable::Get(pVM, pObject));
	// From here the wrapper alone keeps the instance.
	pObject->Release();
	if (Object == nullptr)
		return false;
	Value.setObject(*Object);
	return true;
}

} // namespace

bool CJSScripting::GetJSValue(const CArgument* pArgument, JS::MutableHandleValue Value)
{
	return GetValue(pArgument, Value, false);
}

bool CJSScripting::SetJSReturnValue(const CArgument* pArgument, JS::MutableHandleValue Value)
{
	return GetValue(pArgument, Value, true);
}

bool CJSScripting::GetValue(const CArgument* pArgument, JS::MutableHandleValue Value, bool bReturnValue)
{
	JSContext* pContext = m_pContext;
	if (pArgument == nullptr)
	{
		Value.setUndefined();
		return true;
	}
	switch (pArgument->GetType())
	{
	case ARGUMENT_NIL:
		Value.setNull();
		return true;
	case ARGUMENT_BOOLEAN:
		Value.setBoolean(static_cast<const CArgumentBoolean*>(pArgument)->m_bValue);
		return true;
	case ARGUMENT_STRING: {
		auto* pString = static_cast<const CArgumentString*>(pArgument);
		const char* szText = pString->GetString() != nullptr ? pString->GetString() : "";
		JSString* pJSString = JS_NewStringCopyUTF8N(pContext, JS::UTF8Chars(szText, pString->GetLength()));
		if (pJSString == nullptr)
			return false;
		Value.setString(pJSString);
		return true;
	}
	case ARGUMENT_INTEGER:
		Value.setInt32(static_cast<const CArgumentInteger*>(pArgument)->m_Value);
		return true;
	// Doubles from outside may carry any NaN bits, which must not reach the engine as they are.
	case ARGUMENT_FLOAT:
		Value.set(JS::CanonicalizedDoubleValue(static_cast<const CArgumentFloat*>(pArgument)->m_Value));
		return true;
	case ARGUMENT_DOUBLE:
		Value.set(JS::CanonicalizedDoubleValue(static_cast<const CArgumentDouble*>(pArgument)->m_Value));
		return true;
	case ARGUMENT_LONGINTEGER:
		Value.set(JS::DoubleValue(static_cast<double>(static_cast<const CArgumentLongInteger*>(pArgument)->m_Value)));
		return true;
	case ARGUMENT_NETOBJECT:
	case ARGUMENT_OBJECT: {
		CBaseObject* pObject = static_cast<const CArgumentObject*>(pArgument)->GetObject();
		if (pObject == nullptr)
		{
			if (bReturnValue)
				Value.setNull();
			else
				Value.setUndefined();
			return true;
		}
		JSObject* pJSObject = CJSReferenceable::Get(this, pObject);
		if (pJSObject == nullptr)
		{
			// An object of a class unknown here (already reported) has no JavaScript form.
			Value.setUndefined();
			return !JS_IsExceptionPending(pContext);
		}
		Value.setObject(*pJSObject);
		return true;
	}
	case ARGUMENT_VECTOR2D: {
		ReflectedClass* pVectorClass = m_pScripting->m_Global.m_pVec2Class;
		TALVEX_ASSERT(pVectorClass);
		if (pVectorClass == nullptr)
			break;
		return NewValueObject(this, pVectorClass, static_cast<const CArgumentVector2D*>(pArgument)->m_Value, Value);
	}
	case ARGUMENT_VECTOR3D: {
		ReflectedClass* pVectorClass = m_pScripting->m_Global.m_pVec3Class;
		TALVEX_ASSERT(pVectorClass);
		if (pVectorClass == nullptr)
			break;
		return NewValueObject(this, pVectorClass, static_cast<const CArgumentVector3D*>(pArgument)->m_Value, Value);
	}
	case ARGUMENT_MATRIX4X4: {
		ReflectedClass* pMatrix4x4Class = m_pScripting->m_Global.m_pMatrix4x4Class;
		TALVEX_ASSERT(pMatrix4x4Class);
		if (pMatrix4x4Class == nullptr)
			break;
		return NewValueObject(this, pMatrix4x4Class, static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value, Value);
	}
	case ARGUMENT_UNDEFINED:
		Value.setUndefined();
		return true;
	case ARGUMENT_JSVALUE: {
		JS::RootedObject Object(pContext, static_cast<const CArgumentJSValue*>(pArgument)->GetObject());
		if (Object == nullptr)
			break;
		// Another resource's object (or the machine's) arrives as a copy of its data: a wrapper
		// would lead into that realm, to its constructors and prototypes.
		if (js::GetObjectCompartment(Object) != js::GetContextCompartment(pContext))
			return CopyForeignObject(Object, Value);
		Value.setObject(*Object);
		return true;
	}
	case ARGUMENT_ARRAY: {
		if (!js::CheckRecursionLimit(pContext))
			return false;
		auto* pArray = static_cast<const CArgumentArray*>(pArgument);
		JS::RootedObject Array(pContext, JS::NewArrayObject(pContext, pArray->GetCount()));
		if (Array == nullptr)
			return false;
		JS::RootedValue Element(pContext);
		for (size_t i = 0; i < pArray->GetCount(); i++)
		{
			if (!GetValue(pArray->Get(i), &Element, false) ||
			    !JS_SetElement(pContext, Array, static_cast<uint32_t>(i), Element))
				return false;
		}
		Value.setObject(*Array);
		return true;
	}
	case ARGUMENT_MAP: {
		if (!js::CheckRecursionLimit(pContext))
			return false;
		JS::RootedObject Object(pContext, JS_NewPlainObject(pContext));
		if (Object == nullptr)
			return false;
		JS::RootedValue Element(pContext);
		JS::RootedString Key(pContext);
		JS::RootedId Id(pContext);
		for (const auto& Entry : *static_cast<const CArgumentMap*>(pArgument))
		{
			// Defined, not assigned: a key such as "__proto__" is an ordinary property here.
			Key = JS_NewStringCopyUTF8N(pContext, JS::UTF8Chars(Entry.first.data(), Entry.first.size()));
			if (Key == nullptr || !JS_StringToId(pContext, Key, &Id) || !GetValue(Entry.second, &Element, false) ||
			    !JS_DefinePropertyById(pContext, Object, Id, Element, JSPROP_ENUMERATE))
				return false;
		}
		Value.setObject(*Object);
		return true;
	}
	case ARGUMENT_FUNCTION: {
		CFunction* pFunction = static_cast<const CArgumentFunction*>(pArgument)->GetFunction();
		// A function value read off the wire holds no function.
		if (pFunction == nullptr)
			break;
		JSObject* pJSFunction = NewJSFunction(pContext, pFunction);
		if (pJSFunction == nullptr)
			return false;
		Value.setObject(*pJSFunction);
		return true;
	}
	case ARGUMENT_BYTES: {
		auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
		if (pBytes->GetLength() > std::numeric_limits<uint32_t>::max())
		{
			JS_ReportOutOfMemory(pContext);
			return false;
		}
		JSObject* pBuffer = JS::NewArrayBuffer(pContext, static_cast<uint32_t>(pBytes->GetLength()));
		if (pBuffer == nullptr)
			return false;
		if (pBytes->GetLength() > 0)
		{
			JS::AutoCheckCannotGC NoGC;
			bool bShared;
			std::memcpy(JS::GetArrayBufferData(pBuffer, &bShared, NoGC), pBytes->GetData(), pBytes->GetLength());
		}
		Value.setObject(*pBuffer);
		return true;
	}
	default:
		break;
	}
	// TABLE, VECTOR4D, LUAREF, SQREF and unknown tags have no JavaScript form.
	if (bReturnValue)
		Value.setNull();
	else
		Value.setUndefined();
	return true;
}

bool CJSScripting::CopyForeignObject(JS::HandleObject Source, JS::MutableHandleValue Value)
{
	JSContext* pContext = m_pContext;
	if (!js::CheckRecursionLimit(pContext))
		return false;
	// Read through a wrapper: getters and proxies of the source run in its own realm.
	JS::RootedObject Wrapper(pContext, Source);
	JS::Rooted<JS::IdVector> Ids(pContext, JS::IdVector(pContext));
	if (!JS_WrapObject(pContext, &Wrapper) || !JS_Enumerate(pContext, Wrapper, &Ids))
		return false;
	// One copy, with all it holds, has a bound: a part shared many times over is copied each time.
	struct tCopyLevel
	{
		int& m_iDepth;
		explicit tCopyLevel(int& iDepth) : m_iDepth(iDepth)
		{
			m_iDepth++;
		}
		~tCopyLevel()
		{
			m_iDepth--;
		}
	} Level(m_iCopyDepth);
	if (m_iCopyDepth == 1)
		m_iCopyBudget = MAX_COPIED_PROPERTIES;
	if (m_iCopyBudget < Ids.length() + 1)
	{
		JS_ReportErrorASCII(pContext, "object of another resource too large to copy");
		return false;
	}
	m_iCopyBudget -= Ids.length() + 1;
	// Own enumerable properties, each value converted as it would cross on its own (functions
	// run in the realm they were made in); nested objects are copied in turn.
	auto* pMap = new CArgumentMap(Ids.length());
	Strong<CArgument> pCopy(pMap);
	pMap->Release();
	JS::RootedValue Key(pContext);
	JS::RootedValue Element(pContext);
	for (size_t i = 0; i < Ids.length(); i++)
	{
		CArgumentArray Converted(1);
		if (!JS_IdToValue(pContext, Ids[i], &Key) || !JS_GetPropertyById(pContext, Wrapper, Ids[i], &Element))
			return false;
		JS::UniqueChars szKey = JSUtil::ToString(pContext, Key);
		if (szKey == nullptr || !AddJSValue(&Converted, nullptr, Element))
			return false;
		CArgument* pElement = Converted.Get(0);
		pElement->AddRef();
		pMap->Set(szKey.get(), std::strlen(szKey.get()), pElement);
	}
	return GetValue(pCopy.Get(), Value, false);
}

bool CJSScripting::AddJSValue(CArgumentArray* pArguments, CJSScriptEnvironment* pEnvironment, JS::HandleValue Value)
{
	JSContext* pContext = m_pContext;
	if (Value.isInt32())
		pArguments->Push(new CArgumentInteger(Value.toInt32()));
	else if (Value.isDouble())
		pArguments->Push(new CArgumentDouble(Value.toDouble()));
	else if (Value.isString())
	{
		CArgumentString* pString = JSUtil::NewArgumentString(pContext, Value.toString());
		if (pString == nullptr)
			return false;
		pArguments->Push(pString);
	}
	else if (Value.isBoolean())
		pArguments->AddBoolean(Value.toBoolean());
	else if (Value.isNull())
		pArguments->AddNull();
	else if (!Value.isObject())
		pArguments->AddUndefined();
	else
	{
		JS::RootedObject Object(pContext, &Value.toObject());
		// What the object is decides on the object behind a cross-compartment wrapper.
		JSObject* pTarget = js::UncheckedUnwrap(Object);
		if (JS_ObjectIsFunction(pTarget))
		{
			// Outside any entry the function runs in the environment it was made in.
			if (pEnvironment == nullptr)
				pEnvironment =
				    static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(js::GetObjectCompartment(pTarget)));
			if (pEnvironment == nullptr)
			{
				pArguments->AddUndefined();
				return true;
			}
			auto* pFunction = new CJSFunction(pEnvironment, pTarget);
			pArguments->Push(new CArgumentFunction(pFunction));
			pFunction->Release();
		}
		else if (JS::IsArrayBufferObject(pTarget))
		{
			uint32_t iLength;
			bool bShared;
			uint8_t* pData;
			JS::GetArrayBufferLengthAndData(pTarget, &iLength, &bShared, &pData);
			pArguments->AddBytes(pData, iLength);
		}
		else if (CJSScriptingClass::IsReflected(JS_GetClass(pTarget)))
		{
			auto* pData = static_cast<CJSReferenceable*>(JS_GetPrivate(pTarget));
			if (pData != nullptr && pData->GetObject() != nullptr)
				pArguments->Push(Reflection::ToArgument(pData->GetObject(), m_pScripting));
			else
				pArguments->AddUndefined();
		}
		else
		{
			bool bArray;
			if (!JS::IsArrayObject(pContext, Object, &bArray))
				return false;
			if (!bArray)
			{
				pArguments->Push(new CArgumentJSValue(pContext, pTarget));
				return true;
			}
			uint32_t iLength;
			if (!js::CheckRecursionLimit(pContext) || !JS::GetArrayLength(pContext, Object, &iLength))
				return false;
			if (iLength > MAX_ARRAY_LENGTH)
			{
				JS_ReportErrorASCII(pContext, "array of %u elements is too long to convert", iLength);
				return false;
			}
			auto* pArray = new CArgumentArray(std::min<uint32_t>(iLength, 1024));
			pArguments->Push(pArray);
			JS::RootedValue Element(pContext);
			for (uint32_t i = 0; i < iLength; i++)
			{
				if (!JS_GetElement(pContext, Object, i, &Element) || !AddJSValue(pArray, pEnvironment, Element))
					return false;
			}
		}
	}
	return true;
}

} // namespace Talvex3D
