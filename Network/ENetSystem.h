#pragma once

#include <Network/NetSystem.h>

#include <Engine/Thread.h>

#include <enet/enet.h>

#include <cstdint>
#include <vector>

namespace Talvex3D
{

class CNetEvents;

// The UDP transport: one ENet host serviced by the "NetworkThread" at least every 5 ms (sooner
// when datagrams arrive or sends are queued). Connect, receive and disconnect events reach the
// sink on the main thread through Update(); sends are queued for the thread. Raw datagrams
// starting FF FF go to the sink's ReceiveDatagram on the thread.
class CENetSystem : public CNetSystem
{
  public:
	enum eState : int32_t
	{
		STATE_NONE = 0,
		STATE_CONNECTING = 1,
		STATE_DISCONNECTING = 3,
		STATE_DISCONNECTED = 4,
		STATE_LISTENING = 6,
	};

	explicit CENetSystem(CNetEvents* pEvents);
	~CENetSystem() override;

	// Listening mode. An empty or null address listens on every interface; port 0 takes a free one.
	bool InitAsServer(unsigned short usPort, const char* szListenIp);

	bool Connect(const char* szHost, unsigned short usPort) override;
	void Disconnect(void* pPeer, unsigned int uiReason) override;
	void Update() override;
	bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
	                uint8_t ucChannel) override;
	bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override;
	bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t ucChannel) override;
	bool GetIPAddress(void* pPeer, CIPAddress& address) override;
	unsigned int GetLastPing(void* pPeer) override;

	eState GetState() const
	{
		return m_eState;
	}
	bool IsClientMode() const
	{
		return m_bClientMode;
	}
	bool HasThread() const
	{
		return m_pThread != nullptr;
	}
	// The port the host is bound to (the real one when started on port 0), 0 without a host.
	unsigned short GetPort() const;

  private:
	struct tPendingSend
	{
		uint32_t m_uiPriority;
		uint32_t m_uiFlags;
		uint32_t m_uiChannel;
		ENetPeer* m_pPeer;
		ENetPacket* m_pPacket;
	};

	static int ThreadMain(Thread* pThread, void* pUser);
	static int ENET_CALLBACK Intercept(ENetHost* pHost, ENetEvent* pEvent);

	bool CreateHost(const ENetAddress* pAddress);
	void StartThread();
	void StopThread();
	void WaitForWork();
	void WakeThread();
	void ServicePass();
	void SendQueued();
	void Transmit(uint32_t uiFlags, uint8_t ucChannel, ENetPeer* pPeer, ENetPacket* pPacket);
	void Dispatch(ENetEvent& event);
	void ClearQueues();

	eState m_eState;
	CNetEvents* m_pEvents;
	ENetHost* m_pHost;
	ENetPeer* m_pConnectionPeer;
	bool m_bClientMode;
	CThreadCB* m_pThread;
	// Wakes the thread's wait early (eventfd; -1 when none could be made).
	int m_iWakeFd;
	// Main thread: Update is dispatching, and a send during it wants the thread woken after.
	bool m_bDispatching = false;
	bool m_bWakeAfterDispatch = false;

	Signalable m_StopThread;
	Signalable m_EventsReady;
	Signalable m_PacketsPending;

	CLockable m_EventMutex;
	CLockable m_SendMutex;
	CLockable m_HostMutex;

	std::vector<ENetEvent> m_Events;
	std::vector<tPendingSend> m_SendQueue;

	// Spare buffers the queues are swapped with, so that neither side allocates once warmed up:
	// m_Serviced is filled by the servicing thread, m_Dispatching drained by Update and
	// m_Sending drained under the host mutex.
	std::vector<ENetEvent> m_Serviced;
	std::vector<ENetEvent> m_Dispatching;
	std::vector<tPendingSend> m_Sending;
};

} // namespace Talvex3D
