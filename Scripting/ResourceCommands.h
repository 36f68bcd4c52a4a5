#pragma once

#include <Scripting/CommandHandlers.h>

namespace Talvex3D
{

class CResourceMgr;

// The console commands that control resources: "start", "stop", "stopall", "restart" and
// "refresh". Console only; their replies go through the command registry's logger.
class CResourceCommandHandler : public CCommandHandler
{
  public:
	explicit CResourceCommandHandler(CResourceMgr* pResourceMgr) : m_pResourceMgr(pResourceMgr)
	{
	}

  protected:
	// The resource the parameters name, or null after saying why there is none.
	CResource* FindResource(const char* szParameters);
	void Reply(eLogType eType, const char* szFormat, ...) TALVEX_PRINTF(3, 4);
	void CollectGarbage();

	CResourceMgr* m_pResourceMgr;
};

class CStartResourceCommandHandler : public CResourceCommandHandler
{
  public:
	using CResourceCommandHandler::CResourceCommandHandler;
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

class CStopResourceCommandHandler : public CResourceCommandHandler
{
  public:
	using CResourceCommandHandler::CResourceCommandHandler;
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

class CStopAllResourcesCommandHandler : public CResourceCommandHandler
{
  public:
	using CResourceCommandHandler::CResourceCommandHandler;
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

class CRestartResourceCommandHandler : public CResourceCommandHandler
{
  public:
	using CResourceCommandHandler::CResourceCommandHandler;
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

class CRefreshResourcesCommandHandler : public CResourceCommandHandler
{
  public:
	using CResourceCommandHandler::CResourceCommandHandler;
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

} // namespace Talvex3D
