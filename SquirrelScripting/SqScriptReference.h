#pragma once

#include <Engine/BaseObject.h>

#include <squirrel.h>

namespace Talvex3D
{

struct tSqClassType;

// The Squirrel side of an engine object: its class record and the instance that stands for it,
// so that the object is the same instance every time it is pushed while that instance lives. The
// cached instance is held without a Squirrel reference; the instance holds one engine reference,
// dropped by its release hook.
class CSqScriptReference : public IUserData
{
  public:
	// Where an instance's user pointer points.
	struct tOwner
	{
		CBaseObject* m_pObject;
		CSqScriptReference* m_pReference;
	};

	CSqScriptReference(CBaseObject* pOwner, tSqClassType* pType);

	// The object's reference, made on first use; null for an object whose class Squirrel does not know.
	static CSqScriptReference* Get(CBaseObject* pObject, HSQUIRRELVM v);
	// Pushes the object's instance, making it on first use; null for null or an unknown class.
	static void PushReferenceable(CBaseObject* pObject, HSQUIRRELVM v);
	// Makes the instance at idx the object's: user pointer, release hook, cache, one engine reference.
	void Bind(HSQUIRRELVM v, SQInteger idx);
	// Release hook of bound instances.
	static SQInteger Finaliser(SQUserPointer pOwner, SQInteger iSize);

	tOwner m_Owner;
	tSqClassType* m_pType;
	HSQOBJECT m_Instance;
};

} // namespace Talvex3D
