#pragma once

#include <Scripting/CommandHandler.h>

namespace Talvex3D
{

class CServerChat;
class CStopRequest;

// "say": the client chats the parameters. Without a client (a line of commandline.txt) there is
// nobody to speak, and nothing happens.
class CSayCommandHandler : public CCommandHandler
{
  public:
	explicit CSayCommandHandler(CServerChat* pChat) : m_pChat(pChat)
	{
	}
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

  private:
	CServerChat* m_pChat;
};

// "quit" and "exit": an orderly stop; the main loop returns at its next stop check.
class CExitCommandHandler : public CCommandHandler
{
  public:
	explicit CExitCommandHandler(CStopRequest* pStop) : m_pStop(pStop)
	{
	}
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

  private:
	CStopRequest* m_pStop;
};

// Unknown command names: reported by the engine's handler when they come from the console (no
// client, or the console client); a game client's unknown command gets no message.
class CUnhandledCommandHandler2 : public CUnhandledCommandHandler
{
  public:
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

} // namespace Talvex3D
