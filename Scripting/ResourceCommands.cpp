/*
 * Implements the console commands that start, stop, stop all, restart and refresh resources. The
 * single-resource handlers resolve the name through FindResource, check whether the resource is
 * running, call the matching CResource method, then have the manager refresh that resource's state
 * and collect garbage before replying through the command registry's logger.
 */
#include <Scripting/ResourceCommands.h>

#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Logger.h>
#include <Engine/Scripting.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

void CResourceCommandHandler::Reply(eLogType eType, const char* szFormat, ...)
{
	char szText[LOG_MESSAGE_SIZE];
	va_list Arguments;
	va_start(Arguments, szFormat);
	// vsnprintf cuts longer text to LOG_MESSAGE_SIZE - 1 characters and always ends it with a
	// terminator.
	vsnprintf(szText, sizeof(szText), szFormat, Arguments);
	va_end(Arguments);
	m_pResourceMgr->GetCommandHandlers()->GetLogger()->Log(eType, szText);
}

CResource* CResourceCommandHandler::FindResource(const char* szParameters)
{
	if (szParameters == nullptr)
	{
		Reply(LOGTYPE_ERROR, "No resource specified!");
		return nullptr;
	}
	CResource* pResource = m_pResourceMgr->FindResourceByName(szParameters);
	// A load failure is looked up only when no resource has the name; if one is recorded, it
	// replaces the plain not-found reply.
	const char* szFailure = pResource == nullptr ? m_pResourceMgr->GetLoadFailure(szParameters) : nullptr;
	if (szFailure != nullptr)
		Reply(LOGTYPE_ERROR, "The resource %s failed to load: %s", szParameters, szFailure);
	else if (pResource == nullptr)
		Reply(LOGTYPE_ERROR, "Unable to find the resource %s!", szParameters);
	return pResource;
}

void CResourceCommandHandler::CollectGarbage()
{
	m_pResourceMgr->GetScripting()->CollectGarbage();
}

void CStartResourceCommandHandler::Execute(const char*, const char* szParameters, CBaseObject*)
{
	CResource* pResource = FindResource(szParameters);
	if (pResource == nullptr)
		return;
	// Checked here, so a running resource gets the error reply without a Start attempt or a
	// garbage collection.
	if (pResource->IsStarted())
	{
		Reply(LOGTYPE_ERROR, "Failed to start resource %s", szParameters);
		return;
	}
	if (!pResource->Start())
	{
		// Garbage is collected even after a failure, because a failed Start may already have
		// created and unloaded environments.
		CollectGarbage();
		Reply(LOGTYPE_ERROR, "Failed to start resource %s", szParameters);
		return;
	}
	m_pResourceMgr->RefreshResourceState(pResource);
	CollectGarbage();
	Reply(LOGTYPE_INFO, "Started resource %s", szParameters);
}

void CStopResourceCommandHandler::Execute(const char*, const char* szParameters, CBaseObject*)
{
	CResource* pResource = FindResource(szParameters);
	if (pResource == nullptr)
		return;
	if (!pResource->IsStarted())
	{
		Reply(LOGTYPE_ERROR, "Failed to stop resource %s", szParameters);
		return;
	}
	// false marks this as a stop that is not a restart; it can still fail when an OnResourceStop
	// handler prevents it.
	if (!pResource->Stop(false))
	{
		CollectGarbage();
		Reply(LOGTYPE_ERROR, "Failed to stop resource %s", szParameters);
		return;
	}
	m_pResourceMgr->RefreshResourceState(pResource);
	CollectGarbage();
	Reply(LOGTYPE_INFO, "Stopped resource %s", szParameters);
}

void CStopAllResourcesCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	int iStopped = 0;
	for (const auto& [uiKey, pResource] : m_pResourceMgr->GetResources())
	{
		// Stop(false) can be prevented, so a resource whose stop handlers refuse stays running and
		// is not counted.
		if (pResource->IsStarted() && pResource->Stop(false))
			iStopped++;
	}
	CollectGarbage();
	Reply(LOGTYPE_INFO, "Stopped %d resources", iStopped);
}

void CRestartResourceCommandHandler::Execute(const char*, const char* szParameters, CBaseObject*)
{
	CResource* pResource = FindResource(szParameters);
	if (pResource == nullptr)
		return;
	if (!pResource->IsStarted())
	{
		Reply(LOGTYPE_ERROR, "Failed to restart resource %s", szParameters);
		return;
	}
	// The state is refreshed whatever the result, because a restart whose Stop succeeded but whose
	// Start failed leaves the resource stopped.
	const bool bRestarted = pResource->Restart();
	m_pResourceMgr->RefreshResourceState(pResource);
	CollectGarbage();
	if (bRestarted)
		Reply(LOGTYPE_INFO, "Restarted resource %s", szParameters);
	else
		Reply(LOGTYPE_ERROR, "Failed to restart resource %s", szParameters);
}

void CRefreshResourcesCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	m_pResourceMgr->RefreshResources(true);
}

} // namespace Talvex3D
