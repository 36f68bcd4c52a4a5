/*
 * Keeps the table of registered elements and the per-client state that goes with each slot.
 * Registration takes a slot and one reference for the table, and for IsLocal elements with a
 * transport and client table also a fresh id. Destruction fires the cancellable "OnElementDestroy"
 * event and sends packet 13 where due, then returns the slot through Unregister and FreeSlot.
 * Client rows are allocated on first write and stored XOR the default. StoreState and
 * ResetClientStates keep each row's created bits and the per-slot created count in step. Data maps
 * go out as a u16 count, then key, type byte and value for each entry.
 */
#include <Multiplayer/NetObjectMgr.h>

#include <Multiplayer/ArgumentNetObject.h>
#include <Multiplayer/NetMachine.h>

#include <Network/NetSystem.h>

#include <Scripting/EventHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Memory.h>

#include <cstring>

namespace Talvex3D
{

// The calloc'd arrays start as free slots with default state. Client rows and their created bits
// stay null until GetClientRow first writes to them.
CNetObjectMgr::CNetObjectMgr(EventHandlers::CEventHandlers* pEventHandlers, bool bServer, CNetSystem* pNetSystem,
                             CNetMachines* pNetMachines, const CClock& Clock)
    : m_pEventHandlers(pEventHandlers), m_Clock(Clock), m_bServer(bServer), m_pNetSystem(pNetSystem),
      m_pNetMachines(pNetMachines), m_rgObjects(AllocateZeroed<CNetObject*>(MAX_OBJECTS)), m_Snapshot(MAX_OBJECTS),
      m_Index(MAX_OBJECTS), m_rgNeedsSyncer(AllocateZeroed<uint8_t>(MAX_OBJECTS)),
      m_rgCreatedCount(AllocateZeroed<uint16_t>(MAX_OBJECTS)),
      m_rgCandidateCaches(new tCandidateCache[MAX_NET_MACHINES])
{
	CArgumentNetObject::RegisterFactory();
	// With no event handlers, all three event types stay null and every trigger below is skipped.
	CreateEventTypes();
}

CNetObjectMgr::~CNetObjectMgr()
{
	// Removing the handlers first means the destroy pass below finds no script handler to run or
	// to prevent it.
	for (EventHandlers::CEventType* pType : {m_pStreamInEvent, m_pStreamOutEvent, m_pDestroyEvent})
		if (pType != nullptr)
			pType->RemoveHandlers();
	// DestroyObject can still refuse an element, for example when CanBeDeleted returns false. The
	// second loop detaches whatever is left.
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
		if (m_rgObjects[iSlot] != nullptr)
			DestroyObject(m_rgObjects[iSlot], true, false);
	// Elements that refused destruction still leave the table.
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		CNetObject* pObject = m_rgObjects[iSlot];
		if (pObject == nullptr)
			continue;
		pObject->Detach();
		// Links are cut on both sides, so that no child keeps pointing at a parent that is
		// leaving.
		for (CNetObject*& pChild : pObject->m_rgChildren)
		{
			if (pChild != nullptr)
				pChild->m_pParent = nullptr;
			pChild = nullptr;
		}
		pObject->m_iChildCount = 0;
		pObject->SetId(INVALID_NETWORK_ID);
		Unregister(pObject);
	}
	m_IdMap.clear();
	m_NameMap.clear();
}

// A derived manager supplies the game's elements. Here every type yields null.
CNetObject* CNetObjectMgr::Create(int)
{
	return nullptr;
}

void CNetObjectMgr::CreateEventTypes()
{
	if (m_pEventHandlers == nullptr)
		return;
	// If creation returns null, an existing type of that name is looked up and configured instead.
	// Source index 0 matches the element being the first argument.
	auto Make = [this](const char* szName, const char* szDescription, int iArguments) {
		EventHandlers::CEventType* pType = m_pEventHandlers->CreateEventType(szName, szDescription, iArguments, true);
		if (pType == nullptr)
			pType = m_pEventHandlers->GetEventType(szName);
		if (pType != nullptr)
		{
			pType->SetCanPreventDefault(true);
			pType->SetSourceIndex(0);
		}
		return pType;
	};
	m_pStreamInEvent = Make("OnElementStreamIn", "Called when an element is about to stream in", 2);
	m_pStreamOutEvent = Make("OnElementStreamOut", "Called when an element is about to stream out", 2);
	m_pDestroyEvent = Make("OnElementDestroy", "Called when an element is about to be destroyed", 1);
}

bool CNetObjectMgr::TriggerCancellable(EventHandlers::CEventType* pType, CNetObject* pObject, CNetMachine* pMachine)
{
	// Without handlers, nothing is built or run and the default is never prevented.
	if (pType == nullptr || pType->GetHandlerCount() == 0)
		return false;
	Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
	pArguments->AddObject(pObject);
	if (pMachine != nullptr)
		pArguments->AddObject(pMachine);
	bool bPrevented = false;
	// While the depth is above zero, FreshSnapshots is true, so any pass a handler starts reads a
	// fresh snapshot.
	m_iTriggerDepth++;
	bool bRan = pType->Trigger(*pArguments, bPrevented);
	m_iTriggerDepth--;
	// A handler may have moved, re-parented or re-flagged anything.
	if (bRan)
		NewGeneration();
	return bPrevented;
}

// Walks from the counter, wrapping from INT32_MAX to 0, and skips ids still in the map. Example:
// counter 5 with ids 5 and 6 taken returns 7 and leaves the counter at 8.
int32_t CNetObjectMgr::AllocateId()
{
	int32_t iCandidate = m_iIdCounter;
	for (;;)
	{
		m_iIdCounter = iCandidate == INT32_MAX ? 0 : iCandidate + 1;
		if (m_IdMap.find(iCandidate) == m_IdMap.end())
			return iCandidate;
		iCandidate = m_iIdCounter;
	}
}

// Every slot below m_iFreeHint is occupied. Callers check m_iCount < MAX_OBJECTS first, so the
// scan meets a free slot. Example: slots 0 and 1 used and hint 2 returns 2, sets the hint to 3 and
// raises the limit to at least 3.
size_t CNetObjectMgr::TakeSlot()
{
	size_t iSlot = m_iFreeHint;
	while (m_rgObjects[iSlot] != nullptr)
		iSlot++;
	m_iFreeHint = iSlot + 1;
	if (iSlot >= m_iSlotLimit)
		m_iSlotLimit = iSlot + 1;
	return iSlot;
}

// Clears everything kept for the slot, then lowers the hint and trims the limit past trailing free
// slots. Example: limit 10, slots 7 to 9 now free and slot 6 used gives limit 7.
void CNetObjectMgr::FreeSlot(size_t iSlot)
{
	m_rgObjects[iSlot] = nullptr;
	m_Snapshot.Clear(iSlot);
	m_rgNeedsSyncer[iSlot] = 0;
	ResetClientStates(iSlot);
	if (iSlot < m_iFreeHint)
		m_iFreeHint = iSlot;
	while (m_iSlotLimit > 0 && m_rgObjects[m_iSlotLimit - 1] == nullptr)
		m_iSlotLimit--;
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* pObject)
{
	if (pObject == nullptr)
		return false;
	// Registering twice takes no second slot or reference.
	if (pObject->HasFlag(NETOBJECT_REGISTERED))
		return true;
	if (m_iCount == MAX_OBJECTS)
		return false;

	size_t iSlot = TakeSlot();
	m_rgObjects[iSlot] = pObject;
	m_iCount++;
	pObject->m_iSlot = iSlot;
	// State set before registration moves into the client rows.
	if (pObject->m_pOwnClientStates != nullptr)
	{
		for (size_t i = 0; i < MAX_NET_MACHINES; i++)
			if (pObject->m_pOwnClientStates[i] != CLIENTSTATE_DEFAULT)
				SetClientState(iSlot, i, pObject->m_pOwnClientStates[i]);
		pObject->m_pOwnClientStates.reset();
	}
	pObject->SetFlag(NETOBJECT_REGISTERED, true);

	if (pObject->IsLocal() && m_pNetSystem != nullptr && m_pNetMachines != nullptr)
		pObject->SetId(AllocateId());
	// The table's reference, which Unregister releases.
	pObject->AddRef();

	pObject->CreateNetSyncData();
	pObject->CreateNetBlender();
	pObject->OnCreated();

	// Counted so that ResolvePendingParents can skip its table scan while no element is waiting.
	if (pObject->m_iPendingParentId != INVALID_NETWORK_ID)
		m_iPendingParents++;
	MarkStale(iSlot);
	UpdateSyncerSearch(pObject);
	// IsLocal elements return here. Others adopt their own pending parent, and any waiting
	// children take them as parent.
	if (pObject->IsLocal())
		return true;
	ResolvePendingParents(pObject);
	return true;
}

void CNetObjectMgr::ResolvePendingParents(CNetObject* pObject)
{
	if (pObject->m_iPendingParentId != INVALID_NETWORK_ID)
	{
		CNetObject* pParent = FromId(pObject->m_iPendingParentId);
		if (pParent != nullptr)
			pObject->SetParent(pParent);
	}
	if (m_iPendingParents == 0)
		return;
	// A full scan, since children waiting for this element's id can sit in any slot.
	for (size_t iSlot = 0; iSlot < m_iSlotLimit; iSlot++)
	{
		CNetObject* pChild = m_rgObjects[iSlot];
		if (pChild != nullptr && pChild != pObject && pChild->m_iPendingParentId == pObject->m_iId &&
		    !pChild->IsLocal())
			pChild->SetParent(pObject);
	}
}

bool CNetObjectMgr::DestroyObject(CNetObject* pObject, bool bSend, bool bForce)
{
	// The DELETING flag blocks re-entry, for example from a destroy handler destroying the same
	// element.
	if (pObject == nullptr || pObject->HasFlag(NETOBJECT_DELETING) || !pObject->CanBeDeleted())
		return false;
	// Keeps the element alive through the handlers and the Release in Unregister.
	Strong<CNetObject> pHold(pObject);
	pObject->SetFlag(NETOBJECT_DELETING, true);

	bool bPrevented = false;
	if (m_pDestroyEvent != nullptr && m_pDestroyEvent->GetHandlerCount() != 0)
		bPrevented = TriggerCancellable(m_pDestroyEvent, pObject, nullptr);

	// Only IsLocal elements honour a prevented event, and bForce overrides that. For the others
	// the delete packet goes out regardless.
	if (pObject->IsLocal())
	{
		if (!bForce && bPrevented)
		{
			pObject->SetFlag(NETOBJECT_DELETING, false);
			return false;
		}
	}
	else
	{
		// A count of 1 followed by the id. The server broadcasts whatever bSend says; a client
		// sends to the host only with bSend.
		Packet packet(PACKET_DELETE_ELEMENTS);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt16(1);
		Writer.WriteUInt32(static_cast<uint32_t>(pObject->m_iId));
		if (m_pNetSystem != nullptr && m_bServer)
			m_pNetSystem->SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
		else if (m_pNetSystem != nullptr && bSend)
			m_pNetSystem->SendHostPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
	}

	// An element never registered has no slot to free.
	if (!pObject->HasFlag(NETOBJECT_REGISTERED))
	{
		// Done with it: an element registered again later can be destroyed again.
		pObject->SetFlag(NETOBJECT_DELETING, false);
		return true;
	}

	// Clients whose player is this element lose that link.
	if (m_pNetMachines != nullptr)
	{
		for (size_t i = 0; i < MAX_NET_MACHINES; i++)
		{
			CNetMachine* pMachine = m_pNetMachines->GetMachine(i);
			if (pMachine != nullptr && pMachine->GetPlayer() == pObject)
				pMachine->SetPlayer(nullptr);
		}
	}
	if (m_pEventHandlers != nullptr)
		m_pEventHandlers->RemoveHandlersWithSource(pObject);

	pObject->m_Data.Clear();
	pObject->m_iDataSize = 2;
	pObject->Remove();
	pObject->SetId(INVALID_NETWORK_ID);
	// Runs last: the flags, slot and table reference are dropped only after every link above is
	// cut.
	Unregister(pObject);
	return true;
}

// The pending-parent count is lowered before the slot goes, while m_iPendingParentId still tells
// whether this element was counted.
void CNetObjectMgr::Unregister(CNetObject* pObject)
{
	size_t iSlot = pObject->m_iSlot;
	if (pObject->m_iPendingParentId != INVALID_NETWORK_ID && m_iPendingParents > 0)
		m_iPendingParents--;
	FreeSlot(iSlot);
	m_iCount--;
	pObject->m_pOwnClientStates.reset();
	pObject->m_iSlot = SIZE_MAX;
	pObject->m_usFlags = static_cast<uint16_t>(pObject->m_usFlags & ~(NETOBJECT_REGISTERED | NETOBJECT_DELETING));
	pObject->Release();
}

// Only transient elements qualify. A registered one is checked through the per-slot created count,
// an unregistered one through its own client states.
bool CNetObjectMgr::PossiblyDeleteObject(CNetObject* pObject)
{
	if (pObject == nullptr || !pObject->HasFlag(NETOBJECT_TRANSIENT))
		return false;
	if (pObject->HasFlag(NETOBJECT_REGISTERED))
	{
		if (IsCreatedForAnyone(pObject->m_iSlot))
			return false;
	}
	else
	{
		for (size_t i = 0; i < MAX_NET_MACHINES; i++)
			if (pObject->GetClientState(i) & CLIENTSTATE_CREATED)
				return false;
	}
	return DestroyObject(pObject, true, false);
}

CNetObject* CNetObjectMgr::FromId(int32_t iId, uint32_t uiTypeMask) const
{
	// AllocateId hands out only ids from 0 upward, so a negative id never matches.
	if (iId < 0)
		return nullptr;
	auto it = m_IdMap.find(iId);
	if (it == m_IdMap.end())
		return nullptr;
	return it->second->IsType(uiTypeMask) ? it->second : nullptr;
}

bool CNetObjectMgr::DoesIdExist(int32_t iId) const
{
	return m_IdMap.find(iId) != m_IdMap.end();
}

CNetObject* CNetObjectMgr::FromName(const char* szName) const
{
	if (szName == nullptr || szName[0] == '\0')
		return nullptr;
	// The transparent hash and equal_to<> let a string_view probe the map without building a
	// std::string.
	auto it = m_NameMap.find(std::string_view(szName));
	return it != m_NameMap.end() ? it->second : nullptr;
}

// True once sending was attempted, even if no client had the element created.
bool CNetObjectMgr::SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject)
{
	if (!m_bServer || m_pNetMachines == nullptr || pObject == nullptr || pObject->IsLocal())
		return false;
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		CNetMachine* pMachine = m_pNetMachines->GetMachine(i);
		if (pMachine != nullptr && pMachine->IsJoined() && !pMachine->IsConsole() &&
		    (pObject->GetClientState(i) & CLIENTSTATE_CREATED))
			pMachine->SendPacket(pPacket, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_OBJECT);
	}
	return true;
}

bool CNetObjectMgr::SendEveryonePacket(Packet* pPacket)
{
	if (!m_bServer || m_pNetSystem == nullptr)
		return false;
	return m_pNetSystem->SendEveryonePacket(pPacket, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CLIENTS);
}

bool CNetObjectMgr::SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded, uint8_t ucChannel)
{
	if (!m_bServer)
		return false;
	if (m_pNetMachines == nullptr)
	{
		// Reports through the engine's assert, then falls back to sending nothing.
		_GShowAssert("m_pNetMachines != nullptr", __FILE__, __func__, __LINE__);
		return false;
	}
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		CNetMachine* pMachine = m_pNetMachines->GetMachine(i);
		if (pMachine != nullptr && pMachine != pExcluded && pMachine->IsJoined())
			pMachine->SendPacket(pPacket, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, ucChannel);
	}
	return true;
}

bool CNetObjectMgr::WriteData(const CArgumentMap& Data, Stream* pStream)
{
	// The count is 16 bits: a larger map is refused, not cut short.
	if (Data.GetCount() > MAX_DATA_ENTRIES)
		return false;
	CBinaryWriter Writer(pStream);
	if (!Writer.WriteUInt16(static_cast<uint16_t>(Data.GetCount())))
		return false;
	// The first failure stops the loop, and bytes written up to then stay in the stream.
	for (const auto& [strKey, pValue] : Data)
	{
		if (!Writer.WriteString(strKey.data(), strKey.size()) || !Writer.WriteUInt8(pValue->GetType()) ||
		    !pValue->Write(pStream))
			return false;
	}
	return true;
}

// Entries read before a failure stay in the map. Element-typed values are built with this manager
// as context, so their ids resolve here.
bool CNetObjectMgr::ReadData(CArgumentMap& Data, Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint16_t usCount;
	if (!Reader.ReadUInt16(&usCount))
		return false;
	for (uint16_t i = 0; i < usCount; i++)
	{
		size_t iKeyLength;
		char* szKey = Reader.ReadString(&iKeyLength);
		if (szKey == nullptr)
			return false;
		uint8_t ucType;
		CArgument* pValue = nullptr;
		if (Reader.ReadUInt8(&ucType))
			pValue = ucType == ARGUMENT_NETOBJECT ? new CArgumentNetObject(this, static_cast<CNetObject*>(nullptr))
			                                      : CArgument::Create(ucType);
		if (pValue == nullptr)
		{
			_GFree(szKey);
			return false;
		}
		pValue->SetContext(this);
		if (!pValue->Read(pStream))
		{
			pValue->Release();
			_GFree(szKey);
			return false;
		}
		Data.Set(szKey, iKeyLength, pValue);
		_GFree(szKey);
	}
	return true;
}

bool CNetObjectMgr::SetData(CArgumentMap& Data, const char* szKey, const CArgument* pValue)
{
	if (szKey == nullptr)
		return false;
	// A type of ARGUMENT_NIL counts as removal, the same as a null value.
	if (pValue == nullptr || pValue->GetType() == ARGUMENT_NIL)
	{
		Data.Remove(szKey);
		return true;
	}
	CArgument* pClone = pValue->Clone();
	if (pClone == nullptr)
		return false;
	Data.Set(szKey, pClone);
	return true;
}

bool CNetObjectMgr::GetDataEntrySize(const char* szKey, size_t iKeyLength, const CArgument* pValue, size_t& iSize)
{
	(void)szKey;
	size_t iValueSize = 0;
	if (pValue == nullptr || !pValue->GetSize(iValueSize))
		return false;
	// Mirrors one WriteData entry: the key string, one type byte, then the value.
	iSize = CBinaryWriter::GetStringSize(iKeyLength) + 1 + iValueSize;
	return true;
}

// The row and its created bits are allocated together, so StoreState can update both. The bits
// take MAX_OBJECTS / 64 = 256 words.
uint8_t* CNetObjectMgr::GetClientRow(size_t iClient)
{
	ZeroedArray<uint8_t>& pRow = m_rgClientRows[iClient];
	if (pRow == nullptr)
	{
		pRow = AllocateZeroed<uint8_t>(MAX_OBJECTS);
		m_rgCreatedBits[iClient] = AllocateZeroed<uint64_t>(MAX_OBJECTS / 64);
	}
	return pRow.get();
}

// The override count and created bits are lowered before the byte is zeroed. A zero byte reads
// back as the default.
void CNetObjectMgr::ResetClientStates(size_t iSlot)
{
	for (size_t iClient = 0; iClient < MAX_NET_MACHINES; iClient++)
	{
		uint8_t* pRow = m_rgClientRows[iClient].get();
		if (pRow == nullptr)
			continue;
		if (pRow[iSlot] & CLIENTSTATE_STREAM_OVERRIDE)
			m_rgOverrideCount[iClient]--;
		if (pRow[iSlot] & CLIENTSTATE_CREATED)
			m_rgCreatedBits[iClient][iSlot / 64] &= ~(uint64_t(1) << (iSlot % 64));
		pRow[iSlot] = 0;
	}
	m_rgCreatedCount[iSlot] = 0;
}

void CNetObjectMgr::SetSyncPending(size_t iSlot)
{
	// Rows hold state XOR existsFor: the created and pending bits read as they are.
	for (ZeroedArray<uint8_t>& pRow : m_rgClientRows)
		if (pRow != nullptr && (pRow[iSlot] & CLIENTSTATE_CREATED))
			pRow[iSlot] |= CLIENTSTATE_SYNC_PENDING;
}

void CNetObjectMgr::UpdateSyncerSearch(CNetObject* pObject)
{
	size_t iSlot = pObject->m_iSlot;
	// An unregistered element has m_iSlot equal to SIZE_MAX, so it is ignored.
	if (iSlot >= MAX_OBJECTS)
		return;
	m_rgNeedsSyncer[iSlot] = pObject->HasFlag(NETOBJECT_FIND_SYNCER) && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER) &&
	                         pObject->m_pSyncer.Get() == nullptr;
}

size_t CNetObjectMgr::GetTableMemory() const
{
	// The fixed part counts whole arrays. Each allocated row adds MAX_OBJECTS state bytes plus
	// MAX_OBJECTS / 8 bytes of created bits, 16384 + 2048 = 18432 bytes in all.
	size_t iBytes =
	    MAX_OBJECTS * (sizeof(CNetObject*) + CStreamingSnapshot::BYTES_PER_SLOT + sizeof(uint8_t) + sizeof(uint16_t));
	for (const ZeroedArray<uint8_t>& pRow : m_rgClientRows)
		if (pRow != nullptr)
			iBytes += MAX_OBJECTS + MAX_OBJECTS / 8;
	return iBytes + m_Index.GetMemory();
}

} // namespace Talvex3D
