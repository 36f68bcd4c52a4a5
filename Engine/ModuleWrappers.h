#pragma once

// The server-side wrappers of the native-module interfaces, as the engine's module code shares
// them. Each Wrap gives the cached wrapper of an engine object with a new reference (null for
// null); each Unwrap gives the engine object behind a wrapper that the server made.

#include <Engine/BaseObject.h>
#include <Engine/ModuleInterfaces.h>

#include <unordered_map>

namespace Talvex3D
{

class CArgument;
class CArgumentArray;
class CArgumentMap;
class CBaseObject;
class CDefineHandlers;
class CFunction;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;
class Stream;

namespace Interfaces
{

IArgument* WrapArgument(CArgument* pArgument);
IArray* WrapArray(CArgumentArray* pArray);
IDictionary* WrapDictionary(CArgumentMap* pMap);
IBaseObject* WrapObject(CBaseObject* pObject);
IStream* WrapStream(Stream* pStream);
IFunction* WrapFunction(CFunction* pFunction);
IReflectedClass* WrapClass(ReflectedClass* pClass);
IScripting* WrapScripting(CScripting* pScripting);
IDefineHandlers* WrapDefineHandlers(CDefineHandlers* pDefines);

CArgument* Unwrap(IArgument* pArgument);
CArgumentArray* Unwrap(IArray* pArray);
CBaseObject* Unwrap(IBaseObject* pObject);
Stream* Unwrap(IStream* pStream);
CFunction* Unwrap(IFunction* pFunction);
ReflectedClass* Unwrap(IReflectedClass* pClass);
CScripting* Unwrap(IScripting* pScripting);

// A counted wrapper of one engine object, cached per engine object: asking twice gives the same
// wrapper. The last Release forgets it and lets the engine object go.
template <typename TInterface, typename TEngine> class CCachedWrapper : public TInterface
{
  public:
	using Cache = std::unordered_map<const TEngine*, CCachedWrapper*>;

	unsigned AddRef() override
	{
		return ++m_uiRefs;
	}
	unsigned Release() override
	{
		unsigned uiRefs = --m_uiRefs;
		if (uiRefs == 0)
		{
			GetCache().erase(m_pEngine);
			Forget(m_pEngine);
			delete this;
		}
		return uiRefs;
	}

	TEngine* GetEngine() const
	{
		return m_pEngine;
	}

	// The wrapper of the engine object with a new reference; TWrapper is the leaf class.
	template <typename TWrapper> static TWrapper* Obtain(TEngine* pEngine)
	{
		if (pEngine == nullptr)
			return nullptr;
		Cache& Wrappers = GetCache();
		auto it = Wrappers.find(pEngine);
		if (it != Wrappers.end())
		{
			it->second->AddRef();
			return static_cast<TWrapper*>(it->second);
		}
		auto* pWrapper = new TWrapper(pEngine);
		Wrappers.emplace(pEngine, pWrapper);
		return pWrapper;
	}

  protected:
	explicit CCachedWrapper(TEngine* pEngine) : m_pEngine(pEngine)
	{
		Hold(pEngine);
	}
	virtual ~CCachedWrapper() = default;

	// Engine objects with a reference count are held by their wrapper.
	static void Hold(CRefCounted* pEngine)
	{
		pEngine->AddRef();
	}
	static void Forget(CRefCounted* pEngine)
	{
		pEngine->Release();
	}
	static void Hold(const void*)
	{
	}
	static void Forget(const void*)
	{
	}

	static Cache& GetCache()
	{
		static Cache s_Cache;
		return s_Cache;
	}

	unsigned m_uiRefs = 1;
	TEngine* m_pEngine;
};

// GetInterface for a wrapper that serves only its own id (and the extra ones given).
template <typename TSelf> Result ServeOwn(TSelf* pSelf, const tUUID& idOwn, const tUUID& id, void** ppOut)
{
	if (ppOut == nullptr)
		return RESULT_NULL_POINTER;
	if (!(id == idOwn))
		return RESULT_UNKNOWN;
	pSelf->AddRef();
	*ppOut = pSelf;
	return RESULT_OK;
}

// Hands a wrapper to an out-parameter (RESULT_NULL_POINTER without one).
template <typename T> Result Give(T* pWrapper, T** ppOut)
{
	if (ppOut == nullptr)
	{
		if (pWrapper != nullptr)
			pWrapper->Release();
		return RESULT_NULL_POINTER;
	}
	*ppOut = pWrapper;
	return pWrapper != nullptr ? RESULT_OK : RESULT_UNKNOWN;
}

} // namespace Interfaces

} // namespace Talvex3D
