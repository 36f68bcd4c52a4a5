#pragma once

// A game client for end-to-end tests: a plain ENet host with the range coder and 255 channels,
// as the real client runs it, and a builder for packet payloads.

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TestClient
{

using namespace std::chrono_literals;

// How long a wait lasts by default: long enough for a loaded two-core machine, and free when the
// awaited thing comes early.
constexpr std::chrono::milliseconds WAIT_LIMIT = 15s;

// Little-endian payload writer.
class CBytes
{
  public:
	CBytes& U8(uint8_t value)
	{
		m_Bytes.push_back(value);
		return *this;
	}
	CBytes& U16(uint16_t value)
	{
		return Raw(&value, 2);
	}
	CBytes& U32(uint32_t value)
	{
		return Raw(&value, 4);
	}
	CBytes& U64(uint64_t value)
	{
		return Raw(&value, 8);
	}
	CBytes& F32(float value)
	{
		return Raw(&value, 4);
	}
	CBytes& Count(uint32_t value)
	{
		do
		{
			uint8_t byte = value & 0x7F;
			value >>= 7;
			m_Bytes.push_back(uint8_t(byte | (value != 0 ? 0x80 : 0)));
		} while (value != 0);
		return *this;
	}
	// 7-bit count, then the bytes.
	CBytes& Str(const std::string& text)
	{
		Count(uint32_t(text.size()));
		return Raw(text.data(), text.size());
	}
	CBytes& Raw(const void* pData, size_t size)
	{
		const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
		m_Bytes.insert(m_Bytes.end(), pBytes, pBytes + size);
		return *this;
	}
	CBytes& Raw(const std::vector<uint8_t>& bytes)
	{
		return Raw(bytes.data(), bytes.size());
	}
	CBytes& Text(const std::string& text)
	{
		return Raw(text.data(), text.size());
	}

	operator const std::vector<uint8_t>&() const
	{
		return m_Bytes;
	}
	const std::vector<uint8_t>& Get() const
	{
		return m_Bytes;
	}

  private:
	std::vector<uint8_t> m_Bytes;
};

// The handshake (packet 1) payload.
struct tHandshake
{
	uint32_t m_uiProtocol = 27;
	uint32_t m_Version[4] = {1, 0, 0, 0};
	std::string m_strPassword;
	std::string m_strNick = "Tester";
	uint8_t m_ucGame = 1;
	uint8_t m_ucGameVersion = 0;

	std::vector<uint8_t> Build() const
	{
		CBytes bytes;
		bytes.U32(m_uiProtocol);
		for (uint32_t uiPart : m_Version)
			bytes.U32(uiPart);
		bytes.Str(m_strPassword).U16(uint16_t(m_strNick.size())).Text(m_strNick).U8(m_ucGame).U8(m_ucGameVersion);
		return bytes;
	}
};

// Payload reader for received packets; a read past the end yields zeros and sets m_bFailed.
class CReader
{
  public:
	explicit CReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes)
	{
	}
	template <typename T> T Get()
	{
		T value{};
		if (m_iPosition + sizeof(T) > m_Bytes.size())
		{
			m_bFailed = true;
			m_iPosition = m_Bytes.size();
			return value;
		}
		memcpy(&value, m_Bytes.data() + m_iPosition, sizeof(T));
		m_iPosition += sizeof(T);
		return value;
	}
	uint32_t Count()
	{
		uint32_t value = 0;
		for (int i = 0; i < 5; ++i)
		{
			uint8_t byte = Get<uint8_t>();
			value |= uint32_t(byte & 0x7F) << (7 * i);
			if ((byte & 0x80) == 0)
				break;
		}
		return value;
	}
	std::string Str()
	{
		uint32_t length = Count();
		if (m_iPosition + length > m_Bytes.size())
		{
			m_bFailed = true;
			return {};
		}
		std::string text(reinterpret_cast<const char*>(m_Bytes.data() + m_iPosition), length);
		m_iPosition += length;
		return text;
	}
	bool AtEnd() const
	{
		return m_iPosition == m_Bytes.size();
	}

	bool m_bFailed = false;

  private:
	const std::vector<uint8_t>& m_Bytes;
	size_t m_iPosition = 0;
};

class CGameClient
{
  public:
	struct tPacket
	{
		uint8_t m_ucChannel;
		uint32_t m_uiFlags;
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
	};

	// szLocalAddress: the loopback address to send from (127.0.0.2 is another player's address).
	explicit CGameClient(const char* szLocalAddress = nullptr)
	{
		ENetAddress local{ENET_HOST_ANY, 0};
		if (szLocalAddress != nullptr)
			enet_address_set_host_ip(&local, szLocalAddress);
		m_pHost = enet_host_create(szLocalAddress != nullptr ? &local : nullptr, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT,
		                           0, 0);
		if (m_pHost != nullptr)
			enet_host_compress_with_range_coder(m_pHost);
	}
	~CGameClient()
	{
		if (m_pHost != nullptr)
			enet_host_destroy(m_pHost);
	}
	CGameClient(const CGameClient&) = delete;
	CGameClient& operator=(const CGameClient&) = delete;

	bool Connect(unsigned short usPort, std::chrono::milliseconds limit = WAIT_LIMIT)
	{
		if (m_pHost == nullptr)
			return false;
		ENetAddress address;
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = usPort;
		m_pPeer = enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
		if (m_pPeer == nullptr || !WaitFor([&] { return m_bConnected || m_bDisconnected; }, limit) || !m_bConnected)
			return false;
		// ENet drops some unreliable packets toward a peer whose round trips vary, as they do on a
		// busy machine. The server is asked never to throttle this client, so that what it sends
		// unreliably (syncs, passed-on data) arrives as sent over the lossless loopback.
		enet_peer_throttle_configure(m_pPeer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
		                             ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
		enet_host_flush(m_pHost);
		return true;
	}

	void Service()
	{
		ENetEvent event;
		while (m_pHost != nullptr && enet_host_service(m_pHost, &event, 0) > 0)
		{
			switch (event.type)
			{
			case ENET_EVENT_TYPE_CONNECT:
				m_bConnected = true;
				break;
			case ENET_EVENT_TYPE_DISCONNECT:
				m_bDisconnected = true;
				m_uiReason = event.data;
				break;
			case ENET_EVENT_TYPE_RECEIVE:
				Receive(event);
				enet_packet_destroy(event.packet);
				break;
			default:
				break;
			}
		}
	}

	// Services the host until done() or the limit.
	bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT_LIMIT)
	{
		const auto deadline = std::chrono::steady_clock::now() + limit;
		for (;;)
		{
			Service();
			if (done())
				return true;
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			std::this_thread::sleep_for(1ms);
		}
	}

	// Services the host for the whole duration (to see that nothing arrives).
	void Idle(std::chrono::milliseconds duration)
	{
		WaitFor([] { return false; }, duration);
	}

	void SendRaw(const std::vector<uint8_t>& bytes, uint8_t ucChannel = 0, uint32_t uiFlags = ENET_PACKET_FLAG_RELIABLE)
	{
		enet_peer_send(m_pPeer, ucChannel, enet_packet_create(bytes.data(), bytes.size(), uiFlags));
		enet_host_flush(m_pHost);
	}

	void Send(uint32_t uiId, const std::vector<uint8_t>& payload = {}, uint8_t ucChannel = 0)
	{
		SendRaw(CBytes().U32(0x54523402).U32(uiId).Raw(payload), ucChannel);
	}

	void Disconnect(uint32_t uiReason)
	{
		enet_peer_disconnect_later(m_pPeer, uiReason);
		enet_host_flush(m_pHost);
	}

	// The first received packet with the id at or after `from`, or null.
	const tPacket* Find(uint32_t uiId, size_t from = 0) const
	{
		for (size_t i = from; i < m_Received.size(); ++i)
		{
			if (m_Received[i].m_uiId == uiId)
				return &m_Received[i];
		}
		return nullptr;
	}
	size_t CountOf(uint32_t uiId) const
	{
		size_t count = 0;
		for (const tPacket& packet : m_Received)
			count += packet.m_uiId == uiId;
		return count;
	}
	bool WaitForPacket(uint32_t uiId, std::chrono::milliseconds limit = WAIT_LIMIT)
	{
		return WaitFor([&] { return Find(uiId) != nullptr || m_bDisconnected; }, limit) && Find(uiId) != nullptr;
	}
	bool WaitForDisconnect(std::chrono::milliseconds limit = WAIT_LIMIT)
	{
		return WaitFor([&] { return m_bDisconnected; }, limit);
	}
	// Ids of what arrived, in order.
	std::vector<uint32_t> Ids(size_t from = 0) const
	{
		std::vector<uint32_t> ids;
		for (size_t i = from; i < m_Received.size(); ++i)
			ids.push_back(m_Received[i].m_uiId);
		return ids;
	}

	ENetHost* m_pHost = nullptr;
	ENetPeer* m_pPeer = nullptr;
	bool m_bConnected = false;
	bool m_bDisconnected = false;
	uint32_t m_uiReason = 0;
	// Packets with a valid header; anything else is counted in m_iMalformed.
	std::vector<tPacket> m_Received;
	size_t m_iMalformed = 0;

  private:
	void Receive(const ENetEvent& event)
	{
		const uint8_t* pData = event.packet->data;
		size_t length = event.packet->dataLength;
		uint32_t uiMagic = 0, uiId = 0;
		if (length < 8 || (memcpy(&uiMagic, pData, 4), uiMagic != 0x54523402))
		{
			++m_iMalformed;
			return;
		}
		memcpy(&uiId, pData + 4, 4);
		m_Received.push_back(
		    {event.channelID, event.packet->flags & 3u, uiId, std::vector<uint8_t>(pData + 8, pData + length)});
	}
};

} // namespace TestClient
