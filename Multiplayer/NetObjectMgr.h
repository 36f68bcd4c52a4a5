#pragma once

#include <Multiplayer/NetObject.h>
#include <Multiplayer/StreamingIndex.h>
#include <Multiplayer/StreamingSnapshot.h>

#include <Network/Packet.h>

#include <Engine/Clock.h>
#include <Engine/UnlimitedStream.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CArgumentMap;
class CNetMachine;
class CNetMachines;
class CNetSystem;

namespace EventHandlers
{
class CEventHandlers;
class CEventType;
} // namespace EventHandlers

// Owns every registered element: the 16384-slot table, the id and name maps and the id counter.
// Decides per client which elements are created (streamed in) and deleted again (streamed out),
// builds the create (12), sync (4) and delete (13) packets, and offers the targeted sends of every
// other replication packet. Main thread only.
//
// Streaming passes read each element's position, dimension, distances and flags from a per-slot
// snapshot, and each client's state bytes from a row of its own. The create pass asks a spatial
// index over the snapshot which slots may stream in for a client rather than testing them all; the
// stream-out pass walks the slots created for the client. A snapshot (and its index) is taken once
// per generation: every pass starts a new one, except between BeginFrame and EndFrame, where one
// serves the whole frame:
//
//   pManager->BeginFrame();
//   for each joined client: CreateObjectsAsNeeded(client, 142), (client, 0), DeleteFarAwayStuff(client)
//   pManager->EndFrame();
//
// Inside a frame, what goes through CNetObject's own setters (dimension, parent, flags, stream
// distances, syncer, type) and a client's new player element is seen at once, and so is anything a
// script handler does (the manager starts a new generation after each handler that ran). A
// position that an element class changes on its own (SetPosition, a sync record) is read at the
// next frame.
class CNetObjectMgr
{
  public:
	static constexpr size_t MAX_OBJECTS = 16384;
	// A create or sync record carries its length in 16 bits.
	static constexpr size_t MAX_RECORD_SIZE = 0xFFFF;
	// The share of a create record that an element's data map may take; the rest is left for the
	// element's own fields.
	static constexpr size_t MAX_DATA_SIZE = 60 * 1024;
	// Entries of a data map (its count is 16 bits).
	static constexpr size_t MAX_DATA_ENTRIES = 0xFFFF;

	// The event handlers may be null (no script events are fired then); so may the transport and
	// the client table (nothing is sent, no ids are handed out). The clock is what the clients'
	// log budgets read.
	CNetObjectMgr(EventHandlers::CEventHandlers* pEventHandlers, bool bServer, CNetSystem* pNetSystem,
	              CNetMachines* pNetMachines, const CClock& Clock = CClock::System());
	virtual ~CNetObjectMgr();
	CNetObjectMgr(const CNetObjectMgr&) = delete;
	CNetObjectMgr& operator=(const CNetObjectMgr&) = delete;

	// The element factory of the game; the base makes nothing.
	virtual CNetObject* Create(int iType);

	bool IsServer() const
	{
		return m_bServer;
	}
	CNetSystem* GetNetSystem() const
	{
		return m_pNetSystem;
	}
	CNetMachines* GetNetMachines() const
	{
		return m_pNetMachines;
	}
	EventHandlers::CEventHandlers* GetEventHandlers() const
	{
		return m_pEventHandlers;
	}
	const CClock& GetClock() const
	{
		return m_Clock;
	}

	// Registration, ids and lookups.
	bool RegisterNetObject(CNetObject* pObject);
	// Sends packet 13 to every peer for an element with an id, whatever bSend says (the server's
	// rule); bForce ignores a cancelled "OnElementDestroy" for an element without id.
	bool DestroyObject(CNetObject* pObject, bool bSend, bool bForce);
	// Destroys a transient element that no client has any more.
	bool PossiblyDeleteObject(CNetObject* pObject);
	CNetObject* FromId(int32_t iId, uint32_t uiTypeMask = 0) const;
	bool DoesIdExist(int32_t iId) const;
	CNetObject* FromName(const char* szName) const;
	size_t GetObjectCount() const
	{
		return m_iCount;
	}
	// The element in a table slot, null for a free one.
	CNetObject* GetObjectInSlot(size_t iSlot) const
	{
		return iSlot < MAX_OBJECTS ? m_rgObjects[iSlot] : nullptr;
	}
	// One past the highest used slot: the range a walk over the table has to cover.
	size_t GetSlotLimit() const
	{
		return m_iSlotLimit;
	}

	// Streaming and sync for one client.
	void SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject);
	void CreateObjectsAsNeeded(CNetMachine* pMachine, uint32_t uiTypeMask);
	// Streams out of the client the elements it has that it may no longer see (range, dimension).
	void DeleteFarAwayStuff(CNetMachine* pMachine);
	// The stream-in test, "OnElementStreamIn" included.
	bool OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine);
	void SendSync(CNetMachine* pMachine, ePacketPriority priority, ePacketFlags flags);
	// Gives a syncer (the lowest client slot that has the element) to every element that looks for
	// one and has none.
	void FindSyncers();
	// A client left: it syncs nothing, has nothing and may have everything; transient elements it
	// was the last to have are destroyed.
	void ForgetMachine(CNetMachine* pMachine);

	// Snapshots taken inside a frame serve every pass of that frame (see the class comment).
	void BeginFrame();
	void EndFrame();

	// Targeted sends; all false (nothing sent) when this is not the server.
	// To the joined, non-console clients that have the element: low, reliable, channel 6.
	bool SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject);
	// The transport's broadcast to every connected peer: low, reliable, channel 8.
	bool SendEveryonePacket(Packet* pPacket);
	// To every joined client but one: low, reliable, the given channel.
	bool SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded, uint8_t ucChannel);

	// The data-map record: u16 count, then per entry string key, u8 type, value. False (nothing
	// sensible written) for a map of more than 65535 entries or a value that cannot be written.
	static bool WriteData(const CArgumentMap& Data, Stream* pStream);
	// Reads a data-map record into the map, resolving element values against this manager.
	bool ReadData(CArgumentMap& Data, Stream* pStream);
	// A null value or one of type 0 removes the key, else the map keeps a clone (false when the
	// value cannot be cloned).
	static bool SetData(CArgumentMap& Data, const char* szKey, const CArgument* pValue);
	// Bytes of one data-map entry in a record; false for a value that cannot be written.
	static bool GetDataEntrySize(const char* szKey, size_t iKeyLength, const CArgument* pValue, size_t& iSize);

	// Per-slot state bytes of a client, used by CNetObject while it is registered.
	uint8_t GetClientState(size_t iSlot, size_t iClient) const
	{
		const uint8_t* pRow = m_rgClientRows[iClient].get();
		return static_cast<uint8_t>((pRow != nullptr ? pRow[iSlot] : 0) ^ CLIENTSTATE_DEFAULT);
	}
	void SetClientState(size_t iSlot, size_t iClient, uint8_t ucState)
	{
		StoreState(iClient, GetClientRow(iClient), iSlot, ucState);
	}
	// Whether any client slot has the element created.
	bool IsCreatedForAnyone(size_t iSlot) const
	{
		return m_rgCreatedCount[iSlot] != 0;
	}

	// A client's player element changed: what it streams is measured from somewhere else now.
	void OnPlayerChanged()
	{
		m_uiEdits++;
	}

	// Memory the manager keeps for its table, snapshot and client rows (bytes).
	size_t GetTableMemory() const;

  private:
	friend class CNetObject;

	void CreateEventTypes();
	int32_t AllocateId();
	size_t TakeSlot();
	void FreeSlot(size_t iSlot);
	void ResolvePendingParents(CNetObject* pObject);

	// Snapshot upkeep.
	void NewGeneration();
	void MarkStale(size_t iSlot)
	{
		m_Snapshot.Invalidate(iSlot);
		m_Index.MarkStale(iSlot);
		m_uiEdits++;
	}
	void MarkStale(CNetObject* pObject);
	void EnsureSlot(size_t iSlot);
	void CaptureClient(CNetMachine* pMachine, tClientView& View);
	// The client's stream-in candidates in table order, from the index (built first when stale).
	void FindCandidates(const tClientView& Client, size_t iClient, const uint8_t* pRow, std::vector<uint16_t>& Slots);

	// The stream-in candidates of a client's last lookup in the index, kept while
	// nothing that could add one has changed: the create passes of one frame share it.
	struct tCandidateCache
	{
		uint32_t m_uiGeneration = 0;
		uint32_t m_uiEdits = 0;
		uint32_t m_uiRowEdits = 0;
		std::vector<uint16_t> m_Slots;
	};
	bool IsCacheCurrent(const tCandidateCache& Cache, size_t iClient) const
	{
		return Cache.m_uiGeneration == m_uiGeneration && Cache.m_uiEdits == m_uiEdits &&
		       Cache.m_uiRowEdits == m_rgRowEdits[iClient];
	}
	// Creates one candidate for the client when it passes; true when the pass must filter again
	// (a handler ran or something changed).
	bool CreateCandidate(CNetMachine* pMachine, size_t iClient, uint8_t* pRow, size_t iSlot, uint32_t uiTypeMask,
	                     const tClientView& Client, Packet& packet, uint16_t& usCount, bool& bPlayerCreated);

	// Fires a streaming event for (element, client); true when a handler prevented the default.
	bool TriggerCancellable(EventHandlers::CEventType* pType, CNetObject* pObject, CNetMachine* pMachine);
	// Appends {u16 length, identifier, create, sync} to the packet; false (packet untouched) when
	// the record cannot be written or does not fit its length field.
	bool AppendRecord(Packet& packet, CNetObject* pObject, bool bCreate);
	bool AppendCreateRecord(Packet& packet, CNetObject* pObject);
	bool AppendSyncRecord(Packet& packet, CNetObject* pObject);
	void ReportOversizedRecord(CNetObject* pObject, const char* szKind, size_t iSize);

	uint8_t* GetClientRow(size_t iClient);
	// Every state byte written goes through here, so that the per-slot count of clients that have
	// the element stays true.
	void StoreState(size_t iClient, uint8_t* pRow, size_t iSlot, uint8_t ucState)
	{
		// Rows hold state XOR existsFor: the created and override bits read as they are.
		uint8_t ucOld = pRow[iSlot];
		pRow[iSlot] = static_cast<uint8_t>(ucState ^ CLIENTSTATE_DEFAULT);
		if ((ucOld ^ ucState) & CLIENTSTATE_CREATED)
		{
			m_rgCreatedCount[iSlot] =
			    static_cast<uint16_t>(m_rgCreatedCount[iSlot] + ((ucState & CLIENTSTATE_CREATED) ? 1 : -1));
			m_rgCreatedBits[iClient][iSlot / 64] ^= uint64_t(1) << (iSlot % 64);
		}
		// What may make an element stream in again for the client.
		if (((ucOld & ~ucState) & CLIENTSTATE_CREATED) || ((ucState & ~ucOld) & CLIENTSTATE_STREAM_OVERRIDE))
			m_rgRowEdits[iClient]++;
		if ((ucOld ^ ucState) & CLIENTSTATE_STREAM_OVERRIDE)
			m_rgOverrideCount[iClient] =
			    static_cast<uint16_t>(m_rgOverrideCount[iClient] + ((ucState & CLIENTSTATE_STREAM_OVERRIDE) ? 1 : -1));
	}
	void ResetClientStates(size_t iSlot);
	void SetSyncPending(size_t iSlot);
	// Whether the element looks for a syncer and has none, kept per slot for the syncer search.
	void UpdateSyncerSearch(CNetObject* pObject);
	// Takes the element out of the table (its state, id and links already dropped).
	void Unregister(CNetObject* pObject);
	bool FreshSnapshots() const
	{
		return m_iFrameDepth == 0 || m_iTriggerDepth > 0;
	}

	struct tFree
	{
		void operator()(void* pBlock) const
		{
			std::free(pBlock);
		}
	};
	// Zeroed blocks from calloc: pages past the highest slot in use are never touched.
	template <typename T> using ZeroedArray = std::unique_ptr<T[], tFree>;
	template <typename T> static ZeroedArray<T> AllocateZeroed(size_t iCount)
	{
		return ZeroedArray<T>(static_cast<T*>(std::calloc(iCount, sizeof(T))));
	}

	EventHandlers::CEventHandlers* m_pEventHandlers;
	const CClock& m_Clock;
	bool m_bServer;
	CNetSystem* m_pNetSystem;
	CNetMachines* m_pNetMachines;

	// The table: slot -> element (one reference each), its snapshot and index, and the free-slot
	// hint.
	ZeroedArray<CNetObject*> m_rgObjects;
	CStreamingSnapshot m_Snapshot;
	CStreamingIndex m_Index;
	// Scratch of FindCandidates.
	std::vector<uint16_t> m_Gathered;
	ZeroedArray<uint8_t> m_rgNeedsSyncer;
	// Clients that have the element created.
	ZeroedArray<uint16_t> m_rgCreatedCount;
	size_t m_iCount = 0;
	size_t m_iSlotLimit = 0;
	size_t m_iFreeHint = 0;
	// Per client slot: one byte per table slot, stored XOR the default so that a fresh (zeroed)
	// row means "default" and costs no memory until written.
	ZeroedArray<uint8_t> m_rgClientRows[MAX_NET_MACHINES];
	// Per client slot: the created bits of its row, 64 slots a word, so that the stream-out and sync
	// passes skip at once what the client does not have.
	ZeroedArray<uint64_t> m_rgCreatedBits[MAX_NET_MACHINES];

	std::unordered_map<int32_t, CNetObject*> m_IdMap;
	struct tNameHash
	{
		using is_transparent = void;
		size_t operator()(std::string_view strName) const
		{
			return std::hash<std::string_view>()(strName);
		}
	};
	std::unordered_map<std::string, CNetObject*, tNameHash, std::equal_to<>> m_NameMap;
	int32_t m_iIdCounter = 0;
	// Registered elements waiting for a parent id: while none does, registration skips the search.
	size_t m_iPendingParents = 0;

	EventHandlers::CEventType* m_pStreamInEvent = nullptr;
	EventHandlers::CEventType* m_pStreamOutEvent = nullptr;
	EventHandlers::CEventType* m_pDestroyEvent = nullptr;

	uint32_t m_uiGeneration = 1;
	// Snapshot slots invalidated one by one.
	uint32_t m_uiEdits = 0;
	// Per client: state changes that may add stream-in candidates.
	uint32_t m_rgRowEdits[MAX_NET_MACHINES] = {};
	// Per client: slots with the stream-override bit, which the index does not know of.
	uint16_t m_rgOverrideCount[MAX_NET_MACHINES] = {};
	std::unique_ptr<tCandidateCache[]> m_rgCandidateCaches;
	int m_iFrameDepth = 0;
	// Script handlers running: anything may change while they do, so passes they start take fresh
	// snapshots.
	int m_iTriggerDepth = 0;
	// Scratch for one record at a time; a nested pass (from a handler) makes its own.
	CUnlimitedStream m_Scratch;
	bool m_bScratchBusy = false;
};

} // namespace Talvex3D
