#pragma once

// The server's side of the native-module interfaces: what the module loader hands a module.

#include <Engine/ModuleInterfaces.h>

#include <string>

namespace Talvex3D
{

class CScripting;
class CNativeState;
class ReflectedNamespace;

namespace Interfaces
{

// The interface given to a module's RegisterModule. A SetError call during the registration
// marks the load as failed.
class CModuleInterfaceImpl final : public IModuleInterface
{
  public:
	explicit CModuleInterfaceImpl(CScripting* pScripting) : m_pScripting(pScripting)
	{
	}

	Result GetInterface(const tUUID& id, void** ppOut) override;
	unsigned AddRef() override;
	unsigned Release() override;
	Result GetAPIVersion(unsigned& uiMajor, unsigned& uiMinor) override;
	Result CreateInstance(const tUUID& id, void** ppOut) override;
	Result GetScripting(IScripting** ppOut) override;
	Result GetNamespace(IReflectedNamespace** ppOut) override;
	Result SetInternalName(const char* szName) override;
	Result Log(unsigned uiType, const char* szText) override;
	Result SetError(const char* szText) override;
	const char* GetError() override;

	bool HasError() const
	{
		return m_bError;
	}

  private:
	~CModuleInterfaceImpl() = default;

	unsigned m_uiRefs = 1;
	CScripting* m_pScripting;
	ReflectedNamespace* m_pNamespace = nullptr;
	bool m_bError = false;
	char m_szError[1024] = {};
};

// The module view of a namespace with a new reference; null for null.
IReflectedNamespace* GetNamespaceInterface(ReflectedNamespace* pNamespace);

// Calls a module's native with the module view of the frame.
bool CallModuleHandler(NativeCallback pfnHandler, CNativeState* pState, int iArgumentCount, void* pUser);

} // namespace Interfaces

} // namespace Talvex3D
