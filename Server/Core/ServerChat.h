#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CNetCompatibilityShim;
class CNetMachine;
class CNetObjectMgr;
class CServerScripts;

// Chat: packet 6 (u32 byte length, u32 colour, the UTF-8 bytes; channel 3) to one client, to
// every peer or to every joined client but one, and a client's own chat line. It sends through
// the server's transport and fires the server's "OnPlayerChat".
class CServerChat
{
  public:
	CServerChat(CNetCompatibilityShim& Transport, const CServerScripts& Scripts)
	    : m_Transport(Transport), m_Scripts(Scripts)
	{
	}

	// The joined clients are the element manager's, once the game server has made it.
	void SetElementManager(CNetObjectMgr* pElements)
	{
		m_pElements = pElements;
	}

	// To one client, or to every peer when the client is null.
	void Send(CNetMachine* pClient, const char* szText, size_t iLength, uint32_t uiColour);
	// To every joined client but one.
	void SendExcept(CNetMachine* pExcept, const char* szText, size_t iLength, uint32_t uiColour);
	// A client's chat line: "OnPlayerChat" (cancellable), then "<name>: <text>" logged and sent
	// to every peer in colour 1.
	void UserChat(CNetMachine* pClient, const char* szText, size_t iLength);

  private:
	CNetCompatibilityShim& m_Transport;
	const CServerScripts& m_Scripts;
	CNetObjectMgr* m_pElements = nullptr;
};

} // namespace Talvex3D
