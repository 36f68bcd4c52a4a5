/*
 * Loads the native modules listed under the configuration's modules element, only from the folder
 * beside the executable. Each src is confined to that folder and opened with dlopen. It gets a
 * script namespace from its MODULE_NAME symbol and is registered through its RegisterModule entry.
 * A module that succeeds is recorded in the resource manager with its handle and registration
 * result, while a failed one is closed. The outcomes are summed up in one log line.
 */
#include <Server/Core/NativeModules.h>
#include <Server/Core/ServerConfiguration.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/FileSystem.h>
#include <Engine/ModuleHost.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace Talvex3D
{

namespace
{

using RegisterModuleFunction = void* (*)(Interfaces::IReflectedNamespace*, Interfaces::IModuleInterface*);

// The name after the last "/" or "\".
const char* ShortName(const char* szSource)
{
	const char* szName = szSource;
	for (const char* p = szSource; *p != '\0'; ++p)
	{
		if (*p == '/' || *p == '\\')
			szName = p + 1;
	}
	return szName;
}

// The folder "modules" beside the executable, with its links resolved; empty when it is missing.
std::string ModuleFolder()
{
	std::string strRoot;
	CFileSystem* pFileSystem = g_pContext != nullptr ? g_pContext->GetFileSystem() : nullptr;
	// Falls back to the working directory when no file system exists or the root does not resolve.
	if (pFileSystem == nullptr || !pFileSystem->ResolvePath("", strRoot))
		strRoot = "./";
	std::error_code Error;
	// canonical fails when the folder is missing, and the empty result makes every module refused.
	const std::filesystem::path Folder = std::filesystem::canonical(strRoot + "modules", Error);
	return Error ? std::string() : Folder.string() + "/";
}

// The shared object of a module's "src", inside the module folder; empty (with the reason logged)
// when src would lead out of it: an absolute path, a ".." segment, a link to elsewhere.
std::string ResolveModule(const char* szSource, const std::string& strFolder)
{
	// Empty, absolute and backslash paths are rejected before the segments are checked. For
	// example, net/../x fails on its ".." part.
	bool bInside = szSource[0] != '\0' && szSource[0] != '/' && strchr(szSource, '\\') == nullptr;
	for (const std::filesystem::path& Part : std::filesystem::path(szSource))
		bInside &= Part != "..";
	std::string strPath;
	if (bInside && !strFolder.empty())
	{
		std::error_code Error;
		// A missing file stays as it is: the loader then says what is missing.
		strPath = std::filesystem::weakly_canonical(strFolder + szSource + ".so", Error).string();
		// The prefix check after resolving links catches a link that points out of the folder.
		// Because strFolder ends with "/", a sibling such as modules2 does not pass.
		bInside = !Error && strPath.starts_with(strFolder);
	}
	if (!bInside || strFolder.empty())
	{
		Context::LogWarn("Module %s refused: modules load only from the folder %s", szSource,
		                 strFolder.empty() ? "modules beside the server, which is missing" : strFolder.c_str());
		return {};
	}
	return strPath;
}

bool LoadModule(const char* szSource, const std::string& strFolder, CResourceMgr* pResourceMgr)
{
	const char* szShortName = ShortName(szSource);
	const std::string strPath = ResolveModule(szSource, strFolder);
	if (strPath.empty())
		return false;
	// RTLD_NOW resolves all symbols at load, so a missing dependency fails here rather than at
	// first call.
	void* pLibrary = dlopen(strPath.c_str(), RTLD_NOW);
	if (pLibrary == nullptr)
	{
		Context::LogWarn("Module %s failed to load!", szShortName);
		Context::LogWarn("%s", dlerror());
		return false;
	}
	CScripting* pScripting = pResourceMgr->GetScripting();
	ReflectedNamespace* pNamespace = nullptr;
	// MODULE_NAME is read as a pointer to a string. When it is absent or null, pNamespace stays
	// null.
	if (auto* pszName = static_cast<const char* const*>(dlsym(pLibrary, "MODULE_NAME")))
	{
		if (*pszName != nullptr)
			pNamespace = pScripting->m_Global.AddNamespace(*pszName);
	}
	auto pfnRegister = reinterpret_cast<RegisterModuleFunction>(dlsym(pLibrary, "RegisterModule"));
	if (pfnRegister == nullptr)
	{
		Context::LogWarn("'RegisterModule' undefined in module %s!", szShortName);
		dlclose(pLibrary);
		return false;
	}
	auto* pInterface = new Interfaces::CModuleInterfaceImpl(pScripting);
	Interfaces::IReflectedNamespace* pNamespaceView = Interfaces::GetNamespaceInterface(pNamespace);
	// The module reports failure through the interface, and its return value is stored as given.
	void* pRegistered = pfnRegister(pNamespaceView, pInterface);
	if (pNamespaceView != nullptr)
		pNamespaceView->Release();
	// The error flag is read before this side's reference is released.
	const bool bFailed = pInterface->HasError();
	pInterface->Release();
	if (bFailed)
	{
		Context::LogWarn("Module %s failed to register: %s", szShortName, GetError());
		dlclose(pLibrary);
		return false;
	}
	pResourceMgr->GetNativeModules().push_back({pNamespace, pLibrary, pRegistered});
	return true;
}

} // namespace

void LoadNativeModules(const CElementChunk* pModules, CResourceMgr* pResourceMgr)
{
	if (pModules == nullptr)
		return;
	Context::Log("Loading modules...");
	const std::string strFolder = ModuleFolder();
	int iLoaded = 0;
	int iFailed = 0;
	int iTotal = 0;
	for (const CElementChunk* pEntry : CServerConfiguration::GetEntries(pModules, "module"))
	{
		iTotal++;
		const char* szSource = CServerConfiguration::GetAttribute(pEntry, "src");
		if (szSource == nullptr)
		{
			Context::LogError("Error loading module: attribute src not defined!");
			iFailed++;
			continue;
		}
		if (LoadModule(szSource, strFolder, pResourceMgr))
		{
			Context::Log("Loaded module %s", szSource);
			iLoaded++;
		}
		else
		{
			Context::LogError("Error loading module %s!", szSource);
			iFailed++;
		}
	}
	// Logs a warning rather than info when any entry failed, including entries without src.
	Context::LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Modules loaded, %i failed", iLoaded, iTotal,
	                    iFailed);
}

} // namespace Talvex3D
