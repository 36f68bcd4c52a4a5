#pragma once

#include <Server/Service.h>

#include <Network/WebConnection.h>

#include <Engine/LogType.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Talvex3D
{

class CBaseServer;

// The remote console: administrators connect with a websocket to `rconport`, log in with the
// remote-console password and then run console lines; what the commands print while they run
// goes back to the asking connection only. Plain HTTP on the same port gets the probe, and the
// client files when the HTTP server is on.
//
// Messages (a received message is 0x86 then the packet; a sent one is the packet):
//   in 2 {string password}       out 2 {u8 accepted}
//   in 1 {string command line}   out 1 {u8 log type, string text}
//
// Failed logins are limited: a connection is closed after MAX_FAILED_PER_CONNECTION of them (or
// of commands sent before a login), and
// an address that failed MAX_FAILED_PER_ADDRESS times within FAILURE_WINDOW_MS is refused
// without a check until the window has passed. Every command run remotely is logged with the
// connection's address.
class CRConServer : public WebConnection, public CService
{
  public:
	static constexpr uint32_t AUTHENTICATED = 0x54523402;
	static constexpr uint32_t MAX_FAILED_PER_CONNECTION = 3;
	static constexpr uint32_t MAX_FAILED_PER_ADDRESS = 10;
	static constexpr uint64_t FAILURE_WINDOW_MS = 60 * 1000;
	static constexpr size_t MAX_TRACKED_ADDRESSES = 4096;

	enum ePacketId : unsigned int
	{
		PACKET_COMMAND = 1,
		PACKET_AUTH = 2,
	};

	explicit CRConServer(CBaseServer* pServer) : m_pServer(pServer)
	{
	}

	const char* GetName() const override
	{
		return "remote console";
	}
	// Listens when `rcon` is on; false (start-up fails) when the port cannot be bound.
	bool Start() override;
	void Pulse() override;
	void Stop() override;

	void Auth(CWebPeer* pPeer, bool bAccepted);
	void Log(CWebPeer* pPeer, eLogType eType, const char* szText);

  protected:
	void ProcessPacket(CWebPeer* pPeer, unsigned int uiId, Stream* pStream) override;

  private:
	struct tFailures
	{
		uint32_t m_uiCount;
		uint64_t m_ullWindowStart;
	};

	void Authenticate(CWebPeer* pPeer, Stream* pStream);
	void RunCommand(CWebPeer* pPeer, Stream* pStream);

	CBaseServer* m_pServer;
	std::unordered_map<std::string, tFailures> m_Failures;
};

} // namespace Talvex3D
