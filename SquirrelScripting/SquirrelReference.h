#pragma once

#include <squirrel.h>

namespace Talvex3D
{

class CSqScripting;

// A counted hold on one Squirrel object. Every reference is known to its machine, which forgets
// them all before it closes, so an engine value that outlives the machine never releases into it.
struct tSquirrelStrongReference
{
	tSquirrelStrongReference();
	~tSquirrelStrongReference();
	tSquirrelStrongReference(const tSquirrelStrongReference&) = delete;
	tSquirrelStrongReference& operator=(const tSquirrelStrongReference&) = delete;

	// Holds the value at idx of v (replacing what was held).
	void Set(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx);
	// Pushes the held value (null when none).
	void Push(HSQUIRRELVM v) const;
	// Releases a held object.
	void Clear();
	// Drops the object without releasing it: the machine is closing.
	void Detach();
	bool IsEmpty() const
	{
		return sq_isnull(m_Object);
	}

	HSQUIRRELVM m_pAddVM = nullptr;
	HSQUIRRELVM m_pReleaseVM = nullptr;
	HSQOBJECT m_Object;

	CSqScripting* m_pOwner = nullptr;
	tSquirrelStrongReference* m_pPrevious = nullptr;
	tSquirrelStrongReference* m_pNext = nullptr;
};

} // namespace Talvex3D
