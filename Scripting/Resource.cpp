#include <Scripting/Resource.h>

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/KeyBinds.h>
#include <Scripting/ResourceMgr.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/Argument.h>
#include <Engine/Context.h>
#include <Engine/ElementChunk.h>
#include <Engine/MemoryStream.h>
#include <Engine/Scripting.h>
#include <Engine/TARArchive.h>

#include <memory>

namespace Talvex3D
{

CResource::CResource(CResourceMgr* pManager, const char* szName) : m_pManager(pManager), m_strName(szName)
{
}

CResource::~CResource()
{
	ClearScripts();
	// The manager may be half torn down when the last script reference goes at its end: every
	// registry it already destroyed reads null.
	if (auto* pEvents = m_pManager->GetEventHandlers())
		pEvents->RemoveHandlersWithSource(this);
	Unload();
}

ReflectedClass* CResource::GetReflectedClass()
{
	return m_pManager->GetResourceClass();
}

std::vector<CResource*> CResource::GetDependencies() const
{
	std::vector<CResource*> Dependencies;
	for (const Weak<CResource>& pDependency : m_Dependencies)
	{
		if (pDependency != nullptr)
			Dependencies.push_back(pDependency);
	}
	return Dependencies;
}

// Without one of the machines a resource could never hold every environment, so it would never
// count as started: it could then start again over its running scripts and never stop. The rule
// therefore asks for the environments of the machines that exist.
bool CResource::IsStarted() const
{
	CScripting* pScripting = m_pManager->GetScripting();
	if (pScripting == nullptr)
		return false;
	const bool bLua = pScripting->GetVM("Lua") != nullptr;
	const bool bJS = pScripting->GetVM("SpiderMonkey") != nullptr;
	const bool bSquirrel = pScripting->GetVM("Squirrel") != nullptr;
	if (!bLua && !bJS && !bSquirrel)
		return false;
	return (!bLua || m_pLuaEnvironment != nullptr) && (!bJS || m_pJSEnvironment != nullptr) &&
	       (!bSquirrel || m_pSquirrelEnvironment != nullptr);
}

bool CResource::HoldsEnvironment() const
{
	return m_pLuaEnvironment != nullptr || m_pJSEnvironment != nullptr || m_pSquirrelEnvironment != nullptr;
}

bool CResource::Start()
{
	Context::Log("START: Starting resource %s...", GetName());
	if (m_bStarting)
	{
		Context::LogWarn("START: Resource %s already starting!", GetName());
		return false;
	}
	if (IsStarted())
	{
		Context::LogWarn("START: Resource %s already running!", GetName());
		return false;
	}

	m_bStarting = true;
	for (CResource* pDependency : GetDependencies())
	{
		// A dependency that is itself starting is part of a cycle: passed over.
		if (pDependency->IsStarting() || pDependency->IsStarted())
			continue;
		if (!pDependency->Start())
		{
			Context::LogError("START: Failed to start dependant resources for %s!", GetName());
			m_bStarting = false;
			return false;
		}
	}

	if (!CreateEnvironments() || !LoadFileSystem() || !RunScripts())
		return FailStart();

	CArgumentArray Arguments;
	Arguments.AddObject(this);
	bool bPrevented = false;
	m_pManager->GetResourceStartEvent()->Trigger(Arguments, bPrevented);
	if (bPrevented)
		return FailStart();

	Context::Log("START: Resource %s started.", GetName());
	m_bStarting = false;
	return true;
}

bool CResource::FailStart()
{
	Context::LogError("START: Resource %s failed to load!", GetName());
	if (IsStarted())
		Stop(false);
	else if (HoldsEnvironment())
		Unload(); // a machine refused its environment: nothing ran that a stop event could speak of
	m_bStarting = false;
	return false;
}

// False when a machine refused its environment: the resource could not run what it holds.
bool CResource::CreateEnvironments()
{
	CScripting* pScripting = m_pManager->GetScripting();
	const struct
	{
		const char* m_szVM;
		CScriptEnvironment** m_ppEnvironment;
	} Machines[] = {
	    {"Lua", &m_pLuaEnvironment},
	    {"SpiderMonkey", &m_pJSEnvironment},
	    {"Squirrel", &m_pSquirrelEnvironment},
	};
	for (const auto& Machine : Machines)
	{
		CScriptingVM* pVM = pScripting->GetVM(Machine.m_szVM);
		if (pVM == nullptr)
			continue;
		// Never drop an environment still held: that would leak it with the handlers its scripts made.
		if (*Machine.m_ppEnvironment != nullptr)
			continue;
		CScriptEnvironment* pEnvironment = pVM->CreateEnvironment(GetName());
		if (pEnvironment == nullptr)
			return false;
		pEnvironment->m_pResource = this;
		pEnvironment->m_strResourceName = GetName();
		*Machine.m_ppEnvironment = pEnvironment;
	}
	return true;
}

bool CResource::RunScripts()
{
	const std::vector<CScript>& Scripts = m_pManager->IsServerSide() ? m_ServerScripts : m_ClientScripts;
	for (const CScript& Script : Scripts)
	{
		Strong<CMemoryStream> pStream =
		    Strong<CMemoryStream>::Adopt(new CMemoryStream(Script.m_pSource, Script.m_uiSize, true, false));
		CScriptEnvironment* pEnvironment = nullptr;
		switch (Script.m_eKind)
		{
		case CScript::KIND_LUA:
			pEnvironment = m_pLuaEnvironment;
			break;
		case CScript::KIND_SQUIRREL:
			pEnvironment = m_pSquirrelEnvironment;
			break;
		case CScript::KIND_JAVASCRIPT:
			pEnvironment = m_pJSEnvironment;
			break;
		case CScript::KIND_MAP: {
			std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream));
			if (pMap == nullptr || !m_pManager->LoadMap(pMap.get(), this))
				return false;
			continue;
		}
		default:
			return false;
		}
		if (pEnvironment == nullptr || !pEnvironment->DoFile(pStream, Script.m_strPath.c_str()))
			return false;
	}
	return true;
}

bool CResource::Stop(bool bRestarting, bool bPreventable)
{
	Context::Log("STOP: Stopping resource %s...", GetName());
	if (!IsStarted())
	{
		Context::LogWarn("STOP: Resource %s already stopped!", GetName());
		return false;
	}
	// A handler of "OnResourceStop" that stops its own resource would otherwise fire the event
	// again without end.
	if (m_bStopping)
	{
		Context::LogWarn("STOP: Resource %s already stopping!", GetName());
		return false;
	}

	m_bStopping = true;
	CArgumentArray Arguments;
	Arguments.AddObject(this);
	Arguments.AddBoolean(bRestarting);
	bool bPrevented = false;
	m_pManager->GetResourceStopEvent()->Trigger(Arguments, bPrevented);
	m_bStopping = false;
	if (bPrevented && bPreventable)
	{
		Context::LogError("STOP: Resource %s failed to stop!", GetName());
		return false;
	}

	Unload();
	Context::Log("STOP: Resource %s stopped.", GetName());
	return true;
}

void CResource::Unload()
{
	// From here on none of its functions runs and none of its natives adds anything, whatever
	// the removals below set off.
	for (CScriptEnvironment* pEnvironment : {m_pLuaEnvironment, m_pJSEnvironment, m_pSquirrelEnvironment})
	{
		if (pEnvironment != nullptr)
			pEnvironment->m_bStopped = true;
	}
	m_pExports->Clear();
	m_pManager->RemoveThingsAssociatedWithResource(this);
	if (auto* pEvents = m_pManager->GetEventHandlers())
		pEvents->RemoveHandlers(this);
	if (auto* pCommands = m_pManager->GetCommandHandlers())
		pCommands->RemoveHandlers(this);
	if (auto* pTimers = m_pManager->GetTimerHandlers())
		pTimers->RemoveTimers(this);
	if (auto* pKeyBinds = m_pManager->GetKeyBinds())
		pKeyBinds->RemoveHandlers(this);
	DestroyEnvironments();
	ReleaseArchive();
}

void CResource::DestroyEnvironments()
{
	for (CScriptEnvironment** ppEnvironment : {&m_pLuaEnvironment, &m_pJSEnvironment, &m_pSquirrelEnvironment})
	{
		if (CScriptEnvironment* pEnvironment = *ppEnvironment)
		{
			*ppEnvironment = nullptr;
			if (CScripting* pScripting = m_pManager->GetScripting())
				pScripting->ForgetStopRequest(pEnvironment);
			pEnvironment->Destroy();
		}
	}
}

bool CResource::Restart()
{
	Context::Log("RESTART: Restarting resource %s...", GetName());
	if (!IsStarted())
		return false;
	if (!Stop(true))
		return false;
	return Start();
}

bool CResource::RestartLater()
{
	Context::Log("RESTART: Restarting resource %s...", GetName());
	if (!IsStarted() || !Stop(true))
		return false;
	m_pManager->StartLater(this);
	return true;
}

} // namespace Talvex3D
