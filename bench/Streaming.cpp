// One server frame's streaming and sync passes over a populated map, against brute force in the
// same run.
//
// Frame: against a bare loop doing the same client x element distance tests over flat arrays, the
// least that any pass testing every element against every client costs.
//   stream_us  create passes (vehicles, then everything) and the stream-out pass for every client
//   sync_us    the sync pass for every client and the syncer search
//   bare_us    for every client, for every element: distance and compare, nothing else
//   ratio      stream_us / bare_us
//
// Walk: against the tests' brute-force reference (every slot for every client, through the
// elements' own getters) on a twin world moved alike; same_wire is 1 when both sent the same bytes.
//   stream_us, walk_us, ratio = stream_us / walk_us
//
// Memory(127 clients, 10000 elements) reports the bytes each element costs the replication
// layer and the process's resident growth.

#include "../tests/Multiplayer/BruteForceStreaming.h"

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/NetSystem.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace Talvex3D;

constexpr float MAP_HALF_SIZE = 2000.0f;
constexpr float STREAM_IN = 100.0f;
constexpr float STREAM_OUT = 200.0f;
constexpr uint32_t VEHICLE = 142;
constexpr uint32_t PLAYER = 94;

// Counts what would go to the wire.
class CSinkNetSystem : public CNetSystem
{
  public:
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
	bool SendPacket(void*, Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
	{
		m_iBytes += pPacket->GetLength();
		return true;
	}
	bool SendHostPacket(Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
	{
		m_iBytes += pPacket->GetLength();
		return true;
	}
	bool SendEveryonePacket(Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
	{
		m_iBytes += pPacket->GetLength();
		return true;
	}
	bool GetIPAddress(void*, CIPAddress&) override
	{
		return false;
	}
	unsigned int GetLastPing(void*) override
	{
		return 0;
	}
	size_t m_iBytes = 0;
};

// An entity as the game keeps it: a 4x4 transform whose last row is the position.
class CBenchEntity : public CNetObject
{
  public:
	CBenchEntity(CNetObjectMgr* pManager, uint32_t uiType) : CNetObject(pManager)
	{
		SetType(uiType);
		m_Matrix[0] = m_Matrix[5] = m_Matrix[10] = m_Matrix[15] = 1.0f;
	}
	bool SetPosition(const CVector3D& vecPosition) override
	{
		m_Matrix[12] = vecPosition.x;
		m_Matrix[13] = vecPosition.y;
		m_Matrix[14] = vecPosition.z;
		return true;
	}
	bool GetPosition(CVector3D& vecPosition) override
	{
		vecPosition = {m_Matrix[12], m_Matrix[13], m_Matrix[14]};
		return true;
	}
	bool WriteSyncPacket(Stream* pStream) override
	{
		CNetObject::WriteSyncPacket(pStream);
		return pStream->Write(m_Matrix, sizeof(m_Matrix)) == sizeof(m_Matrix);
	}

	float m_Matrix[16] = {};
};

class CWorld
{
  public:
	CWorld(size_t iClients, size_t iElements, bool bBruteForce = false)
	    : m_Manager(nullptr, true, &m_Net, &m_Machines), m_Random(12345), m_iClients(iClients)
	{
		if (bBruteForce)
			m_pBruteForce = std::make_unique<Testing::CBruteForceStreaming>(&m_Manager, nullptr);
		std::uniform_real_distribution<float> Coordinate(-MAP_HALF_SIZE, MAP_HALF_SIZE);
		for (size_t i = 0; i < iElements; i++)
		{
			auto* pEntity = new CBenchEntity(&m_Manager, i % 4 == 0 ? VEHICLE : 526);
			pEntity->SetPosition({Coordinate(m_Random), Coordinate(m_Random), 0.0f});
			pEntity->SetStreamInDistance(STREAM_IN);
			pEntity->SetStreamOutDistance(STREAM_OUT);
			pEntity->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
			m_Manager.RegisterNetObject(pEntity);
			m_Elements.push_back(pEntity);
			pEntity->Release();
		}
		for (size_t i = 0; i < iClients; i++)
		{
			auto* pMachine = new CNetMachine(&m_Manager);
			pMachine->SetPeer(reinterpret_cast<void*>(0x1000 + i));
			pMachine->SetJoined(true);
			m_Machines.SetMachine(i, pMachine);
			pMachine->Release();
			// Players start as the game makes them: distance-streamed, kept for their syncer.
			auto* pPlayer = new CBenchEntity(&m_Manager, PLAYER);
			pPlayer->SetStreamInDistance(STREAM_IN);
			pPlayer->SetStreamOutDistance(STREAM_OUT);
			pPlayer->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
			pPlayer->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
			pPlayer->SetPosition({Coordinate(m_Random), Coordinate(m_Random), 0.0f});
			m_Manager.RegisterNetObject(pPlayer);
			pPlayer->SetSyncer(pMachine);
			pMachine->SetPlayer(pPlayer);
			m_Players.push_back(pPlayer);
			pPlayer->Release();
		}
		// Flat copies for the bare loop.
		for (CBenchEntity* pEntity : m_Elements)
		{
			m_X.push_back(pEntity->m_Matrix[12]);
			m_Y.push_back(pEntity->m_Matrix[13]);
			m_Z.push_back(pEntity->m_Matrix[14]);
		}
		for (int i = 0; i < 3; i++)
		{
			StreamingPass();
			SyncPass();
		}
	}

	// Players walk a little every frame, so some elements cross the stream distances.
	void Move(size_t iFrame)
	{
		float fStep = (iFrame / 20) % 2 == 0 ? 2.0f : -2.0f;
		for (size_t i = 0; i < m_Players.size(); i++)
		{
			CVector3D vecPosition;
			m_Players[i]->GetPosition(vecPosition);
			vecPosition.x += (i % 2 == 0) ? fStep : -fStep;
			m_Players[i]->SetPosition(vecPosition);
		}
		// A tenth of the elements had sync arrive from their syncers this frame.
		for (size_t i = iFrame % 10; i < m_Elements.size(); i += 10)
			m_Elements[i]->SetSyncPending();
	}

	void StreamingPass()
	{
		m_Manager.BeginFrame();
		for (size_t i = 0; i < m_iClients; i++)
		{
			CNetMachine* pMachine = m_Machines.GetMachine(i);
			if (m_pBruteForce != nullptr)
			{
				m_pBruteForce->CreateObjectsAsNeeded(pMachine, VEHICLE);
				m_pBruteForce->CreateObjectsAsNeeded(pMachine, 0);
				m_pBruteForce->DeleteFarAwayStuff(pMachine);
				continue;
			}
			m_Manager.CreateObjectsAsNeeded(pMachine, VEHICLE);
			m_Manager.CreateObjectsAsNeeded(pMachine, 0);
			m_Manager.DeleteFarAwayStuff(pMachine);
		}
		m_Manager.EndFrame();
	}

	void SyncPass()
	{
		for (size_t i = 0; i < m_iClients; i++)
			m_Manager.SendSync(m_Machines.GetMachine(i), PACKET_PRIORITY_LOW, PACKET_FLAG_NONE);
		m_Manager.FindSyncers();
	}

	// The same distance tests, and nothing else, over flat arrays.
	size_t BareLoop()
	{
		size_t iInside = 0;
		size_t iCount = m_X.size();
		const float* pX = m_X.data();
		const float* pY = m_Y.data();
		const float* pZ = m_Z.data();
		for (CBenchEntity* pPlayer : m_Players)
		{
			float fX = pPlayer->m_Matrix[12], fY = pPlayer->m_Matrix[13], fZ = pPlayer->m_Matrix[14];
			for (size_t i = 0; i < iCount; i++)
			{
				float fDX = pX[i] - fX, fDY = pY[i] - fY, fDZ = pZ[i] - fZ;
				iInside += std::sqrt(fDX * fDX + fDY * fDY + fDZ * fDZ) < STREAM_IN;
			}
		}
		return iInside;
	}

	CSinkNetSystem m_Net;
	CNetMachines m_Machines;
	CNetObjectMgr m_Manager;
	std::unique_ptr<Testing::CBruteForceStreaming> m_pBruteForce;
	std::mt19937 m_Random;
	size_t m_iClients;
	std::vector<CBenchEntity*> m_Elements;
	std::vector<CBenchEntity*> m_Players;
	std::vector<float> m_X, m_Y, m_Z;
};

// First, while the heap is fresh, so that resident growth is this world's alone.
size_t ResidentBytes()
{
	long iPages = 0, iResident = 0;
	FILE* pFile = std::fopen("/proc/self/statm", "r");
	if (pFile == nullptr)
		return 0;
	if (std::fscanf(pFile, "%ld %ld", &iPages, &iResident) != 2)
		iResident = 0;
	std::fclose(pFile);
	return static_cast<size_t>(iResident) * 4096;
}

void Memory(benchmark::State& state)
{
	size_t iClients = static_cast<size_t>(state.range(0)), iElements = static_cast<size_t>(state.range(1));
	for (auto _ : state)
	{
		size_t iBefore = ResidentBytes();
		auto pWorld = std::make_unique<CWorld>(iClients, iElements);
		size_t iAfter = ResidentBytes();
		size_t iTotal = iElements + iClients;
		state.counters["object_B"] = static_cast<double>(sizeof(CNetObject));
		state.counters["entity_B"] = static_cast<double>(sizeof(CBenchEntity));
		state.counters["client_state_B"] = static_cast<double>(iClients);
		state.counters["table_B"] =
		    static_cast<double>(pWorld->m_Manager.GetTableMemory()) / static_cast<double>(iTotal);
		state.counters["resident_B"] = static_cast<double>(iAfter - iBefore) / static_cast<double>(iTotal);
		state.counters["resident_MiB"] = static_cast<double>(iAfter - iBefore) / (1024.0 * 1024.0);
	}
}
BENCHMARK(Memory)->Args({127, 10000})->Iterations(1);

double Microseconds(std::chrono::steady_clock::duration Duration)
{
	return std::chrono::duration<double, std::micro>(Duration).count();
}

void Frame(benchmark::State& state)
{
	CWorld World(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
	double dBare = 0, dStream = 0, dSync = 0;
	size_t iFrame = 0;
	for (auto _ : state)
	{
		World.Move(iFrame++);
		auto tStart = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(World.BareLoop());
		auto tBare = std::chrono::steady_clock::now();
		World.StreamingPass();
		auto tStream = std::chrono::steady_clock::now();
		World.SyncPass();
		auto tSync = std::chrono::steady_clock::now();
		dBare += Microseconds(tBare - tStart);
		dStream += Microseconds(tStream - tBare);
		dSync += Microseconds(tSync - tStream);
		state.SetIterationTime(std::chrono::duration<double>(tSync - tBare).count());
	}
	double dFrames = static_cast<double>(iFrame);
	state.counters["bare_us"] = dBare / dFrames;
	state.counters["stream_us"] = dStream / dFrames;
	state.counters["sync_us"] = dSync / dFrames;
	state.counters["ratio"] = dStream / dBare;
	state.counters["wire_KiB"] = static_cast<double>(World.m_Net.m_iBytes) / 1024.0 / dFrames;
}
BENCHMARK(Frame)->Args({32, 1000})->Args({32, 10000})->Args({127, 1000})->Args({127, 10000})->UseManualTime();

void Walk(benchmark::State& state)
{
	size_t iClients = static_cast<size_t>(state.range(0)), iElements = static_cast<size_t>(state.range(1));
	CWorld World(iClients, iElements), Twin(iClients, iElements, true);
	double dStream = 0, dWalk = 0;
	size_t iFrame = 0;
	for (auto _ : state)
	{
		World.Move(iFrame);
		Twin.Move(iFrame++);
		auto tStart = std::chrono::steady_clock::now();
		World.StreamingPass();
		auto tStream = std::chrono::steady_clock::now();
		Twin.StreamingPass();
		auto tWalk = std::chrono::steady_clock::now();
		World.SyncPass();
		Twin.SyncPass();
		dStream += Microseconds(tStream - tStart);
		dWalk += Microseconds(tWalk - tStream);
		state.SetIterationTime(std::chrono::duration<double>(tStream - tStart).count());
	}
	double dFrames = static_cast<double>(iFrame);
	state.counters["stream_us"] = dStream / dFrames;
	state.counters["walk_us"] = dWalk / dFrames;
	state.counters["ratio"] = dStream / dWalk;
	state.counters["same_wire"] = World.m_Net.m_iBytes == Twin.m_Net.m_iBytes;
}
BENCHMARK(Walk)->Args({127, 10000})->Iterations(50)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
