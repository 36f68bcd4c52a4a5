#pragma once

#include <jsapi.h>

namespace Talvex3D
{

class CArgumentString;
class CBaseObject;
class CJSScripting;

namespace JSUtil
{

// Sets the call's result to the object's wrapper (null for none). False with an exception pending.
bool Return(CJSScripting* pVM, CBaseObject* pObject, const JS::CallArgs& Arguments);
// The text of the value (ToString semantics) as UTF-8, or null with an exception pending.
JS::UniqueChars ToString(JSContext* pContext, JS::HandleValue Value);
// The string as a new STRING value (lone surrogates become U+FFFD), or null with an exception pending.
CArgumentString* NewArgumentString(JSContext* pContext, JSString* pString);
// Reads "prototype" of a constructor; null when it is not an object.
JSObject* GetConstructorPrototype(JSContext* pContext, JS::HandleObject Constructor);

} // namespace JSUtil

} // namespace Talvex3D
