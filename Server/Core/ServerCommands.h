#pragma once

#include <Scripting/CommandHandler.h>

namespace Talvex3D
{

class CBaseServer;

// "say": the client chats the parameters. Without a client (a line of commandline.txt) there is
// nobody to speak, and nothing happens.
class CSayCommandHandler : public CCommandHandler
{
  public:
	explicit CSayCommandHandler(CBaseServer* pServer) : m_pServer(pServer)
	{
	}
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

  private:
	CBaseServer* m_pServer;
};

// "quit" and "exit": an orderly stop; the main loop returns at its next stop check.
class CExitCommandHandler : public CCommandHandler
{
  public:
	explicit CExitCommandHandler(CBaseServer* pServer) : m_pServer(pServer)
	{
	}
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

  private:
	CBaseServer* m_pServer;
};

// Unknown command names: reported by the engine's handler when they come from the console (no
// client, or the console client); a game client's unknown command gets no message.
class CUnhandledCommandHandler2 : public CUnhandledCommandHandler
{
  public:
	explicit CUnhandledCommandHandler2(CBaseServer* pServer) : m_pServer(pServer)
	{
	}
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

  private:
	CBaseServer* m_pServer;
};

} // namespace Talvex3D
