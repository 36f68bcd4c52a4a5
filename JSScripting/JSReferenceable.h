#pragma once

#include <Engine/BaseObject.h>

#include <jsapi.h>

#include <cstdint>

namespace Talvex3D
{

class CJSScripting;
class CJSScriptingClass;

// The JavaScript side of an engine object (kept in its JavaScript slot), or the holder of a class
// prototype. The JavaScript object's private pointer is this record.
//
// The wrapper is rooted while the engine holds references to the object. When the last engine
// reference goes, Destruct drops the root and keeps the object alive for as long as the wrapper
// exists; the wrapper's finaliser then ends it.
class CJSReferenceable : public IUserData
{
  public:
	CJSReferenceable(CJSScripting* pVM, CBaseObject* pObject, JSObject* pJSObject, CJSScriptingClass* pClass);
	~CJSReferenceable() override;

	bool Destruct() override;

	// The wrapper of the object in the current compartment, made on first use from the object's
	// reflected class. Null (with no exception) when the object has no class known here.
	static JSObject* Get(CJSScripting* pVM, CBaseObject* pObject);
	// The record of one of the binding's objects (seen through a cross-compartment wrapper
	// too), or null for any other object.
	static CJSReferenceable* Get(JSObject* pJSObject);
	// The wrapped object, wrapped into the current compartment; null when it was finalised.
	JSObject* Get();

	CBaseObject* GetObject() const
	{
		return m_pObject;
	}
	JSObject* GetJSObject() const
	{
		return m_pJSObject;
	}
	// The class of a prototype holder; null once the class record is gone.
	CJSScriptingClass* GetClass() const
	{
		return m_pClass;
	}
	void ClearClass()
	{
		m_pClass = nullptr;
	}
	bool IsNotExtensible() const
	{
		return m_bNotExtensible != 0;
	}

	// Keeps the wrapper alive from the engine side; Unroot lets the collector take it.
	void Root();
	void Unroot()
	{
		m_Root.reset();
	}

	// Class hooks of every reflected class.
	static void MethodFinalise(JSFreeOp* pFreeOp, JSObject* pJSObject);
	static size_t MethodObjectMoved(JSObject* pJSObject, JSObject* pOld);

	// Wrappers in existence, for leak checks.
	static int32_t m_iUserDataCount;

  private:
	CJSScripting* m_pVM;
	CBaseObject* m_pObject;
	JS::PersistentRootedObject m_Root;
	// Kept current by MethodObjectMoved; cleared by the finaliser.
	JSObject* m_pJSObject;
	uint8_t m_bNotExtensible = 1;
	CJSScriptingClass* m_pClass;
};

} // namespace Talvex3D
