#pragma once

#include <Engine/Clock.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class Context;
class CScripting;
class CDefineHandlers;
class CCommandHandlers;
class CElementChunk;
class CFileSystem;
class CKeyBinds;
class CXmlInterface;
class CResource;
class ReflectedClass;
class ReflectedNamespace;

namespace EventHandlers
{
class CEventHandlers;
class CEventType;
} // namespace EventHandlers

namespace TimerHandlers
{
class CTimerHandlers;
}

// A native module loaded by the server configuration; unloaded by the resource manager.
struct tNativeModule
{
	ReflectedNamespace* m_pNamespace; // made for the module, or null
	void* m_pLibrary;                 // dlopen handle
	void* m_pRegistered;              // what RegisterModule returned, handed back to UnregisterModule
};

// The root of the scripting host: owns the script system with its registries and the table of
// resources found under "/resources".
class CResourceMgr
{
  public:
	using ResourceTable = std::unordered_map<uint32_t, CResource*>;

	// The clock is what the scripts' time budget reads.
	explicit CResourceMgr(Context* pContext, const CClock& Clock = CClock::System());
	virtual ~CResourceMgr();

	CResourceMgr(const CResourceMgr&) = delete;
	CResourceMgr& operator=(const CResourceMgr&) = delete;

	// Makes the resource object for a newly found package; null refuses the package.
	virtual CResource* NewResource(const char* szName);
	// Told after a console command started, stopped or restarted a resource.
	virtual void RefreshResourceState(CResource* pResource);
	// Removes what other layers hold for a resource that stops or dies.
	virtual void RemoveThingsAssociatedWithResource(CResource* pResource);
	// Loads one map document of a starting resource; false fails the start.
	virtual bool LoadMap(const CElementChunk* pMap, CResource* pResource);

	// Names differing only in letter case are one resource.
	CResource* FindResourceByName(const char* szName) const;
	// Why the resource of that name was found by the last scan but failed to load; null for a
	// name that loaded or was not found.
	const char* GetLoadFailure(const char* szName) const;
	// Finds or makes the resource of that name and gives it its paths (either may be empty).
	CResource* EnsureLoadedResource(const char* szName, const char* szFolderPath, const char* szArchivePath,
	                                bool bServerSide, bool bVerbose);
	// Scans "/resources" and brings the table in step with it.
	void RefreshResources(bool bVerbose);
	// Stops every started resource and releases all of them.
	void ClearAllResources();

	// Runs the starts asked for during the last frame, the queued script events, then the due
	// timers (once per server frame).
	void Process(double fFrameTime);
	// Starts the resource at the next frame, unless something else started it before then.
	void StartLater(CResource* pResource);

	static uint32_t GetResourceKey(const char* szName);

	Context* GetContext() const
	{
		return m_pContext;
	}
	CFileSystem* GetFileSystem() const;
	CScripting* GetScripting() const
	{
		return m_pScripting;
	}
	EventHandlers::CEventHandlers* GetEventHandlers() const
	{
		return m_pEventHandlers;
	}
	CCommandHandlers* GetCommandHandlers() const
	{
		return m_pCommandHandlers;
	}
	CDefineHandlers* GetDefineHandlers() const
	{
		return m_pDefineHandlers;
	}
	TimerHandlers::CTimerHandlers* GetTimerHandlers() const
	{
		return m_pTimerHandlers;
	}
	CKeyBinds* GetKeyBinds() const
	{
		return m_pKeyBinds;
	}
	CXmlInterface* GetXmlInterface() const
	{
		return m_pXmlInterface;
	}
	ReflectedClass* GetResourceClass() const
	{
		return m_pResourceClass;
	}
	EventHandlers::CEventType* GetResourceStartEvent() const
	{
		return m_pOnResourceStart;
	}
	EventHandlers::CEventType* GetResourceStopEvent() const
	{
		return m_pOnResourceStop;
	}
	const ResourceTable& GetResources() const
	{
		return m_Resources;
	}
	std::vector<tNativeModule>& GetNativeModules()
	{
		return m_NativeModules;
	}

	bool IsServerSide() const
	{
		return m_bServerSide;
	}
	void SetServerSide(bool bServerSide)
	{
		m_bServerSide = bServerSide;
	}

  private:
	void RegisterConstants();
	void CreateResourceEvents();
	void UnloadNativeModules();

	Context* m_pContext;
	CScripting* m_pScripting = nullptr;
	EventHandlers::CEventHandlers* m_pEventHandlers = nullptr;
	CCommandHandlers* m_pCommandHandlers = nullptr;
	CDefineHandlers* m_pDefineHandlers = nullptr;
	TimerHandlers::CTimerHandlers* m_pTimerHandlers = nullptr;
	CKeyBinds* m_pKeyBinds = nullptr;
	CXmlInterface* m_pXmlInterface = nullptr;
	ReflectedClass* m_pResourceClass = nullptr;
	EventHandlers::CEventType* m_pOnResourceStart = nullptr;
	EventHandlers::CEventType* m_pOnResourceStop = nullptr;
	ResourceTable m_Resources;
	std::unordered_map<uint32_t, std::string> m_LoadFailures;
	std::vector<tNativeModule> m_NativeModules;
	std::vector<Strong<CResource>> m_StartsLater;
	bool m_bServerSide = false;
};

} // namespace Talvex3D
