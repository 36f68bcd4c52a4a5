#include <SquirrelScripting/ArgumentSqRef.h>
#include <SquirrelScripting/SqScripting.h>

namespace Talvex3D
{

CArgumentSqRef::CArgumentSqRef(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx) : CArgument(ARGUMENT_SQREF)
{
	m_Reference.Set(pVM, v, idx);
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
	auto* pClone = new CArgumentSqRef(pVM, v, -1);
	sq_pop(v, 1);
	return pClone;
}

} // namespace Talvex3D
