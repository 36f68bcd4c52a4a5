/*
 * Test scaffolding for replication tests, built around a server-side CNetObjectMgr and a transport
 * that records packets instead of sending them. Wire, U32, U16 and Cat build the bytes that tests
 * compare against. CTestElement and CTestHandler stand in for game elements and script handlers.
 * ReplicationTest wires the manager to its own event table, recording transport and client table.
 * Tests add clients and elements, let the manager run, then read the packets with m_Net.Take() and
 * SentTo().
 */
#pragma once

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/NetSystem.h>
#include <Network/Packet.h>

#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>
#include <Scripting/EventHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Talvex3D::Testing
{

using Bytes = std::vector<uint8_t>;

// A packet as the wire carries it: magic, id (both little-endian), payload.
inline Bytes Wire(uint32_t uiId, const Bytes& Payload)
{
	// The header is four fixed magic bytes, then the id low byte first: id 0x0102 gives 02 01 00
	// 00 at offsets 4 to 7.
	Bytes Out = {0x02,
	             0x34,
	             0x52,
	             0x54,
	             static_cast<uint8_t>(uiId),
	             static_cast<uint8_t>(uiId >> 8),
	             static_cast<uint8_t>(uiId >> 16),
	             static_cast<uint8_t>(uiId >> 24)};
	Out.insert(Out.end(), Payload.begin(), Payload.end());
	return Out;
}

// Little-endian pieces for payloads that are too long to spell byte by byte.
inline Bytes U32(uint32_t uiValue)
{
	// Low byte first, as in Wire: U32(0x01020304) gives 04 03 02 01.
	return {static_cast<uint8_t>(uiValue), static_cast<uint8_t>(uiValue >> 8), static_cast<uint8_t>(uiValue >> 16),
	        static_cast<uint8_t>(uiValue >> 24)};
}
inline Bytes U16(uint16_t usValue)
{
	return {static_cast<uint8_t>(usValue), static_cast<uint8_t>(usValue >> 8)};
}
// Joins the parts in the order given; an empty list gives an empty vector.
inline Bytes Cat(std::initializer_list<Bytes> Parts)
{
	Bytes Out;
	for (const Bytes& Part : Parts)
		Out.insert(Out.end(), Part.begin(), Part.end());
	return Out;
}

// A transport that keeps what it is asked to send.
class CRecordingNetSystem : public CNetSystem
{
  public:
	struct tSent
	{
		void* m_pPeer;
		bool m_bEveryone;
		Bytes m_Bytes;
		ePacketPriority m_Priority;
		ePacketFlags m_Flags;
		uint8_t m_ucChannel;

		uint32_t GetId() const
		{
			// Reads offsets 4 to 7 low byte first, the reverse of Wire; a buffer shorter than the
			// 8-byte header gives 0.
			return m_Bytes.size() >= 8 ? (m_Bytes[4] | m_Bytes[5] << 8 | m_Bytes[6] << 16 | m_Bytes[7] << 24) : 0;
		}
	};

	bool Connect(const char*, unsigned short) override
	{
		return false;
	}
	void Disconnect(void*, unsigned int) override
	{
	}
	void Update() override
	{
	}
	bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	                uint8_t ucChannel) override
	{
		// A send is marked for everyone only if the broadcast flag is set, so a broadcast that
		// names a peer is still left out by SentTo.
		return Record(pPeer, (flags & PACKET_FLAG_BROADCAST) != 0, pPacket, priority, flags, ucChannel);
	}
	bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override
	{
		// Host and everyone sends are recorded alike, with no peer and the everyone mark, so tests
		// cannot tell them apart.
		return Record(nullptr, true, pPacket, priority, flags, ucChannel);
	}
	bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override
	{
		return Record(nullptr, true, pPacket, priority, flags, ucChannel);
	}
	bool GetIPAddress(void*, CIPAddress&) override
	{
		return false;
	}
	unsigned int GetLastPing(void*) override
	{
		return 0xFFFFFFFF;
	}

	// Everything sent since the last call, in order.
	std::vector<tSent> Take()
	{
		std::vector<tSent> Out;
		// Swapping leaves m_Sent empty, so the next Take returns only later sends.
		Out.swap(m_Sent);
		return Out;
	}

	std::vector<tSent> m_Sent;
	// Refuse every send, as a transport without a host does.
	bool m_bRefuse = false;

  private:
	bool Record(void* pPeer, bool bEveryone, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	            uint8_t ucChannel)
	{
		// A refused send records nothing and reports failure to the caller.
		if (m_bRefuse)
			return false;
		// Copies the packet's bytes now, so the record does not change if the caller reuses or
		// frees the Packet.
		m_Sent.push_back({pPeer, bEveryone, Bytes(pPacket->GetBuffer(), pPacket->GetBuffer() + pPacket->GetLength()),
		                  priority, flags, ucChannel});
		return true;
	}
};

// An element with a position and an optional opaque sync payload.
class CTestElement : public CNetObject
{
  public:
	explicit CTestElement(CNetObjectMgr* pManager, uint32_t uiType = 0x02) : CNetObject(pManager)
	{
		SetType(uiType);
	}

	bool SetPosition(const CVector3D& vecPosition) override
	{
		m_vecPosition = vecPosition;
		return true;
	}
	bool GetPosition(CVector3D& vecPosition) override
	{
		vecPosition = m_vecPosition;
		// The stored position is written even when m_bHasPosition is false; only the return value
		// says it is missing.
		return m_bHasPosition;
	}
	bool WriteSyncPacket(Stream* pStream) override
	{
		CNetObject::WriteSyncPacket(pStream);
		// The base class data comes first and the extra bytes after it. The call succeeds if there
		// are no extra bytes or all of them were written.
		return m_SyncBytes.empty() || pStream->Write(m_SyncBytes.data(), m_SyncBytes.size()) == m_SyncBytes.size();
	}
	bool CanBeDeleted() override
	{
		return m_bCanBeDeleted;
	}

	CVector3D m_vecPosition;
	bool m_bHasPosition = true;
	bool m_bCanBeDeleted = true;
	Bytes m_SyncBytes;
};

// An event handler that runs C++ code, as a script handler would.
class CTestHandler : public EventHandlers::CEventHandler
{
  public:
	using Action = std::function<void(EventHandlers::CEvent*, const CArgumentArray&)>;

	CTestHandler(CBaseObject* pSource, Action action) : CEventHandler(nullptr, pSource), m_Action(std::move(action))
	{
	}
	void Execute(EventHandlers::CEvent* pEvent, const char*, const CArgumentArray& Arguments) override
	{
		m_Action(pEvent, Arguments);
	}

  private:
	Action m_Action;
};

inline void Prevent(EventHandlers::CEvent* pEvent)
{
	// Casts without a check, so it may only be called from handlers of cancellable events.
	static_cast<EventHandlers::CCancellableEvent*>(pEvent)->PreventDefault();
}

// A server-side manager with a recording transport and a client table.
class ReplicationTest : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		// Built after m_Events, m_Net and m_Machines are declared and constructed, because the
		// manager is handed pointers to all three.
		m_pManager = std::make_unique<CNetObjectMgr>(&m_Events, true, &m_Net, &m_Machines);
	}
	void TearDown() override
	{
		// The manager is destroyed here, before the members it points to are destroyed.
		m_pManager.reset();
	}

	static void* Peer(size_t iIndex)
	{
		// Fake handles that are only compared, never dereferenced: index 3 gives 0x1030.
		return reinterpret_cast<void*>(0x1000 + iIndex * 0x10);
	}

	CNetMachine* AddClient(size_t iIndex, bool bJoined = true)
	{
		auto* pMachine = new CNetMachine(m_pManager.get());
		pMachine->SetPeer(Peer(iIndex));
		pMachine->SetJoined(bJoined);
		m_Machines.SetMachine(iIndex, pMachine);
		// After this Release, the returned pointer stays valid only while the client table holds
		// its own reference.
		pMachine->Release();
		return pMachine;
	}

	CNetMachine* AddConsole()
	{
		// Slot 255, not joined and with no peer, so it is a machine that nothing is sent to.
		CNetMachine* pConsole = AddClient(255, false);
		pConsole->SetPeer(nullptr);
		pConsole->SetConsole(true);
		pConsole->SetName("Console");
		return pConsole;
	}

	// A registered element at the position; the manager holds it.
	CTestElement* AddElement(CVector3D vecPosition = {}, float fStreamIn = 100.0f, float fStreamOut = 150.0f,
	                         uint32_t uiType = 0x02)
	{
		auto* pElement = new CTestElement(m_pManager.get(), uiType);
		pElement->SetPosition(vecPosition);
		pElement->SetStreamInDistance(fStreamIn);
		pElement->SetStreamOutDistance(fStreamOut);
		pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
		// Registered before Release, so the manager's reference keeps the element alive.
		EXPECT_TRUE(m_pManager->RegisterNetObject(pElement));
		pElement->Release();
		return pElement;
	}

	// A client with a player element (not distance-streamed) at the position.
	CNetMachine* AddPlayer(size_t iIndex, CVector3D vecPosition = {})
	{
		CNetMachine* pMachine = AddClient(iIndex);
		// Zero stream distances and no distance streaming, so the player is never created or
		// dropped by distance.
		CTestElement* pPlayer = AddElement(vecPosition, 0.0f, 0.0f, 0x5E);
		pPlayer->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
		pMachine->SetPlayer(pPlayer);
		return pMachine;
	}

	void Bind(const char* szEvent, CBaseObject* pSource, CTestHandler::Action action)
	{
		m_Events.GetEventType(szEvent)->AddHandler(new CTestHandler(pSource, std::move(action)));
	}

	// The packets sent to one peer, taken from what the transport recorded.
	std::vector<CRecordingNetSystem::tSent> SentTo(const std::vector<CRecordingNetSystem::tSent>& Sent, void* pPeer)
	{
		std::vector<CRecordingNetSystem::tSent> Out;
		for (const CRecordingNetSystem::tSent& Packet : Sent)
			if (!Packet.m_bEveryone && Packet.m_pPeer == pPeer)
				Out.push_back(Packet);
		return Out;
	}

	EventHandlers::CEventHandlers m_Events{nullptr};
	CRecordingNetSystem m_Net;
	CNetMachines m_Machines;
	std::unique_ptr<CNetObjectMgr> m_pManager;
};

} // namespace Talvex3D::Testing
