/*
 * Holds and releases counted references to Squirrel objects. Set takes a count through the shared
 * state's main machine and enrols the reference with its owner once. Clear gives the count back,
 * and Detach forgets the object without releasing it.
 */
#include <SquirrelScripting/SqScripting.h>
#include <SquirrelScripting/SquirrelReference.h>

namespace Talvex3D
{

tSquirrelStrongReference::tSquirrelStrongReference()
{
	sq_resetobject(&m_Object);
}

tSquirrelStrongReference::~tSquirrelStrongReference()
{
	Clear();
	if (m_pOwner != nullptr)
		m_pOwner->UnlinkReference(this);
}

void tSquirrelStrongReference::Set(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx)
{
	HSQOBJECT Object;
	sq_getstackobj(v, idx, &Object);
	// Held through the shared state's main machine: threads come and go, the state stays.
	HSQUIRRELVM pMain = pVM->GetVM();
	// The count is added before the old value is cleared, so setting the object already held never
	// drops its last count.
	sq_addref(pMain, &Object);
	Clear();
	m_Object = Object;
	m_pAddVM = pMain;
	m_pReleaseVM = pMain;
	if (m_pOwner == nullptr)
	{
		m_pOwner = pVM;
		pVM->LinkReference(this);
	}
}

void tSquirrelStrongReference::Push(HSQUIRRELVM v) const
{
	sq_pushobject(v, m_Object);
}

void tSquirrelStrongReference::Clear()
{
	if (sq_isnull(m_Object))
		return;
	HSQOBJECT Object = m_Object;
	sq_resetobject(&m_Object);
	sq_release(m_pReleaseVM, &Object);
}

void tSquirrelStrongReference::Detach()
{
	sq_resetobject(&m_Object);
	m_pOwner = nullptr;
	m_pPrevious = m_pNext = nullptr;
}

} // namespace Talvex3D
