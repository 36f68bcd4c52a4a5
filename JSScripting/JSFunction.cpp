/*
 * Wraps a rooted JavaScript function so the engine can call it with its own argument arrays. Call
 * converts each argument, enters the owning environment, makes the call, converts the result back
 * and then leaves the environment.
 */
#include <JSScripting/JSFunction.h>

#include <Engine/ArgumentArray.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>

#include <js/ValueArray.h>

namespace Talvex3D
{

CJSFunction::CJSFunction(CJSScriptEnvironment* pEnvironment, JSObject* pFunction)
    : m_pEnvironment(pEnvironment), m_Function(pEnvironment->GetVM()->GetContext(), pFunction)
{
	// Other languages hand engine functions to their scripts as instances of reflection.Function.
	SetReflectedClass(pEnvironment->GetVM()->GetFunctionClass());
}

bool CJSFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
	// The machine is gone (its context reset every root): nothing left to call.
	if (!m_Function.initialized())
		return false;
	if (m_pEnvironment->m_bStopped)
		return RefuseStopped(m_pEnvironment->m_strResourceName.c_str());
	CJSScripting* pVM = m_pEnvironment->GetVM();
	JSContext* pContext = pVM->GetContext();
	JSAutoRealm Realm(pContext, m_Function);

	JS::RootedValueVector Values(pContext);
	if (!Values.resize(Arguments.GetCount()))
	{
		pVM->HandleError();
		return false;
	}
	for (size_t i = 0; i < Arguments.GetCount(); i++)
	{
		if (!pVM->GetJSValue(Arguments.Get(i), Values[i]))
		{
			pVM->HandleError();
			return false;
		}
	}

	JS::RootedValue Function(pContext, JS::ObjectValue(*m_Function));
	JS::RootedValue Result(pContext);
	// The environment is entered only for the call and left after HandleError, so an error is
	// reported while its environment is still current.
	pVM->EnterEnvironment(m_pEnvironment);
	bool bResult = JS_CallFunctionValue(pContext, nullptr, Function, Values, &Result);
	// The result is converted only after a successful call. A failed conversion is handled like a
	// script error.
	if (bResult && pResults != nullptr)
		bResult = pVM->AddJSValue(pResults, m_pEnvironment, Result);
	if (!bResult)
		pVM->HandleError();
	pVM->LeaveEnvironment();
	return bResult;
}

} // namespace Talvex3D
