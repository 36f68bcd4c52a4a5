#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CBaseServer;
class CNetMachine;

// Chat: packet 6 (u32 byte length, u32 colour, the UTF-8 bytes; channel 3) to one client, to
// every peer or to every joined client but one, and a client's own chat line. It sends through
// the server's transport and fires the server's "OnPlayerChat".
class CServerChat
{
  public:
	explicit CServerChat(CBaseServer& Server) : m_Server(Server)
	{
	}

	// To one client, or to every peer when the client is null.
	void Send(CNetMachine* pClient, const char* szText, size_t iLength, uint32_t uiColour);
	// To every joined client but one.
	void SendExcept(CNetMachine* pExcept, const char* szText, size_t iLength, uint32_t uiColour);
	// A client's chat line: "OnPlayerChat" (cancellable), then "<name>: <text>" logged and sent
	// to every peer in colour 1.
	void UserChat(CNetMachine* pClient, const char* szText, size_t iLength);

  private:
	CBaseServer& m_Server;
};

} // namespace Talvex3D
