#include <Scripting/ResourceMgr.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/Resource.h>
#include <Scripting/ResourceNatives.h>
#include <Scripting/TimerHandlers.h>
#include <Scripting/XmlInterface.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/FileSystem.h>
#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/ScriptStream.h>
#include <Engine/Scripting.h>
#include <Engine/ScriptingNatives.h>

#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <utility>

namespace Talvex3D
{

CResourceMgr::CResourceMgr(Context* pContext, const CClock& Clock) : m_pContext(pContext)
{
	m_Resources.max_load_factor(1.0f);

	// The order below is the order of the reflected tree that every machine and the
	// documentation see.
	m_pScripting = new CScripting(Clock);
	ReflectedNamespace& Global = m_pScripting->m_Global;
	RegisterScriptingNatives(m_pScripting);
	RegisterScriptStreamNatives(&Global);
	RegisterVectorNatives(&Global);

	m_pEventHandlers = new EventHandlers::CEventHandlers(this);
	m_pEventHandlers->RegisterFunctions(&Global);

	m_pCommandHandlers = new CCommandHandlers(this);
	m_pCommandHandlers->RegisterFunctions(&Global);

	m_pDefineHandlers = new CDefineHandlers();

	m_pTimerHandlers = new TimerHandlers::CTimerHandlers(this, 4096);
	m_pTimerHandlers->RegisterFunctions(&Global);

	m_pKeyBinds = new CKeyBinds(this);
	m_pKeyBinds->RegisterFunctions(&Global);

	m_pXmlInterface = new CXmlInterface(&Global);

	RegisterConstants();
	m_pScripting->m_pDefineHandlers = m_pDefineHandlers;

	m_pResourceClass = RegisterResourceNatives(this, &Global);

	CreateResourceEvents();
}

void CResourceMgr::RegisterConstants()
{
	CDefineHandlers& Defines = *m_pDefineHandlers;
	CKeyBinds::RegisterDefines(&Defines);
	Defines.Define("SEEK_SET", 0);
	Defines.Define("SEEK_CUR", 1);
	Defines.Define("SEEK_END", 2);
	Defines.Define("LOGTYPE_NONE", 0);
	Defines.Define("LOGTYPE_VERBOSE", 1);
	Defines.Define("LOGTYPE_DEBUG", 2);
	Defines.Define("LOGTYPE_INFO", 3);
	Defines.Define("LOGTYPE_WARN", 4);
	Defines.Define("LOGTYPE_ERROR", 5);
	Defines.Define("LOGTYPE_CRITICAL", 6);
	Defines.Define("COLOUR_TRANSPARENT", 0x00000000u);
	Defines.Define("COLOUR_WHITE", 0xFFFFFFFFu);
	Defines.Define("COLOUR_BLACK", 0xFF000000u);
	Defines.Define("COLOUR_RED", 0xFFFF0000u);
	Defines.Define("COLOUR_LIME", 0xFF00FF00u);
	Defines.Define("COLOUR_BLUE", 0xFF0000FFu);
	Defines.Define("COLOUR_YELLOW", 0xFFFFFF00u);
	Defines.Define("COLOUR_AQUA", 0xFF00FFFFu);
	Defines.Define("COLOUR_FUCHSIA", 0xFFFF00FFu);
	Defines.Define("COLOUR_SKYBLUE", 0xFF66CCFFu);
	Defines.Define("COLOUR_SILVER", 0xFFC3C3C3u);
	Defines.Define("COLOUR_GREEN", 0xFF007F00u);
	Defines.Define("COLOUR_ORANGE", 0xFFFF7F00u);
}

// The resource is the first argument, so handlers can be bound to one resource.
void CResourceMgr::CreateResourceEvents()
{
	m_pOnResourceStart =
	    m_pEventHandlers->CreateEventType("OnResourceStart", "Called when a resource starts", 1, false);
	m_pOnResourceStop = m_pEventHandlers->CreateEventType("OnResourceStop", "Called when a resource stops", 2, false);
	for (EventHandlers::CEventType* pType : {m_pOnResourceStart, m_pOnResourceStop})
	{
		pType->SetCanPreventDefault(true);
		pType->SetSourceIndex(0);
	}
}

CResourceMgr::~CResourceMgr()
{
	ClearAllResources();
	UnloadNativeModules();

	// Each registry reads null once gone: a resource that scripts still hold may die while the
	// machines are torn down below, and then finds nothing left to clean.
	delete std::exchange(m_pEventHandlers, nullptr);
	delete std::exchange(m_pCommandHandlers, nullptr);
	delete std::exchange(m_pDefineHandlers, nullptr);
	delete std::exchange(m_pTimerHandlers, nullptr);
	delete std::exchange(m_pKeyBinds, nullptr);
	delete std::exchange(m_pXmlInterface, nullptr);
	m_pOnResourceStart = nullptr;
	m_pOnResourceStop = nullptr;

	delete std::exchange(m_pScripting, nullptr);
}

void CResourceMgr::UnloadNativeModules()
{
	for (const tNativeModule& Module : m_NativeModules)
	{
		using UnregisterModule = void (*)(void*);
		if (auto pfnUnregister = reinterpret_cast<UnregisterModule>(dlsym(Module.m_pLibrary, "UnregisterModule")))
			pfnUnregister(Module.m_pRegistered);
	}
	for (const tNativeModule& Module : m_NativeModules)
		dlclose(Module.m_pLibrary);
	m_NativeModules.clear();
}

CResource* CResourceMgr::NewResource(const char* szName)
{
	return new CResource(this, szName);
}

void CResourceMgr::RefreshResourceState(CResource*)
{
}

void CResourceMgr::RemoveThingsAssociatedWithResource(CResource*)
{
}

bool CResourceMgr::LoadMap(const CElementChunk*, CResource*)
{
	return true;
}

CFileSystem* CResourceMgr::GetFileSystem() const
{
	return m_pContext != nullptr ? m_pContext->GetFileSystem() : nullptr;
}

uint32_t CResourceMgr::GetResourceKey(const char* szName)
{
	return CRC32Hash::GetHash(szName, SIZE_MAX, true);
}

CResource* CResourceMgr::FindResourceByName(const char* szName) const
{
	if (szName == nullptr)
		return nullptr;
	auto it = m_Resources.find(GetResourceKey(szName));
	return it != m_Resources.end() ? it->second : nullptr;
}

const char* CResourceMgr::GetLoadFailure(const char* szName) const
{
	if (szName == nullptr)
		return nullptr;
	auto it = m_LoadFailures.find(GetResourceKey(szName));
	return it != m_LoadFailures.end() ? it->second.c_str() : nullptr;
}

CResource* CResourceMgr::EnsureLoadedResource(const char* szName, const char* szFolderPath, const char* szArchivePath,
                                              bool, bool bVerbose)
{
	const bool bFolder = szFolderPath != nullptr && szFolderPath[0] != '\0';
	const bool bArchive = szArchivePath != nullptr && szArchivePath[0] != '\0';
	if (CResource* pResource = FindResourceByName(szName))
	{
		if (bFolder)
			pResource->SetFolderPath(szFolderPath);
		else if (bArchive && !pResource->GetFolderPath().empty())
			; // a folder of this name was seen first: it wins
		else
			pResource->SetFolderPath("");
		pResource->SetArchivePath(bArchive ? szArchivePath : "");
		return pResource;
	}

	CResource* pResource = NewResource(szName);
	if (pResource == nullptr)
		return nullptr;
	pResource->SetFolderPath(bFolder ? szFolderPath : "");
	pResource->SetArchivePath(bArchive ? szArchivePath : "");
	m_Resources[GetResourceKey(szName)] = pResource;
	if (bVerbose)
		Context::Log("Found new resource %s", szName);
	return pResource;
}

namespace
{

struct tScan
{
	CResourceMgr* m_pManager;
	CFileSystem* m_pFileSystem;
	bool m_bServerSide;
	bool m_bVerbose;
	// The virtual path being listed: entries are joined to it, whatever path the manager that
	// lists them saw.
	std::string m_strDirectory;
	// Names as found, case-sensitive: a folder takes its name before any archive of that name.
	std::unordered_set<std::string> m_Names;
	// The resources that this scan found, whatever the letter case of their folder or archive.
	std::unordered_set<CResource*> m_Found;
};

std::string JoinEntry(const std::string& strDirectory, const char* szName)
{
	std::string strPath = strDirectory;
	if (strPath.empty() || (strPath.back() != '/' && strPath.back() != '\\'))
		strPath += '/';
	return strPath + szName;
}

bool ScanEntry(const CFileMgr::tDirectoryEntry& Entry, void* pUser)
{
	auto& Scan = *static_cast<tScan*>(pUser);
	const std::string strName = Entry.m_szName;
	if (strName.empty() || strName[0] == '.')
		return true;
	const std::string strPath = JoinEntry(Scan.m_strDirectory, Entry.m_szName);
	if (Entry.m_bDirectory)
	{
		// A group: "[name]" folders only gather resources, to any depth.
		if (strName.size() >= 2 && strName.front() == '[' && strName.back() == ']')
		{
			const std::string strParent = std::exchange(Scan.m_strDirectory, strPath);
			Scan.m_pFileSystem->Enumerate(strPath.c_str(), ScanEntry, pUser);
			Scan.m_strDirectory = strParent;
			return true;
		}
		Scan.m_Names.insert(strName);
		if (CResource* pResource = Scan.m_pManager->EnsureLoadedResource(strName.c_str(), strPath.c_str(), "",
		                                                                 Scan.m_bServerSide, Scan.m_bVerbose))
			Scan.m_Found.insert(pResource);
		return true;
	}
	const size_t iDot = strName.rfind('.');
	if (!Entry.m_bFile || iDot == std::string::npos || strcasecmp(strName.c_str() + iDot + 1, "tar") != 0)
		return true;
	const std::string strResource = strName.substr(0, iDot);
	if (!Scan.m_Names.insert(strResource).second)
		return true;
	if (CResource* pResource = Scan.m_pManager->EnsureLoadedResource(strResource.c_str(), "", strPath.c_str(),
	                                                                 Scan.m_bServerSide, Scan.m_bVerbose))
		Scan.m_Found.insert(pResource);
	return true;
}

} // namespace

void CResourceMgr::RefreshResources(bool bVerbose)
{
	Context::Log("Scanning resources...");

	// The paths are found again by the scan; kept aside in case the directory cannot be read.
	struct tPaths
	{
		std::string m_strFolder;
		std::string m_strArchive;
	};
	std::unordered_map<CResource*, tPaths> OldPaths;
	for (auto& [uiKey, pResource] : m_Resources)
	{
		OldPaths[pResource] = {pResource->GetFolderPath(), pResource->GetArchivePath()};
		pResource->SetFolderPath("");
		pResource->SetArchivePath("");
		pResource->ReleaseArchive();
	}

	CFileSystem* pFileSystem = GetFileSystem();
	tScan Scan{this, pFileSystem, m_bServerSide, bVerbose, "/resources", {}, {}};
	const bool bEnumerated = pFileSystem != nullptr && pFileSystem->Enumerate("/resources", ScanEntry, &Scan);

	if (bEnumerated)
	{
		for (auto it = m_Resources.begin(); it != m_Resources.end();)
		{
			CResource* pResource = it->second;
			if (Scan.m_Found.count(pResource) != 0)
			{
				++it;
				continue;
			}
			if (bVerbose)
				Context::Log("Removing resource %s", pResource->GetName());
			if (pResource->IsStarted())
				pResource->Stop(false);
			it = m_Resources.erase(it);
			pResource->Release();
		}
	}
	else
	{
		// Nothing is known to be gone: the resources the scan did not reach keep their paths.
		for (auto& [pResource, Paths] : OldPaths)
		{
			if (Scan.m_Found.count(pResource) == 0)
			{
				pResource->SetFolderPath(Paths.m_strFolder.c_str());
				pResource->SetArchivePath(Paths.m_strArchive.c_str());
			}
		}
	}

	Context::Log("Loading resources...");
	m_LoadFailures.clear();
	for (auto it = m_Resources.begin(); it != m_Resources.end();)
	{
		CResource* pResource = it->second;
		if (pResource->LoadMeta(m_bServerSide))
		{
			++it;
			continue;
		}
		Context::LogWarn("Failed to load resource %s!", pResource->GetName());
		m_LoadFailures[GetResourceKey(pResource->GetName())] =
		    pResource->GetLoadError().empty() ? "its meta.xml could not be read" : pResource->GetLoadError();
		if (pResource->IsStarted())
			pResource->Stop(false);
		it = m_Resources.erase(it);
		pResource->Release();
	}

	Context::Log("%d resources in the resource cache", static_cast<int>(m_Resources.size()));
}

void CResourceMgr::ClearAllResources()
{
	m_StartsLater.clear();
	// Each leaves the table before it is released, so the stop handlers of the next ones never
	// see a released resource.
	for (auto it = m_Resources.begin(); it != m_Resources.end();)
	{
		CResource* pResource = it->second;
		if (pResource->IsStarted())
			pResource->Stop(false);
		it = m_Resources.erase(it);
		pResource->Release();
	}
	// A stop handler may have asked for a restart.
	m_StartsLater.clear();
	if (m_pScripting != nullptr)
		m_pScripting->CollectGarbage();
}

void CResourceMgr::StartLater(CResource* pResource)
{
	m_StartsLater.emplace_back(pResource);
}

void CResourceMgr::Process(double fFrameTime)
{
	// One at a time: a stop forgets the other requests of the environments it ends. The machine
	// that asked has logged why; what the resource held is freed at once, for the others.
	if (CScriptEnvironment* pEnvironment = m_pScripting->TakeStopRequest())
	{
		do
		{
			if (pEnvironment->m_pResource != nullptr)
				pEnvironment->m_pResource->Stop(false, false);
		} while ((pEnvironment = m_pScripting->TakeStopRequest()) != nullptr);
		m_pScripting->CollectGarbage();
	}
	if (!m_StartsLater.empty())
	{
		std::vector<Strong<CResource>> Starts;
		Starts.swap(m_StartsLater);
		for (CResource* pResource : Starts)
		{
			// One that a scan has dropped since, or that was started meanwhile, stays as it is.
			if (FindResourceByName(pResource->GetName()) == pResource && !pResource->IsStarted() &&
			    !pResource->IsStarting())
				pResource->Start();
		}
	}
	m_pEventHandlers->ProcessQueuedEvents();
	m_pTimerHandlers->ProcessTimers(fFrameTime);
}

} // namespace Talvex3D
