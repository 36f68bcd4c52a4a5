#pragma once

#include <jsapi.h>

namespace Talvex3D
{

class CFunction;
class CNativeState;
class ScriptFunction;
struct ReflectedFunction;
struct ReflectedProperty;

// Reflected natives as JavaScript functions. Each function keeps its ScriptFunction and the
// user pointer in two reserved slots.

// Defines the function under its name as a read-only property; bStatic for namespace
// functions, else a method whose 'this' must be one of the binding's objects.
bool RegisterJSFunction(JSContext* pContext, JS::HandleObject Object, ReflectedFunction* pFunction, bool bStatic);
// Defines an accessor property from the property's getter and (when it has one) setter.
bool RegisterJSProperty(JSContext* pContext, JS::HandleObject Object, ReflectedProperty* pProperty, bool bStatic);
// A new nameless function that calls the engine function; null with an exception pending.
JSObject* NewJSFunction(JSContext* pContext, CFunction* pFunction);

// The adapter behind every reflected native: converts the arguments, builds the call frame,
// calls the native and converts its first result.
bool MethodGeneric(JSContext* pContext, const JS::CallArgs& Arguments, const ScriptFunction* pFunction, bool bThiscall,
                   void* pUser);
bool MethodFunctionStatic(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
bool MethodFunctionThiscall(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);

// The native of the machine's call record: calls the CFunction given as user pointer.
bool FunctionCallHandler(CNativeState* pState, int iArgumentCount, void* pUser);

} // namespace Talvex3D
