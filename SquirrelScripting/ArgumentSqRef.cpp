/*
 * Holds a Squirrel value through a strong reference, together with the environment it was taken in
 * and that environment's serial at that moment. An environment counts as the same only when both
 * pointer and serial agree. Cloning and the liveness check go through the reference's owning VM.
 */
#include <SquirrelScripting/ArgumentSqRef.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScripting.h>

namespace Talvex3D
{

CArgumentSqRef::CArgumentSqRef(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, CSqScriptEnvironment* pEnvironment)
    : CArgument(ARGUMENT_SQREF), m_pEnvironment(pEnvironment),
      m_uiSerial(pEnvironment != nullptr ? pEnvironment->GetSerial() : 0)
{
	m_Reference.Set(pVM, v, idx);
}

bool CArgumentSqRef::IsFrom(const CSqScriptEnvironment* pEnvironment) const
{
	// A null environment never matches, even for a value that was taken with none.
	return pEnvironment != nullptr && pEnvironment == m_pEnvironment && pEnvironment->GetSerial() == m_uiSerial;
}

CSqScriptEnvironment* CArgumentSqRef::GetLiveEnvironment() const
{
	CSqScripting* pVM = m_Reference.m_pOwner;
	return pVM != nullptr && pVM->IsLive(m_pEnvironment, m_uiSerial) ? m_pEnvironment : nullptr;
}

bool CArgumentSqRef::Read(Stream*)
{
	return false;
}

bool CArgumentSqRef::GetSize(size_t&) const
{
	return false;
}

bool CArgumentSqRef::Write(Stream*) const
{
	return false;
}

CArgument* CArgumentSqRef::Clone() const
{
	CSqScripting* pVM = m_Reference.m_pOwner;
	if (pVM == nullptr)
		return CArgument::Create(ARGUMENT_NIL);
	HSQUIRRELVM v = pVM->GetVM();
	m_Reference.Push(v);
	// Only a still-live environment is carried over; otherwise the clone matches no environment.
	auto* pClone = new CArgumentSqRef(pVM, v, -1, GetLiveEnvironment());
	sq_pop(v, 1);
	return pClone;
}

} // namespace Talvex3D
