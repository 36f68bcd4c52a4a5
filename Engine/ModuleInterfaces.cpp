/*
 * Wraps the engine's reflection, object, stream, function, scripting and define-handler types in
 * the module-facing interfaces. Each wrapper forwards calls to the engine object in m_pEngine
 * after checking pointer arguments. The Wrap functions obtain a wrapper through the shared
 * cached-wrapper base. The Unwrap functions get the engine object back by casting the interface to
 * the matching wrapper, so an interface passed in must come from the matching Wrap function.
 * CModuleInterfaceImpl is a module's entry point: it creates the argument factory and new base
 * objects, registers the module's namespace once, and passes log and error text to the engine.
 */
#include "ModuleWrappers.h"

#include <Engine/Argument.h>
#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/BaseObject.h>
#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/Error.h>
#include <Engine/ModuleHost.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptStream.h>
#include <Engine/Scripting.h>
#include <Engine/ScriptingNatives.h>
#include <Engine/Stream.h>

#include <cstring>
#include <unordered_map>

namespace Talvex3D::Interfaces
{

namespace
{

// Null-safe access to a wrapper's text argument.
bool Missing(const void* pPointer)
{
	return pPointer == nullptr;
}

// Exposes a ReflectedNamespace to modules. Lookups and additions hand back wrappers of the
// engine's own namespaces and classes.
class CNamespaceImpl final : public CCachedWrapper<IReflectedNamespace, ReflectedNamespace>
{
  public:
	explicit CNamespaceImpl(ReflectedNamespace* pNamespace) : CCachedWrapper(pNamespace)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_ReflectedNamespace, id, ppOut);
	}
	Result Clear() override
	{
		m_pEngine->Clear();
		return RESULT_OK;
	}
	Result GetNamespace(const char* szName, IReflectedNamespace** ppOut) override
	{
		if (Missing(ppOut) || Missing(szName))
			return RESULT_NULL_POINTER;
		// *ppOut is always written from whatever the lookup gave, so only the result code tells a
		// miss (RESULT_FAILED) from a hit.
		ReflectedNamespace* pFound = m_pEngine->GetNamespace(szName);
		*ppOut = GetNamespaceInterface(pFound);
		return pFound != nullptr ? RESULT_OK : RESULT_FAILED;
	}
	Result AddNamespace(const char* szName, IReflectedNamespace** ppOut) override
	{
		if (Missing(ppOut) || Missing(szName))
			return RESULT_NULL_POINTER;
		*ppOut = GetNamespaceInterface(m_pEngine->AddNamespace(szName));
		return RESULT_OK;
	}
	Result RegisterFunction(const char* szName, const char* szSignature, NativeCallback pfnCallback,
	                        void* pUser) override
	{
		if (Missing(szName) || Missing(szSignature) || pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		// Name and signature go into the ScriptFunction as given, with the module's callback and
		// pUser passed straight to the engine.
		m_pEngine->RegisterFunction(ScriptFunction(szName, szSignature, pfnCallback), pUser);
		return RESULT_OK;
	}
	Result AddProperty(void* pUser, const char* szName, unsigned uiType, NativeCallback pfnGetter,
	                   NativeCallback pfnSetter) override
	{
		if (Missing(szName) || pfnGetter == nullptr)
			return RESULT_NULL_POINTER;
		// uiType is narrowed to uint8_t, so 257 arrives as 1. Namespace accessors carry an empty
		// name and signature, and a missing setter is passed as a default ScriptFunction.
		m_pEngine->AddProperty(pUser, szName, static_cast<uint8_t>(uiType), ScriptFunction("", "", pfnGetter),
		                       pfnSetter != nullptr ? ScriptFunction("", "", pfnSetter) : ScriptFunction());
		return RESULT_OK;
	}
	Result NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pParent) override
	{
		if (Missing(ppOut) || Missing(szName))
			return RESULT_NULL_POINTER;
		// A null pParent is passed on as no parent. When the engine makes no class, *ppOut still
		// receives WrapClass's result for null and the code is RESULT_CANNOT_CREATE.
		ReflectedClass* pClass = m_pEngine->NewClass(szName, pParent != nullptr ? Unwrap(pParent) : nullptr);
		*ppOut = WrapClass(pClass);
		return pClass != nullptr ? RESULT_OK : RESULT_CANNOT_CREATE;
	}
	const char* GetName() override
	{
		return m_pEngine->GetName();
	}
};

// Exposes a ReflectedClass: its constructor, clone, move and toString hooks, methods and
// properties all become ScriptFunctions around module callbacks.
class CClassImpl final : public CCachedWrapper<IReflectedClass, ReflectedClass>
{
  public:
	explicit CClassImpl(ReflectedClass* pClass) : CCachedWrapper(pClass)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_ReflectedClass, id, ppOut);
	}
	const char* GetName() override
	{
		return m_pEngine->GetName();
	}
	Result Clear() override
	{
		m_pEngine->Clear();
		return RESULT_OK;
	}
	bool IsA(IReflectedClass* pClass) override
	{
		return pClass != nullptr && m_pEngine->IsA(Unwrap(pClass));
	}
	Result RegisterConstructor(const char* szSignature, NativeCallback pfnCallback, void* pUser) override
	{
		if (Missing(szSignature) || pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		// The constructor is registered under the class's own name, with the module supplying only
		// the signature.
		m_pEngine->SetConstructor(ScriptFunction(m_pEngine->GetName(), szSignature, pfnCallback), pUser);
		return RESULT_OK;
	}
	Result RegisterClone(NativeCallback pfnCallback, void* pUser) override
	{
		if (pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		// The clone, move and toString hooks get fixed names and signatures ("t", "tx", "t"), so
		// the module supplies only the callback and its data.
		m_pEngine->SetClone(ScriptFunction("clone", "t", pfnCallback), pUser);
		return RESULT_OK;
	}
	Result RegisterMove(NativeCallback pfnCallback, void* pUser) override
	{
		if (pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		m_pEngine->SetMove(ScriptFunction("move", "tx", pfnCallback), pUser);
		return RESULT_OK;
	}
	Result RegisterToString(NativeCallback pfnCallback, void* pUser) override
	{
		if (pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		m_pEngine->SetToString(ScriptFunction("toString", "t", pfnCallback), pUser);
		return RESULT_OK;
	}
	Result RegisterFunction(const char* szName, const char* szSignature, NativeCallback pfnCallback,
	                        void* pUser) override
	{
		if (Missing(szName) || Missing(szSignature) || pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		m_pEngine->RegisterFunction(ScriptFunction(szName, szSignature, pfnCallback), pUser);
		return RESULT_OK;
	}
	Result AddProperty(void* pUser, const char* szName, unsigned uiType, NativeCallback pfnGetter,
	                   NativeCallback pfnSetter) override
	{
		if (Missing(szName) || pfnGetter == nullptr)
			return RESULT_NULL_POINTER;
		// Class accessors use signature "t" for both getter and setter, where namespace accessors
		// use an empty signature.
		m_pEngine->AddProperty(pUser, szName, static_cast<uint8_t>(uiType), ScriptFunction("", "t", pfnGetter),
		                       pfnSetter != nullptr ? ScriptFunction("", "t", pfnSetter) : ScriptFunction());
		return RESULT_OK;
	}
};

// Calls the module's destructor callback when its engine object goes, with a view of the object
// that is valid only during the call.
class CModuleUserData final : public IUserData
{
  public:
	CModuleUserData(CBaseObject* pObject, DestructorCallback pfnCallback, void* pUser)
	    : m_pObject(pObject), m_pfnCallback(pfnCallback), m_pUser(pUser)
	{
	}
	~CModuleUserData() override;

  private:
	CBaseObject* m_pObject;
	DestructorCallback m_pfnCallback;
	void* m_pUser;
};

// Exposes a CBaseObject. Besides its own interface it can hand out an IStream when the object is,
// or holds, a stream.
class CObjectImpl final : public CCachedWrapper<IBaseObject, CBaseObject>
{
  public:
	explicit CObjectImpl(CBaseObject* pObject) : CCachedWrapper(pObject)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		if (id == ID_Stream)
		{
			// A script stream gives the Stream it holds; otherwise the object may itself be a
			// Stream. Any other object yields RESULT_UNKNOWN for ID_Stream.
			auto* pScriptStream = dynamic_cast<CScriptStream*>(m_pEngine);
			Stream* pStream = pScriptStream != nullptr ? pScriptStream->GetStream() : dynamic_cast<Stream*>(m_pEngine);
			if (pStream == nullptr)
				return RESULT_UNKNOWN;
			*ppOut = WrapStream(pStream);
			return RESULT_OK;
		}
		return ServeOwn(this, ID_BaseObject, id, ppOut);
	}
	Result SetPrivate(void* pPrivate) override
	{
		m_pEngine->SetPrivate(pPrivate);
		return RESULT_OK;
	}
	void* GetPrivate() override
	{
		return m_pEngine->GetPrivate();
	}
	bool IsA(IReflectedClass* pClass) override
	{
		return pClass != nullptr && Unwrap(pClass)->IsInstance(m_pEngine);
	}
	Result AddDestructor(DestructorCallback pfnCallback, void* pUser) override
	{
		if (pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		// At most one module destructor per object: any user data already attached, whatever put
		// it there, makes this return RESULT_NOT_SUPPORTED.
		if (m_pEngine->GetUserData() != nullptr)
			return RESULT_NOT_SUPPORTED;
		// The object receives the user data; when that user data is destroyed, its destructor runs
		// the module's callback.
		m_pEngine->AddUserData(new CModuleUserData(m_pEngine, pfnCallback, pUser));
		return RESULT_OK;
	}
	Result AssignClass(IReflectedClass* pClass) override
	{
		m_pEngine->SetReflectedClass(pClass != nullptr ? Unwrap(pClass) : nullptr);
		return RESULT_OK;
	}
	Result GetReflectedClass(IReflectedClass** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapClass(m_pEngine->GetReflectedClass());
		return *ppOut != nullptr ? RESULT_OK : RESULT_UNKNOWN;
	}
};

// The view of a dying object for its destructor callback: it holds no reference and is not cached.
class CDyingObject final : public IBaseObject
{
  public:
	explicit CDyingObject(CBaseObject* pObject) : m_pObject(pObject)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_BaseObject, id, ppOut);
	}
	unsigned AddRef() override
	{
		return ++m_uiRefs;
	}
	// Release only counts down and never deletes, because the view lives on the stack of
	// CModuleUserData's destructor.
	unsigned Release() override
	{
		return --m_uiRefs;
	}
	Result SetPrivate(void* pPrivate) override
	{
		m_pObject->SetPrivate(pPrivate);
		return RESULT_OK;
	}
	void* GetPrivate() override
	{
		return m_pObject->GetPrivate();
	}
	bool IsA(IReflectedClass* pClass) override
	{
		return pClass != nullptr && Unwrap(pClass)->IsInstance(m_pObject);
	}
	// A dying object accepts neither a new destructor nor a new class.
	Result AddDestructor(DestructorCallback, void*) override
	{
		return RESULT_NOT_SUPPORTED;
	}
	Result AssignClass(IReflectedClass*) override
	{
		return RESULT_NOT_SUPPORTED;
	}
	Result GetReflectedClass(IReflectedClass** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapClass(m_pObject->GetReflectedClass());
		return *ppOut != nullptr ? RESULT_OK : RESULT_UNKNOWN;
	}

  private:
	CBaseObject* m_pObject;
	unsigned m_uiRefs = 1;
};

// Builds the view on the stack, runs the module callback with it and pUser, then drops the view's
// starting reference. The view is gone once this returns, so the callback must not keep its
// pointer.
CModuleUserData::~CModuleUserData()
{
	CDyingObject View(m_pObject);
	m_pfnCallback(&View, m_pUser);
	View.Release();
}

// Asking a stream wrapper for ID_BaseObject returns the object wrapper of the same engine stream.
// This is the reverse of CObjectImpl's ID_Stream path.
class CStreamImpl final : public CCachedWrapper<IStream, Stream>
{
  public:
	explicit CStreamImpl(Stream* pStream) : CCachedWrapper(pStream)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut != nullptr && id == ID_BaseObject)
		{
			*ppOut = WrapObject(m_pEngine);
			return RESULT_OK;
		}
		return ServeOwn(this, ID_Stream, id, ppOut);
	}
};

class CFunctionImpl final : public CCachedWrapper<IFunction, CFunction>
{
  public:
	explicit CFunctionImpl(CFunction* pFunction) : CCachedWrapper(pFunction)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		if (ppOut != nullptr && id == ID_BaseObject)
		{
			*ppOut = WrapObject(m_pEngine);
			return RESULT_OK;
		}
		return ServeOwn(this, ID_Function, id, ppOut);
	}
	// A null argument array calls with an empty one. Results are collected only when pResults is
	// given, and they are moved into it only after a successful call, so a failed call leaves
	// pResults untouched.
	Result Call(IArray* pArguments, IArray* pResults) override
	{
		CArgumentArray NoArguments;
		CReturnValue Results;
		const CArgumentArray& Arguments = pArguments != nullptr ? *Unwrap(pArguments) : NoArguments;
		if (!m_pEngine->Call(Arguments, pResults != nullptr ? &Results : nullptr))
			return RESULT_FAILED;
		if (pResults != nullptr)
			Results.Move(Unwrap(pResults));
		return RESULT_OK;
	}
};

class CScriptingImpl final : public CCachedWrapper<IScripting, CScripting>
{
  public:
	explicit CScriptingImpl(CScripting* pScripting) : CCachedWrapper(pScripting)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_Scripting, id, ppOut);
	}
	Result GetGlobal(IReflectedNamespace** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = GetNamespaceInterface(&m_pEngine->m_Global);
		return RESULT_OK;
	}
	Result CollectGarbage() override
	{
		m_pEngine->CollectGarbage();
		return RESULT_OK;
	}
	Result GetDefineHandlers(IDefineHandlers** ppOut) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = WrapDefineHandlers(m_pEngine->m_pDefineHandlers);
		return *ppOut != nullptr ? RESULT_OK : RESULT_UNKNOWN;
	}
};

class CDefineHandlersImpl final : public CCachedWrapper<IDefineHandlers, CDefineHandlers>
{
  public:
	explicit CDefineHandlersImpl(CDefineHandlers* pDefines) : CCachedWrapper(pDefines)
	{
	}
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_DefineHandlers, id, ppOut);
	}
	Result DefineSigned(const char* szName, int iValue) override
	{
		if (szName == nullptr)
			return RESULT_NULL_POINTER;
		m_pEngine->Define(szName, iValue);
		return RESULT_OK;
	}
	Result DefineUnsigned(const char* szName, unsigned uiValue) override
	{
		if (szName == nullptr)
			return RESULT_NULL_POINTER;
		m_pEngine->Define(szName, uiValue);
		return RESULT_OK;
	}
};

// A module callback held as an engine function (function values made by modules).
class CInlineFunction final : public CFunction
{
  public:
	CInlineFunction(CScripting* pScripting, NativeCallback pfnCallback, void* pUser)
	    : m_pScripting(pScripting), m_pfnCallback(pfnCallback), m_pUser(pUser)
	{
		// Like the functions of the script languages, an instance of reflection.Function.
		SetReflectedClass(GetFunctionClass(pScripting));
	}
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		// The callback works on this clone rather than on the caller's array, and the clone is
		// released after the call whatever the outcome.
		auto* pArguments = static_cast<CArgumentArray*>(Arguments.Clone());
		CNativeState State;
		State.m_pScripting = m_pScripting;
		State.m_pArguments = pArguments;
		// CallModuleHandler gives the callback an INativeState view of State. Whatever the
		// callback returned through it is moved out only on success.
		bool bResult = CallModuleHandler(m_pfnCallback, &State, static_cast<int>(pArguments->GetCount()), m_pUser);
		if (bResult && pResults != nullptr)
			State.m_RVal.Move(pResults);
		pArguments->Release();
		return bResult;
	}

  private:
	CScripting* m_pScripting;
	NativeCallback m_pfnCallback;
	void* m_pUser;
};

// A factory for engine values that modules own by reference count. It starts with one reference,
// deletes itself when the count reaches 0, and each Create method passes its new value through
// Make.
class CArgumentFactoryImpl final : public IArgumentFactory
{
  public:
	Result GetInterface(const tUUID& id, void** ppOut) override
	{
		return ServeOwn(this, ID_ArgumentFactory, id, ppOut);
	}
	unsigned AddRef() override
	{
		return ++m_uiRefs;
	}
	unsigned Release() override
	{
		unsigned uiRefs = --m_uiRefs;
		if (uiRefs == 0)
			delete this;
		return uiRefs;
	}
	Result CreateNull(IArgument** ppOut) override
	{
		return Make(ppOut, CArgument::Create(ARGUMENT_NIL));
	}
	Result CreateBoolean(IArgument** ppOut, bool bValue) override
	{
		return Make(ppOut, new CArgumentBoolean(bValue));
	}
	Result CreateString(IArgument** ppOut, const char* pText, size_t iLength) override
	{
		if (pText == nullptr && iLength != 0)
			return RESULT_NULL_POINTER;
		// A null pointer with length 0 makes an empty string; a null pointer with any other length
		// is refused.
		return Make(ppOut, new CArgumentString(pText != nullptr ? pText : "", iLength));
	}
	Result CreateStringZ(IArgument** ppOut, const char* szText) override
	{
		if (szText == nullptr)
			return RESULT_NULL_POINTER;
		return Make(ppOut, new CArgumentString(szText));
	}
	Result CreateObject(IArgument** ppOut, IBaseObject* pObject) override
	{
		return Make(ppOut, CArgument::Create(pObject != nullptr ? Unwrap(pObject) : nullptr));
	}
	Result CreateVector2D(IArgument** ppOut, float fX, float fY) override
	{
		return Make(ppOut, new CArgumentVector2D(CVector2D(fX, fY)));
	}
	Result CreateVector3D(IArgument** ppOut, float fX, float fY, float fZ) override
	{
		return Make(ppOut, new CArgumentVector3D(CVector3D(fX, fY, fZ)));
	}
	// No Vector4D value can be made. *ppOut is still cleared so the caller never reads a stale
	// pointer.
	Result CreateVector4D(IArgument** ppOut, float, float, float, float) override
	{
		if (ppOut == nullptr)
			return RESULT_NULL_POINTER;
		*ppOut = nullptr;
		return RESULT_NOT_SUPPORTED;
	}
	Result CreateMatrix4x4(IArgument** ppOut, const float* pElements) override
	{
		if (pElements == nullptr)
			return RESULT_NULL_POINTER;
		CMatrix4x4 Matrix;
		// Copies sizeof(Matrix.m) bytes from pElements, so the caller's array must be at least
		// that large.
		memcpy(Matrix.m, pElements, sizeof(Matrix.m));
		return Make(ppOut, new CArgumentMatrix4x4(Matrix));
	}
	Result CreateInt32(IArgument** ppOut, int32_t iValue) override
	{
		return Make(ppOut, new CArgumentInteger(iValue));
	}
	Result CreateUInt32(IArgument** ppOut, uint32_t uiValue) override
	{
		// The bits are kept and the value is read as signed: 4294967295 becomes -1.
		return Make(ppOut, new CArgumentInteger(static_cast<int32_t>(uiValue)));
	}
	Result CreateInt64(IArgument** ppOut, int64_t iValue) override
	{
		return Make(ppOut, new CArgumentLongInteger(iValue));
	}
	Result CreateUInt64(IArgument** ppOut, uint64_t uiValue) override
	{
		return Make(ppOut, new CArgumentLongInteger(static_cast<int64_t>(uiValue)));
	}
	Result CreateSingle(IArgument** ppOut, float fValue) override
	{
		return Make(ppOut, new CArgumentFloat(fValue));
	}
	Result CreateDouble(IArgument** ppOut, double dValue) override
	{
		return Make(ppOut, new CArgumentDouble(dValue));
	}
	Result CreateArray(IArgument** ppOut) override
	{
		return Make(ppOut, new CArgumentArray());
	}
	Result CreateDictionary(IArgument** ppOut) override
	{
		return Make(ppOut, new CArgumentMap());
	}
	Result CreateUndefined(IArgument** ppOut) override
	{
		return Make(ppOut, CArgument::Create(ARGUMENT_UNDEFINED));
	}
	Result CreateFunction(IArgument** ppOut, IScripting* pScripting, NativeCallback pfnCallback, void* pUser) override
	{
		if (ppOut == nullptr || pScripting == nullptr || pfnCallback == nullptr)
			return RESULT_NULL_POINTER;
		// The creation reference is dropped once the CArgumentFunction holds the function, leaving
		// that value to keep it alive.
		auto* pFunction = new CInlineFunction(Unwrap(pScripting), pfnCallback, pUser);
		auto* pValue = new CArgumentFunction(pFunction);
		pFunction->Release();
		return Make(ppOut, pValue);
	}

  private:
	// Private, so only Release can destroy the factory.
	~CArgumentFactoryImpl() = default;

	// Takes the new value's reference: the wrapper holds its own.
	static Result Make(IArgument** ppOut, CArgument* pValue)
	{
		// With no out-pointer the value is still released, so every Create call consumes its value
		// whatever the outcome.
		if (ppOut == nullptr)
		{
			if (pValue != nullptr)
				pValue->Release();
			return RESULT_NULL_POINTER;
		}
		*ppOut = nullptr;
		if (pValue == nullptr)
			return RESULT_ALREADY_GIVEN;
		*ppOut = WrapArgument(pValue);
		pValue->Release();
		return RESULT_OK;
	}

	unsigned m_uiRefs = 1;
};

} // namespace

// Each Wrap function asks Obtain of its own wrapper type, and each Unwrap below relies on that
// same pairing.
IReflectedNamespace* GetNamespaceInterface(ReflectedNamespace* pNamespace)
{
	return CNamespaceImpl::Obtain<CNamespaceImpl>(pNamespace);
}

IReflectedClass* WrapClass(ReflectedClass* pClass)
{
	return CClassImpl::Obtain<CClassImpl>(pClass);
}

IBaseObject* WrapObject(CBaseObject* pObject)
{
	return CObjectImpl::Obtain<CObjectImpl>(pObject);
}

IStream* WrapStream(Stream* pStream)
{
	return CStreamImpl::Obtain<CStreamImpl>(pStream);
}

IFunction* WrapFunction(CFunction* pFunction)
{
	return CFunctionImpl::Obtain<CFunctionImpl>(pFunction);
}

IScripting* WrapScripting(CScripting* pScripting)
{
	return CScriptingImpl::Obtain<CScriptingImpl>(pScripting);
}

IDefineHandlers* WrapDefineHandlers(CDefineHandlers* pDefines)
{
	return CDefineHandlersImpl::Obtain<CDefineHandlersImpl>(pDefines);
}

// The cast is unchecked, so pObject must have come from WrapObject.
CBaseObject* Unwrap(IBaseObject* pObject)
{
	return static_cast<CObjectImpl*>(pObject)->GetEngine();
}

Stream* Unwrap(IStream* pStream)
{
	return static_cast<CStreamImpl*>(pStream)->GetEngine();
}

CFunction* Unwrap(IFunction* pFunction)
{
	return static_cast<CFunctionImpl*>(pFunction)->GetEngine();
}

ReflectedClass* Unwrap(IReflectedClass* pClass)
{
	return static_cast<CClassImpl*>(pClass)->GetEngine();
}

CScripting* Unwrap(IScripting* pScripting)
{
	return static_cast<CScriptingImpl*>(pScripting)->GetEngine();
}

// The module interface.

Result CModuleInterfaceImpl::GetInterface(const tUUID& id, void** ppOut)
{
	return ServeOwn(this, ID_ModuleInterface, id, ppOut);
}

unsigned CModuleInterfaceImpl::AddRef()
{
	return ++m_uiRefs;
}

unsigned CModuleInterfaceImpl::Release()
{
	unsigned uiRefs = --m_uiRefs;
	if (uiRefs == 0)
		delete this;
	return uiRefs;
}

Result CModuleInterfaceImpl::GetAPIVersion(unsigned& uiMajor, unsigned& uiMinor)
{
	uiMajor = 1;
	uiMinor = 1;
	return RESULT_OK;
}

// The factory is handed over with its starting reference, which the caller then owns. A new base
// object is wrapped and its creation reference dropped, so the wrapper's own reference keeps it
// alive. Any other id gives RESULT_UNKNOWN.
Result CModuleInterfaceImpl::CreateInstance(const tUUID& id, void** ppOut)
{
	if (ppOut == nullptr)
		return RESULT_NULL_POINTER;
	if (id == ID_ArgumentFactory)
	{
		*ppOut = static_cast<IArgumentFactory*>(new CArgumentFactoryImpl());
		return RESULT_OK;
	}
	if (id == ID_BaseObject)
	{
		auto* pObject = new CBaseObject();
		*ppOut = WrapObject(pObject);
		pObject->Release();
		return RESULT_OK;
	}
	return RESULT_UNKNOWN;
}

Result CModuleInterfaceImpl::GetScripting(IScripting** ppOut)
{
	return Give(WrapScripting(m_pScripting), ppOut);
}

Result CModuleInterfaceImpl::GetNamespace(IReflectedNamespace** ppOut)
{
	if (ppOut == nullptr)
		return RESULT_NULL_POINTER;
	*ppOut = nullptr;
	// The namespace exists only after SetInternalName. Before that the call fails and sets the
	// engine's error text.
	if (m_pNamespace == nullptr)
	{
		Talvex3D::SetError("Module not registered");
		return RESULT_FAILED;
	}
	*ppOut = GetNamespaceInterface(m_pNamespace);
	return RESULT_OK;
}

Result CModuleInterfaceImpl::SetInternalName(const char* szName)
{
	if (szName == nullptr)
		return RESULT_NULL_POINTER;
	if (m_pNamespace != nullptr)
	{
		Talvex3D::SetError("Module already registered");
		return RESULT_FAILED;
	}
	// Places the module under a namespace named "module" in the global namespace. A name of
	// "physics" lands in module.physics. A second call fails rather than registering again.
	m_pNamespace = m_pScripting->m_Global.AddNamespace("module")->AddNamespace(szName);
	return RESULT_OK;
}

Result CModuleInterfaceImpl::Log(unsigned uiType, const char* szText)
{
	if (szText == nullptr)
		return RESULT_NULL_POINTER;
	// Values above LOGTYPE_CRITICAL are refused so that only valid values reach the eLogType cast.
	if (uiType > LOGTYPE_CRITICAL)
		return RESULT_BAD_VALUE;
	// A module's text is never a format.
	Context::LogMessage(static_cast<eLogType>(uiType), "%s", szText);
	return RESULT_OK;
}

Result CModuleInterfaceImpl::SetError(const char* szText)
{
	if (szText == nullptr)
		return RESULT_NULL_POINTER;
	Talvex3D::SetError("%s", szText);
	// m_bError notes that this module reported an error. The text itself goes to the engine's
	// shared error state.
	m_bError = true;
	return RESULT_OK;
}

const char* CModuleInterfaceImpl::GetError()
{
	// Copies the engine's current error text into m_szError, truncated to its size. The returned
	// pointer stays valid until the next GetError on this interface.
	snprintf(m_szError, sizeof(m_szError), "%s", Talvex3D::GetError());
	return m_szError;
}

} // namespace Talvex3D::Interfaces
