#pragma once

#include <Server/Core/Service.h>

#include <Engine/Clock.h>
#include <Engine/Lockable.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CClientRegistry;
class CNetSocket;
class CServerIdentity;
class CServerSettings;

// The legacy query protocol: datagrams on the game port that start FF FF and "BGP", answered on
// the network thread from a reply cache that the main loop rebuilds once a frame, so the network
// thread never reads live server state. A reply always fits one datagram (players and rules that
// do not fit are left out, with their counts matching), and each source address gets at most
// BURST replies at once and RATE a second after that.
class CBrimwoldGameProtocolHandler : public CService
{
  public:
	static constexpr uint32_t MAGIC = 0x00504742; // "BGP" and a zero byte
	static constexpr size_t MAX_REPLY_SIZE = 1400;
	static constexpr double RATE = 10.0;
	static constexpr double BURST = 20.0;
	static constexpr size_t MAX_TRACKED_ADDRESSES = 4096;

	// The reply reports what the three say; nothing else of the server is read. Clock times the
	// senders' allowances (read on the network thread).
	CBrimwoldGameProtocolHandler(const CServerSettings& Settings, const CServerIdentity& Identity,
	                             const CClientRegistry& Clients, const CClock& Clock)
	    : m_Settings(Settings), m_Identity(Identity), m_Clients(Clients), m_Clock(Clock)
	{
	}

	const char* GetName() const override
	{
		return "query";
	}
	// Applies `serverquery`.
	bool Start() override;
	// Rebuilds the reply cache (the last step of the frame).
	void Pulse() override;

	// False: not a query (shorter than 2 bytes or not starting FF FF). True otherwise, answered
	// when well formed, enabled and within the sender's rate.
	bool ReceiveDatagram(CNetSocket* pSocket);
	// Main thread, end of every frame.
	void UpdateResponse();
	// Queries off (serverquery false): datagrams are still claimed but never answered.
	void SetEnabled(bool bEnabled);

	// Builds the reply to a request into Reply; false when the request is malformed. Exposed for
	// the benchmark; ReceiveDatagram adds the lock, the switch and the rate limit.
	bool BuildReply(const uint8_t* pRequest, size_t iLength, std::vector<uint8_t>& Reply);

  private:
	struct tPlayer
	{
		uint8_t m_ucIndex;
		std::string m_strName;
	};
	struct tRule
	{
		std::string m_strName;
		std::string m_strValue;
	};
	struct tBucket
	{
		double m_dTokens;
		uint64_t m_ullLastTicks;
	};

	bool Admit(uint32_t uiAddress);

	const CServerSettings& m_Settings;
	const CServerIdentity& m_Identity;
	const CClientRegistry& m_Clients;
	const CClock& m_Clock;
	CLockable m_Mutex;
	// Off until the server starts and has read `serverquery`.
	bool m_bEnabled = false;
	uint8_t m_ucGameId = 0;
	bool m_bPassword = false;
	std::string m_strServerName;
	std::string m_strGameMode;
	std::string m_strMapName;
	uint8_t m_ucPlayers = 0;
	uint8_t m_ucMaxPlayers = 0;
	size_t m_iPlayerCount = 0;
	std::vector<tPlayer> m_Players;
	size_t m_iRuleCount = 0;
	std::vector<tRule> m_Rules;

	// Network thread only.
	std::unordered_map<uint32_t, tBucket> m_Buckets;
	std::vector<uint8_t> m_Reply;
};

} // namespace Talvex3D
