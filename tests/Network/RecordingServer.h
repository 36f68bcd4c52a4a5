/*
 * A CNetCompatibilityShim that turns each connect, packet, disconnect and finish-connecting
 * callback into a tCall appended to m_Calls, so tests can compare the whole sequence with
 * EXPECT_EQ. Raw datagrams come separately through ReceiveDatagram. It copies each one into
 * m_Datagrams under m_DatagramMutex and notes whether it ran on the constructing thread. It then
 * echoes the datagram with an "R" in front, unless m_bConsumeDatagrams is off.
 */
#pragma once

#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/Clock.h>
#include <Engine/Stream.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A server that records what the adapter hands it, in order.
class CRecordingServer : public Talvex3D::CNetCompatibilityShim
{
  public:
	explicit CRecordingServer(const Talvex3D::CClock& Clock = Talvex3D::CClock::System()) : CNetCompatibilityShim(Clock)
	{
	}

	struct tCall
	{
		enum eKind
		{
			CONNECT,
			PACKET,
			DISCONNECT,
			FINISH_CONNECTING,
		} m_eKind;
		void* m_pPeer;
		unsigned int m_uiValue; // packet id or disconnect reason
		std::vector<uint8_t> m_Payload;

		// Defaulted equality compares kind, peer, value and payload bytes, so a payload that
		// differs fails the comparison too.
		bool operator==(const tCall&) const = default;
	};

	std::vector<tCall> m_Calls;
	bool m_bAllowConnect = true;

	// Raw datagrams, written on the network thread.
	std::mutex m_DatagramMutex;
	std::vector<std::vector<uint8_t>> m_Datagrams;
	std::atomic<bool> m_bConsumeDatagrams{true};
	std::atomic<bool> m_bDatagramOnMainThread{false};
	// Captured when the object is built, so a test must build it on the thread it treats as main.
	std::thread::id m_MainThread = std::this_thread::get_id();

	size_t Count(tCall::eKind eKind) const
	{
		size_t count = 0;
		for (const tCall& call : m_Calls)
			count += call.m_eKind == eKind;
		return count;
	}

	size_t DatagramCount()
	{
		std::lock_guard<std::mutex> lock(m_DatagramMutex);
		return m_Datagrams.size();
	}

	void ProcessPacket(const Talvex3D::tPeerInfo& peer, unsigned int uiId, Talvex3D::Stream* pStream) override
	{
		// Reads from Tell to the end, so the payload leaves out bytes the stream has already
		// passed, such as the eight header bytes.
		std::vector<uint8_t> payload(pStream->GetLength() - pStream->Tell());
		if (!payload.empty())
			pStream->Read(payload.data(), payload.size());
		m_Calls.push_back({tCall::PACKET, peer.m_pPeer, uiId, std::move(payload)});
	}

	bool OnPlayerConnect(void* pPeer) override
	{
		m_Calls.push_back({tCall::CONNECT, pPeer, 0, {}});
		// The connect is recorded even when m_bAllowConnect refuses it.
		return m_bAllowConnect;
	}

	void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override
	{
		m_Calls.push_back({tCall::DISCONNECT, pPeer, uiReason, {}});
	}

	void OnFinishConnecting() override
	{
		m_Calls.push_back({tCall::FINISH_CONNECTING, nullptr, 0, {}});
	}

	// Answers "R" plus the datagram, from the transport's socket.
	bool ReceiveDatagram(Talvex3D::CNetSocket* pSocket) override
	{
		if (std::this_thread::get_id() == m_MainThread)
			m_bDatagramOnMainThread = true;
		size_t size = 0;
		const uint8_t* pData = static_cast<const uint8_t*>(pSocket->GetData(size));
		{
			std::lock_guard<std::mutex> lock(m_DatagramMutex);
			m_Datagrams.emplace_back(pData, pData + size);
		}
		// The datagram is stored before this check, so DatagramCount counts it even when it gets
		// no answer.
		if (!m_bConsumeDatagrams)
			return false;
		Talvex3D::Packet reply;
		reply.Write("R", 1);
		reply.Write(pData, size);
		pSocket->Send(&reply);
		return true;
	}
};
