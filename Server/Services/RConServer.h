#pragma once

#include <Server/Core/Service.h>

#include <Network/WebConnection.h>

#include <Engine/Clock.h>
#include <Engine/LogType.h>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CServerConsole;
class CServerIdentity;
class CServerSettings;

// The remote console: administrators connect with a websocket to `rconport`, log in with the
// remote-console password and then run console lines; what the commands and the scripts they
// run print while they run goes back to the asking connection only. Plain HTTP on the same port
// gets the probe, and the client files when the HTTP server is on. The runtime switch `rcon`
// opens and closes the port.
//
// Messages (a received message is 0x86 then the packet; a sent one is the packet):
//   in 2 {string password}       out 2 {u8 accepted}
//   in 1 {string command line}   out 1 {u8 log type, string text}
//
// Strangers are bounded: an address has at most MAX_CONNECTIONS_PER_ADDRESS connections open, and
// all addresses together MAX_STRANGERS that have not logged in (each holds a worker of the port,
// and the owner needs one to log in): beyond that the oldest are closed, sparing for
// STRANGER_GRACE_MS a new one that has not failed and is its address's only one; a connection that has not logged
// in within LOGIN_DEADLINE_MS is closed, and so is one after MAX_FAILED_PER_CONNECTION failed
// logins (or commands sent before a login). An address that failed MAX_FAILED_PER_ADDRESS times
// within FAILURE_WINDOW_MS is refused without a check until the window has passed. At most
// MAX_TRACKED_ADDRESSES addresses are remembered: a new one beyond that makes the console forget
// the address that tried least recently, so one that keeps trying stays limited while a flood of
// new addresses neither grows memory nor slows a login. Passwords are checked against a keyed
// digest in memory (microseconds), in the frame, each login answered in turn. Addresses that have
// failed within the window share CHECK_BURST checks and CHECKS_PER_SECOND after that (a login
// beyond that is refused unchecked); an address that has not failed is always checked, so a flood
// of guesses never refuses the owner. Every command run remotely is logged with the connection's
// address.
class CRConServer : public WebConnection, public CService
{
  public:
	static constexpr uint32_t AUTHENTICATED = 0x54523402;
	static constexpr uint32_t MAX_FAILED_PER_CONNECTION = 3;
	static constexpr uint32_t MAX_FAILED_PER_ADDRESS = 10;
	static constexpr uint64_t FAILURE_WINDOW_MS = 60 * 1000;
	static constexpr size_t MAX_TRACKED_ADDRESSES = 4096;
	static constexpr uint64_t LOGIN_DEADLINE_MS = 10 * 1000;
	static constexpr size_t MAX_CONNECTIONS_PER_ADDRESS = 4;
	static constexpr size_t MAX_STRANGERS = 32;
	static constexpr uint64_t STRANGER_GRACE_MS = 1000;
	static constexpr double CHECKS_PER_SECOND = 4;
	static constexpr double CHECK_BURST = 8;

	enum ePacketId : unsigned int
	{
		PACKET_COMMAND = 1,
		PACKET_AUTH = 2,
	};

	// Its password is the identity's; its commands run as the console's; Clock times its deadlines
	// and windows.
	CRConServer(const CServerSettings& Settings, const CServerIdentity& Identity, CServerConsole& Console,
	            const CClock& Clock);

	const char* GetName() const override
	{
		return "remote console";
	}
	// Listens when `rcon` is on; false (start-up fails) when the port cannot be bound.
	bool Start() override;
	// Opens or closes the port when the switch changed, then serves the connections.
	void Pulse() override;
	void Stop() override;

	void Auth(CWebPeer* pPeer, bool bAccepted);
	void Log(CWebPeer* pPeer, eLogType eType, const char* szText);

  protected:
	void ProcessPacket(CWebPeer* pPeer, unsigned int uiId, Stream* pStream) override;
	void OnPlayerConnect(CWebPeer* pPeer) override;
	void OnPlayerDisconnect(CWebPeer* pPeer) override;

  private:
	struct tFailures
	{
		uint32_t m_uiCount;
		uint64_t m_ullWindowStart;
		// Its place in m_FailureOrder.
		std::list<std::string>::iterator m_Order;
	};
	// A connection: when it came, and its place in the order of arrival.
	struct tSession
	{
		uint64_t m_ullSince;
		uint64_t m_ullArrival;
	};

	bool Listen();
	void Authenticate(CWebPeer* pPeer, Stream* pStream);
	bool TakeCheckToken(uint64_t ullNow);
	void CloseLateLogins();
	static bool IsStranger(CWebPeer* pPeer);
	void CloseExcessStrangers();
	tFailures& FailuresOf(const std::string& strAddress, uint64_t ullNow);
	void RefuseLogin(CWebPeer* pPeer);
	void RunCommand(CWebPeer* pPeer, Stream* pStream);

	const CServerSettings& m_Settings;
	const CServerIdentity& m_Identity;
	CServerConsole& m_Console;
	const CClock& m_Clock;
	// The port listened on while running.
	unsigned short m_usListening = 0;
	// The switch and port whose start failed: not tried again until one of them changes.
	bool m_bFailed = false;
	unsigned short m_usFailedPort = 0;
	std::unordered_map<std::string, tFailures> m_Failures;
	// The addresses of m_Failures, the one that tried least recently first.
	std::list<std::string> m_FailureOrder;
	std::unordered_map<CWebPeer*, tSession> m_Sessions;
	uint64_t m_ullArrivals = 0;
	double m_dCheckTokens = CHECK_BURST;
	uint64_t m_ullTokensAt = 0;
};

} // namespace Talvex3D
