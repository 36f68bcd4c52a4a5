#include <SquirrelScripting/SqFunction.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/ArgumentArray.h>

namespace Talvex3D
{

CSqFunction::CSqFunction(CSqScriptEnvironment* pEnvironment, HSQUIRRELVM v, SQInteger idx)
    : m_pEnvironment(pEnvironment), m_uiSerial(pEnvironment != nullptr ? pEnvironment->GetSerial() : 0)
{
	CSqScripting* pVM = CSqScripting::FromVM(v);
	m_Closure.Set(pVM, v, idx);
	// Other languages see engine functions as instances of reflection.Function.
	SetReflectedClass(pVM->GetFunctionClass());
}

bool CSqFunction::IsFrom(const CSqScriptEnvironment* pEnvironment) const
{
	return pEnvironment != nullptr && pEnvironment == m_pEnvironment && pEnvironment->GetSerial() == m_uiSerial;
}

bool CSqFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
	// A stopped resource's functions (or any after the machine closed) have nothing to run in.
	if (m_pEnvironment == nullptr || m_Closure.IsEmpty() || !m_Closure.m_pOwner->IsLive(m_pEnvironment, m_uiSerial))
		return false;
	CSqScriptEnvironment* pEnvironment = m_pEnvironment;
	CSqScripting* pVM = pEnvironment->GetVM();
	HSQUIRRELVM v = pEnvironment->GetThread();

	tSqEnvironmentNode Node;
	Node.m_pEnvironment = pEnvironment;
	pVM->PushScriptEnvironment(&Node);
	pEnvironment->SetTables();
	SQInteger iBase = sq_gettop(v);
	sq_reservestack(v, static_cast<SQInteger>(Arguments.GetCount()) + 4);
	m_Closure.Push(v);
	sq_pushroottable(v);
	for (CArgument* pArgument : Arguments)
		pVM->PushArgument(pArgument, v);
	bool bResult =
	    pVM->Call(v, static_cast<SQInteger>(Arguments.GetCount()) + 1, pResults != nullptr ? SQTrue : SQFalse);
	// Unlike the plain interface, the script's return value reaches the engine (exports need it).
	if (bResult && pResults != nullptr)
		pResults->Push(pVM->CreateArgument(v, -1));
	sq_settop(v, iBase);
	pEnvironment->RestoreTables();
	pVM->PopScriptEnvironment();
	return bResult;
}

} // namespace Talvex3D
