#pragma once

#include <js/MemoryFunctions.h>
#include <jsapi.h>

#include <cstdint>

namespace Talvex3D
{

class CBaseObject;
class CJSReferenceable;
class CJSScripting;
class ReflectedClass;

// The engine's description of one class. Finalisers read it, so a block outlives its record
// (in the class trash of the machine) until the last object of the class is finalised.
struct tJSClassBlock
{
	JSClass m_Class;
	char m_szName[64];
	// Objects of the class that have not been finalised yet.
	uint32_t m_iObjects;

	// What an object of the class stands for in engine memory, told to the collector, which sees
	// only the small wrapper: without it, the engine objects of thousands of dropped wrappers
	// (elements of a kilobyte and more) would wait for a collection that the wrappers alone start.
	static constexpr size_t OBJECT_SIZE = 256;

	// Counts a new object of the class; Finalised undoes it.
	static void Made(JSObject* pObject)
	{
		Of(pObject)->m_iObjects++;
		JS::AddAssociatedMemory(pObject, OBJECT_SIZE, JS::MemoryUse::DOMBinding);
	}
	static void Finalised(JSObject* pObject)
	{
		Of(pObject)->m_iObjects--;
		JS::RemoveAssociatedMemory(pObject, OBJECT_SIZE, JS::MemoryUse::DOMBinding);
	}

	static tJSClassBlock* Of(JSObject* pObject)
	{
		return reinterpret_cast<tJSClassBlock*>(const_cast<JSClass*>(JS_GetClass(pObject)));
	}
};

// One reflected class of one machine (kept as the class's user data under the machine's id), or
// the machine's root class "Referenceable" from which every reflected class derives.
class CJSScriptingClass
{
  public:
	// Names longer than 63 characters are cut. pReflectedClass is null for the root class.
	CJSScriptingClass(CJSScripting* pVM, const char* szName, ReflectedClass* pReflectedClass);
	~CJSScriptingClass();
	CJSScriptingClass(const CJSScriptingClass&) = delete;
	CJSScriptingClass& operator=(const CJSScriptingClass&) = delete;

	// Creates the constructor and prototype in the current realm, derived from the parent's
	// prototype (Object.prototype for none).
	bool Initialise(CJSScripting* pVM, CJSScriptingClass* pParent);
	// A new object of this class with the given prototype (in the prototype's realm).
	JSObject* NewObject(JSContext* pContext, JS::HandleObject Prototype);
	// Binds an engine object to a JavaScript object of this class.
	bool Set(JS::HandleObject Object, CBaseObject* pObject);

	// The machine is gone: its context destroyed every object, the block is freed here.
	void Detach();

	const JSClass* GetJSClass() const
	{
		return &m_pBlock->m_Class;
	}
	const char* GetName() const
	{
		return m_pBlock->m_szName;
	}
	// The prototype, in the machine's own realm; null before Initialise.
	JSObject* GetPrototype() const;
	ReflectedClass* GetReflectedClass() const
	{
		return m_pReflectedClass;
	}

	// True for the classes made here (objects whose private data is a CJSReferenceable).
	static bool IsReflected(const JSClass* pClass)
	{
		return pClass != nullptr && (pClass->cOps == &m_ClassOps || pClass->cOps == &m_CallableClassOps);
	}

	// The constructor native of every class.
	static bool MethodConstruct(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	// The call of a reflection.Function object: calls its engine function.
	static bool MethodCall(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	static bool MethodAddProperty(JSContext* pContext, JS::HandleObject Object, JS::HandleId Id, JS::HandleValue Value);

  private:
	bool Construct(JSContext* pContext, JS::HandleObject Object, const JS::CallArgs& Arguments);

	static const JSClassOps m_ClassOps;
	static const JSClassOps m_CallableClassOps;
	static const js::ClassExtension m_ClassExtension;

	CJSScripting* m_pVM;
	tJSClassBlock* m_pBlock;
	CJSReferenceable* m_pPrototype = nullptr;
	ReflectedClass* m_pReflectedClass;
};

} // namespace Talvex3D
