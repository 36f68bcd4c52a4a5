#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>
#include <Scripting/ResourceNatives.h>

#include <Engine/ArgumentMap.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/FileSystem.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/TARArchive.h>
#include <Engine/TextReader.h>
#include <Engine/TextWriter.h>

#include <cerrno>
#include <cstring>

namespace Talvex3D
{

namespace
{

// Scripts reach only the files of their own resource: no absolute names and no way up.
bool IsInsideResource(const char* szName)
{
	return szName[0] != '/' && szName[0] != '\\' && std::strstr(szName, "..") == nullptr;
}

// The calling resource, or a script error for calls made outside any resource.
CResource* CallingResource(CNativeState* pState)
{
	if (pState->m_pResource == nullptr)
		pState->Error("No calling resource");
	return pState->m_pResource;
}

const char* Platform(CResourceMgr&)
{
	return "Linux";
}

CResource* ThisResource(CResourceMgr&, Caller Resource)
{
	return Resource;
}

// getResources(): every resource, in table order.
CArgumentArray* GetResources(CResourceMgr& Manager)
{
	const auto& Resources = Manager.GetResources();
	auto* pArray = new CArgumentArray(Resources.size());
	for (const auto& Entry : Resources)
		pArray->AddObject(Entry.second);
	return pArray;
}

// exportFunction(name, function): other resources call it through getExport or exports.
Result<void> ExportFunction(CResourceMgr&, const char* szName, CFunction* pFunction, RunningCaller Resource)
{
	if (Resource == nullptr)
		return Fail("No calling resource");
	Resource->GetExports()->Set(szName, new CArgumentFunction(pFunction));
	return {};
}

// The script sees only null or false: the log says which file and why.
void ReportFailure(CNativeState* pState, const char* szFunction, const char* szName)
{
	Context::LogWarn("%s(\"%s\") of resource %s failed: %s", szFunction, szName, pState->m_pResource->GetName(),
	                 GetError()[0] != '\0' ? GetError() : "unknown reason");
}

// Hands a new stream (the caller's reference) to the script, or null with the reason logged.
void ReturnStreamOrNull(CNativeState* pState, Stream* pStream, const char* szFunction, const char* szName)
{
	if (pStream == nullptr)
	{
		ReportFailure(pState, szFunction, szName);
		pState->ReturnNull();
		return;
	}
	// The script's Stream object holds its own reference.
	pState->ReturnStream(pStream);
	pStream->Release();
}

Stream* OpenFile(CResource* pResource, const char* szName, bool bWrite)
{
	if (IsInsideResource(szName))
		return pResource->OpenFile(szName, bWrite);
	SetError("names with .. and absolute names are refused");
	return nullptr;
}

Stream* CreateFile(CResource* pResource, const char* szName)
{
	if (IsInsideResource(szName))
		return pResource->CreateFile(szName);
	SetError("names with .. and absolute names are refused");
	return nullptr;
}

// openFile(name, write = false): a Stream of the calling resource's file, or null. Hand-written:
// a Stream instance, which the binding does not make.
bool FunctionOpenFile(CNativeState* pState, int iArgumentCount, void*)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	bool bWrite = false;
	if (iArgumentCount > 1 && !pState->CheckBoolean(1, bWrite))
		return false;
	CResource* pResource = CallingResource(pState);
	if (pResource == nullptr)
		return false;
	ReturnStreamOrNull(pState, OpenFile(pResource, szName, bWrite), "openFile", szName);
	return true;
}

// createFile(name): a new (emptied) file in the calling resource's folder, or null. Hand-written:
// a Stream instance.
bool FunctionCreateFile(CNativeState* pState, int, void*)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CResource* pResource = CallingResource(pState);
	if (pResource == nullptr)
		return false;
	ReturnStreamOrNull(pState, CreateFile(pResource, szName), "createFile", szName);
	return true;
}

// Whether the resource has a file or directory of that name (files and directories choose which
// count): in its archive, its package, then its folder.
bool ResourceFileExists(CResource* pResource, const char* szName, bool bFiles, bool bDirectories)
{
	if (!pResource->LoadFileSystem() || !IsInsideResource(szName))
		return false;
	if (CTARArchive* pArchive = pResource->GetArchive();
	    pArchive != nullptr && pArchive->Exists(szName, bFiles, bDirectories))
		return true;
	if (bFiles && pResource->GetPackage().FindEntry(szName) >= 0)
		return true;
	// An archive resource has no folder; its bare names must not be asked of the server's files.
	CFileSystem* pFileSystem = pResource->GetManager()->GetFileSystem();
	if (pResource->GetFolderPath().empty() || pFileSystem == nullptr || !pResource->ResolvesInsideFolder(szName))
		return false;
	return pFileSystem->Exists(CResource::JoinPath(pResource->GetFolderPath(), szName).c_str(), bFiles, bDirectories);
}

// fileExists(name, files = true, directories = true)
Result<bool> FileExists(CResourceMgr&, const char* szName, bool bFiles, bool bDirectories, Caller Resource)
{
	if (Resource == nullptr)
		return Fail("No calling resource");
	return ResourceFileExists(Resource, szName, bFiles, bDirectories);
}

// loadTextFile(name): the whole text of the file, or null. Hand-written: a text or null.
bool FunctionLoadTextFile(CNativeState* pState, int, void*)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CResource* pResource = CallingResource(pState);
	if (pResource == nullptr)
		return false;
	Stream* pStream = OpenFile(pResource, szName, false);
	if (pStream == nullptr)
	{
		ReportFailure(pState, "loadTextFile", szName);
		pState->ReturnNull();
		return true;
	}
	CTextReader Reader(pStream);
	pStream->Release();
	size_t iLength = 0;
	g_szError[0] = '\0';
	const char* szText = Reader.LoadText(iLength);
	if (szText == nullptr)
	{
		ReportFailure(pState, "loadTextFile", szName);
		pState->ReturnNull();
	}
	else
		pState->ReturnString(szText, iLength);
	return true;
}

// saveTextFile(name, text): true when the whole text was written, null when no file was made.
// Hand-written: a boolean or null.
bool FunctionSaveTextFile(CNativeState* pState, int, void*)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	size_t iLength = 0;
	const char* szText = pState->CheckString(1, &iLength);
	if (szText == nullptr)
		return false;
	CResource* pResource = CallingResource(pState);
	if (pResource == nullptr)
		return false;
	Strong<Stream> pStream = Strong<Stream>::Adopt(CreateFile(pResource, szName));
	if (pStream == nullptr)
	{
		ReportFailure(pState, "saveTextFile", szName);
		pState->ReturnNull();
		return true;
	}
	// Flushed here: a full disk would otherwise show only when the file is closed, unseen.
	const bool bWritten = CTextWriter(pStream).Write(szText, iLength) && pStream->Flush();
	if (!bWritten)
	{
		SetError("%s", std::strerror(errno));
		ReportFailure(pState, "saveTextFile", szName);
	}
	pState->ReturnBoolean(bWritten);
	return true;
}

// The methods of "Resource" carry their class as user data.
CResource* This(CNativeState* pState, void* pUser)
{
	CBaseObject* pThis;
	if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pThis))
		return nullptr;
	return static_cast<CResource*>(pThis);
}

bool StopResource(CResource& Resource)
{
	return Resource.Stop(false);
}

// Resource.start(): a script of a stopped resource starts nothing, its own resource least of all,
// which would run again beside the script that is still running.
bool StartResource(CResource& Resource, RunningCaller)
{
	return Resource.Start();
}

// Resource.restart(): the resource's own script may restart it, but runs on to its end first.
bool RestartResource(CResource& Target, RunningCaller Resource)
{
	return Resource == &Target ? Target.RestartLater() : Target.Restart();
}

// Hand-written: a copy of the exports map.
bool FunctionResourceGetExports(CNativeState* pState, int, void* pUser)
{
	CResource* pResource = This(pState, pUser);
	if (pResource == nullptr)
		return false;
	// A copy: the map goes on changing as the resource exports.
	CArgument* pExports = pResource->GetExports()->Clone();
	if (pExports == nullptr)
		pState->ReturnNull();
	else
		pState->Return(pExports);
	return true;
}

// Resource.getExport(name): the exported function, or null. Hand-written: any value.
bool FunctionResourceGetExport(CNativeState* pState, int, void* pUser)
{
	CResource* pResource = This(pState, pUser);
	if (pResource == nullptr)
		return false;
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CArgument* pExport = pResource->GetExports()->Get(szName);
	if (pExport == nullptr)
	{
		pState->ReturnNull();
		return true;
	}
	pExport->AddRef();
	pState->Return(pExport);
	return true;
}

} // namespace

ReflectedClass* RegisterResourceNatives(CResourceMgr* pManager, ReflectedNamespace* pNamespace)
{
	BindProperty<&Platform>(pNamespace, "platform", pManager);
	BindProperty<&ThisResource>(pNamespace, "thisResource", pManager);
	BindMethod<&CResourceMgr::FindResourceByName>(pNamespace, "findResourceByName", pManager);
	BindMethod<&GetResources>(pNamespace, "getResources", pManager);
	BindMethod<&ExportFunction>(pNamespace, "exportFunction", pManager);
	pNamespace->RegisterFunction("createFile", "s", FunctionCreateFile, pManager);
	pNamespace->RegisterFunction("loadTextFile", "s", FunctionLoadTextFile, pManager);
	pNamespace->RegisterFunction("saveTextFile", "ss", FunctionSaveTextFile, pManager);
	pNamespace->RegisterFunction("openFile", "s|b", FunctionOpenFile, pManager);
	BindMethod<&FileExists, Optional<true, true>>(pNamespace, "fileExists", pManager);

	ReflectedClass* pClass = pNamespace->NewClass("Resource");
	BindProperty<&CResource::GetName>(pClass, "name");
	BindProperty<&CResource::IsStarted>(pClass, "isStarted");
	BindProperty<&CResource::IsStarting>(pClass, "isStarting");
	BindMethod<&StartResource>(pClass, "start");
	BindMethod<&StopResource>(pClass, "stop");
	BindMethod<&RestartResource>(pClass, "restart");
	pClass->AddProperty(pClass, "exports", ARGUMENT_MAP, FunctionResourceGetExports, nullptr);
	pClass->RegisterFunction("getExport", "ts", FunctionResourceGetExport, pClass);
	return pClass;
}

} // namespace Talvex3D
