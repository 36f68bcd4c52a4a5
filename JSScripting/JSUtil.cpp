/*
 * Small conversions shared by the bindings: an engine object's wrapper as a call's result,
 * JavaScript values and strings as UTF-8 or engine strings, and a constructor's prototype.
 */
#include <JSScripting/JSUtil.h>

#include <Engine/Argument.h>
#include <JSScripting/JSReferenceable.h>

#include <js/Conversions.h>

#include <memory>

namespace Talvex3D::JSUtil
{

bool Return(CJSScripting* pVM, CBaseObject* pObject, const JS::CallArgs& Arguments)
{
	// A null engine object becomes JavaScript null and counts as success.
	if (pObject == nullptr)
	{
		Arguments.rval().setNull();
		return true;
	}
	JSObject* pJSObject = CJSReferenceable::Get(pVM, pObject);
	if (pJSObject == nullptr)
		return false;
	Arguments.rval().setObject(*pJSObject);
	return true;
}

JS::UniqueChars ToString(JSContext* pContext, JS::HandleValue Value)
{
	JS::RootedString String(pContext, JS::ToString(pContext, Value));
	if (String == nullptr)
		return nullptr;
	return JS_EncodeStringToUTF8(pContext, String);
}

CArgumentString* NewArgumentString(JSContext* pContext, JSString* pString)
{
	// Most texts are ASCII in Latin-1 storage, which is already their UTF-8 form.
	if (JS_StringHasLatin1Chars(pString))
	{
		JSLinearString* pLinear = JS_EnsureLinearString(pContext, pString);
		if (pLinear == nullptr)
			return nullptr;
		// The character pointer is valid only while no collection can run, so the scan and the
		// copy below happen inside this scope.
		JS::AutoCheckCannotGC NoGC;
		const JS::Latin1Char* pChars = JS_GetLatin1LinearStringChars(NoGC, pLinear);
		size_t iLength = JS_GetStringLength(pString);
		size_t i = 0;
		// Stops at the first byte of 0x80 or above. For "abc" the scan reaches the end and the
		// bytes are used as they are; for "café" it stops at é (0xE9), which takes two UTF-8
		// bytes, so encoding is needed.
		while (i < iLength && pChars[i] < 0x80)
			i++;
		if (i == iLength)
			return new CArgumentString(reinterpret_cast<const char*>(pChars), iLength);
	}
	// Every UTF-16 unit takes at most 3 bytes of UTF-8, every Latin-1 one at most 2.
	size_t iLength = JS_GetStringLength(pString);
	// For example, 100 UTF-16 units need at most 300 bytes; that exceeds the 256-byte local
	// buffer, so the heap is used.
	size_t iCapacity = iLength * (JS_StringHasLatin1Chars(pString) ? 2 : 3);
	char szLocal[256];
	std::unique_ptr<char[]> pHeap;
	char* pBuffer = szLocal;
	if (iCapacity > sizeof(szLocal))
	{
		pHeap.reset(new (std::nothrow) char[iCapacity]);
		if (pHeap == nullptr)
		{
			JS_ReportOutOfMemory(pContext);
			return nullptr;
		}
		pBuffer = pHeap.get();
	}
	// The partial encoder returns the pair (units read, bytes written); element 1 is the byte
	// length handed on below.
	auto Result = JS_EncodeStringToUTF8BufferPartial(pContext, pString, mozilla::Span<char>(pBuffer, iCapacity));
	if (Result.isNothing())
	{
		JS_ReportOutOfMemory(pContext);
		return nullptr;
	}
	return new CArgumentString(pBuffer, mozilla::Get<1>(*Result));
}

JSObject* GetConstructorPrototype(JSContext* pContext, JS::HandleObject Constructor)
{
	JS::RootedValue Value(pContext);
	// A failing getter returns null with its exception pending; a non-object prototype returns
	// null with no exception.
	if (!JS_GetProperty(pContext, Constructor, "prototype", &Value) || !Value.isObject())
		return nullptr;
	return &Value.toObject();
}

} // namespace Talvex3D::JSUtil
