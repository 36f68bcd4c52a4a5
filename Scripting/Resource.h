#pragma once

#include <Engine/ArgumentMap.h>
#include <Engine/BaseObject.h>
#include <Engine/Directory.h>
#include <Engine/LogType.h>
#include <Engine/ScriptClassName.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace Talvex3D
{

class CResourceMgr;
class CScriptEnvironment;
class CTARArchive;
class CElementChunk;
class Stream;

// One script or map of a resource, with its source read into memory at load time.
class CScript
{
  public:
	enum eKind : uint32_t
	{
		KIND_UNKNOWN = 0,
		KIND_LUA = 1,
		KIND_SQUIRREL = 2,
		KIND_JAVASCRIPT = 3,
		KIND_MAP = 4,
	};

	CScript(eKind eKind, std::string strPath) : m_eKind(eKind), m_strPath(std::move(strPath))
	{
	}
	CScript(CScript&& other) noexcept;
	CScript& operator=(CScript&& other) noexcept;
	CScript(const CScript&) = delete;
	CScript& operator=(const CScript&) = delete;
	~CScript()
	{
		std::free(m_pSource);
	}

	// Reads the rest of the stream as the source; false when it cannot be read whole.
	bool ReadSource(Stream* pStream);

	eKind m_eKind;
	std::string m_strPath;
	uint64_t m_uiSize = 0;
	uint8_t* m_pSource = nullptr;
};

// Which version of a file on disk was read: a file written, touched or replaced since has
// another stamp (the change time cannot be set back).
struct tDiskStamp
{
	uint64_t m_ullDevice = 0;
	uint64_t m_ullInode = 0;
	uint64_t m_ullSize = 0;
	int64_t m_llModified = 0; // nanoseconds
	int64_t m_llChanged = 0;  // nanoseconds
	bool operator==(const tDiskStamp&) const = default;
};

// A file that clients download: served from "/htdocs/resources/<resource>/<hash>".
struct tClientFile
{
	char m_szName[256];
	char m_szHash[65]; // SHA-256 of the lower-cased name, upper-case hexadecimal
	uint64_t m_uiSize;
	uint32_t m_uiCRC;
	// The source's version on disk when it was measured; empty for a file of an archive.
	tDiskStamp m_Stamp;
	// The same version as at the resource's previous load: measured and copied then.
	bool m_bUnchanged = false;
};

// A package of scripts, maps and client files described by its meta.xml, found as a folder or
// a .tar archive under "/resources".
class CResource : public CBaseObject
{
  public:
	CResource(CResourceMgr* pManager, const char* szName);
	~CResource() override;

	ReflectedClass* GetReflectedClass() override;

	virtual bool Start();
	// A stop that is not preventable (the server's own, when the resource holds the memory that
	// others need) goes on whatever the handlers of "OnResourceStop" say.
	bool Stop(bool bRestarting, bool bPreventable = true);
	bool Restart();
	// A restart asked for by the resource's own script: stops it now and starts it again once the
	// script's call has ended (at the manager's next frame), so that the old script never runs
	// beside the new one.
	bool RestartLater();
	// Holds the environments of the Lua and JavaScript machines (of those that exist).
	bool IsStarted() const;
	bool IsStarting() const
	{
		return m_bStarting;
	}

	// Reads meta.xml: dependencies, scripts, maps and client files. Logs why it failed, and keeps
	// that text until the next load.
	bool LoadMeta(bool bServerSide);
	const std::string& GetLoadError() const
	{
		return m_strLoadError;
	}

	// Makes the package's files reachable: the folder, or the archive opened on first use.
	bool LoadFileSystem();
	// A file of the package; names beginning with "/" reach the whole file system (read only).
	Stream* OpenFile(const char* szName, bool bWrite);
	Stream* CreateFile(const char* szName);
	// Whether the name, with every symbolic link on its way followed, stays inside the resource's
	// folder (a name that does not exist yet is judged by its nearest existing parent). True for
	// a folder that is not on disk.
	bool ResolvesInsideFolder(const char* szName) const;

	// The record that tells a client what to fetch and run.
	bool WriteClientInfo(Stream* pStream) const;

	void ClearScripts();

	CResourceMgr* GetManager() const
	{
		return m_pManager;
	}
	const char* GetName() const
	{
		return m_strName.c_str();
	}
	const std::string& GetFolderPath() const
	{
		return m_strFolderPath;
	}
	const std::string& GetArchivePath() const
	{
		return m_strArchivePath;
	}
	void SetFolderPath(const char* szPath)
	{
		m_strFolderPath = szPath != nullptr ? szPath : "";
	}
	void SetArchivePath(const char* szPath)
	{
		m_strArchivePath = szPath != nullptr ? szPath : "";
	}
	// Closes the archive; it is opened again when a file is next needed.
	void ReleaseArchive();
	CTARArchive* GetArchive() const
	{
		return m_pArchive;
	}
	Directory& GetPackage()
	{
		return m_Package;
	}

	std::vector<CResource*> GetDependencies() const;
	const std::vector<CScript>& GetServerScripts() const
	{
		return m_ServerScripts;
	}
	const std::vector<CScript>& GetClientScripts() const
	{
		return m_ClientScripts;
	}
	// The functions the resource's scripts export to other resources, by name.
	CArgumentMap* GetExports() const
	{
		return m_pExports;
	}
	const std::vector<tClientFile>& GetClientFiles() const
	{
		return m_ClientFiles;
	}

	CScriptEnvironment* GetLuaEnvironment() const
	{
		return m_pLuaEnvironment;
	}
	CScriptEnvironment* GetJSEnvironment() const
	{
		return m_pJSEnvironment;
	}
	CScriptEnvironment* GetSquirrelEnvironment() const
	{
		return m_pSquirrelEnvironment;
	}

	// "folder/name", or the bare name for an empty folder.
	static std::string JoinPath(const std::string& strFolder, const char* szName);

  private:
	// Logs the error, keeps it as the load error and returns false.
	bool LoadFailed(const char* szFormat, ...) TALVEX_PRINTF(2, 3);

	bool LoadScriptElements(CElementChunk* pRoot, bool bMaps);
	// Client files whose source is the same version on disk as in Previous (the list of the last
	// load) keep its measure: a rescan reads only what changed.
	bool LoadClientFiles(CElementChunk* pRoot, bool bServerSide, const std::vector<tClientFile>& Previous);
	void CopyClientFiles();
	// The version on disk of a file of the resource's folder; false for one of an archive.
	bool GetDiskStamp(const char* szName, tDiskStamp& Stamp) const;

	bool CreateEnvironments();
	bool RunScripts();
	bool FailStart();
	// What a stop undoes once the resource may stop: handlers, commands, timers, environments.
	void Unload();
	void DestroyEnvironments();
	bool HoldsEnvironment() const;

	CResourceMgr* m_pManager;
	std::string m_strName;
	CScriptEnvironment* m_pLuaEnvironment = nullptr;
	CScriptEnvironment* m_pJSEnvironment = nullptr;
	CScriptEnvironment* m_pSquirrelEnvironment = nullptr;
	// Weak: a dependency dropped by a scan must not leave a dangling pointer here.
	std::vector<Weak<CResource>> m_Dependencies;
	std::vector<CScript> m_ServerScripts;
	std::vector<CScript> m_ClientScripts;
	std::vector<tClientFile> m_ClientFiles;
	bool m_bStarting = false;
	bool m_bStopping = false;
	std::string m_strFolderPath;
	std::string m_strArchivePath;
	std::string m_strLoadError;
	// Searched between the archive and the folder; nothing fills it yet.
	Directory m_Package;
	CTARArchive* m_pArchive = nullptr;
	Strong<CArgumentMap> m_pExports = Strong<CArgumentMap>::Adopt(new CArgumentMap());
};

template <> inline constexpr const char* ScriptClassName<CResource> = "Resource";

} // namespace Talvex3D
