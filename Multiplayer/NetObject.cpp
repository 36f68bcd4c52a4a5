/*
 * Implements the replicated element: its entries in the manager's id and name maps, its syncer,
 * parent and child links, dimension, flags, per-client state bytes and replicated data. Each
 * setter first updates local state, then usually calls TouchStreamState so the manager marks the
 * element stale for its next streaming pass. For an element with a network id, the setter then
 * builds a change packet (u16 count 1, u32 id, new value) and hands it to the manager through
 * SendObjectRelated. Client state bytes live in the manager's rows while NETOBJECT_REGISTERED is
 * set, and before that in an array the element allocates only on the first non-default write. A
 * local element (no id) changes quietly and sends nothing.
 */
#include <Multiplayer/NetObject.h>

#include <Multiplayer/ArgumentNetObject.h>
#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/Packet.h>

#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Memory.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Talvex3D
{

namespace
{

// Written for an absent syncer or parent; read back and cast to int32_t it becomes -1, which is
// INVALID_NETWORK_ID and also no client slot.
constexpr uint32_t NONE_ID = 0xFFFFFFFF;

// The start every change packet about one element shares: u16 count 1, u32 id.
void WriteChangeHeader(CBinaryWriter& Writer, int32_t iId)
{
	Writer.WriteUInt16(1);
	Writer.WriteUInt32(static_cast<uint32_t>(iId));
}

} // namespace

// Starts unregistered with the default flags, a stream-in distance of 0 and an infinite stream-out
// distance, so no finite distance exceeds it.
CNetObject::CNetObject(CNetObjectMgr* pManager)
    : m_pManager(pManager), m_usFlags(NETOBJECT_DEFAULT_FLAGS),
      m_fStreamOutDistance(std::numeric_limits<float>::infinity())
{
}

// The manager should already have cleared the id, detached the element and emptied its children;
// each assert reports a missed step and then does it, so neither the id map nor any neighbour
// keeps a pointer to this element.
CNetObject::~CNetObject()
{
	if (m_iId != INVALID_NETWORK_ID)
	{
		_GShowAssert("GetId() == INVALID_NETWORK_ID", __FILE__, __func__, __LINE__);
		SetId(INVALID_NETWORK_ID);
	}
	if (m_pParent != nullptr)
	{
		_GShowAssert("m_pParent == nullptr", __FILE__, __func__, __LINE__);
		Detach();
	}
	if (m_iChildCount != 0)
	{
		_GShowAssert("m_Children.GetCount() == 0", __FILE__, __func__, __LINE__);
		// Children are unlinked, not destroyed: each goes on with a null parent.
		for (CNetObject*& pChild : m_rgChildren)
		{
			if (pChild != nullptr)
				pChild->m_pParent = nullptr;
			pChild = nullptr;
		}
		m_iChildCount = 0;
	}
	// An element dropped without being destroyed must not stay reachable by its name.
	if (m_pManager != nullptr && !m_strName.empty())
	{
		// Erased only while the entry still points here; a later element that took the same name
		// keeps its entry.
		auto it = m_pManager->m_NameMap.find(std::string_view(m_strName));
		if (it != m_pManager->m_NameMap.end() && it->second == this)
			m_pManager->m_NameMap.erase(it);
	}
}

CArgument* CNetObject::CreateArgument()
{
	return new CArgumentNetObject(m_pManager, this);
}

bool CNetObject::SetId(int32_t iId)
{
	// On a change of id the old entry goes first, so the old id no longer finds this element.
	if (m_pManager != nullptr && m_iId != INVALID_NETWORK_ID)
	{
		// Only our own entry: a later element given the same id keeps its.
		auto it = m_pManager->m_IdMap.find(m_iId);
		if (it != m_pManager->m_IdMap.end() && it->second == this)
			m_pManager->m_IdMap.erase(it);
	}
	m_iId = iId;
	// INVALID_NETWORK_ID puts no entry in the map and makes the element local (IsLocal).
	if (m_pManager != nullptr && iId != INVALID_NETWORK_ID)
		m_pManager->m_IdMap[iId] = this;
	// Only an element with an id is created for anybody.
	if (HasFlag(NETOBJECT_REGISTERED))
		TouchStreamState();
	return true;
}

// True on the server, for a local element, without a manager, or on a client that has no slot yet
// (local index -1); a client with a slot owns no networked element.
bool CNetObject::IsOwner() const
{
	if (m_pManager == nullptr || m_pManager->IsServer() || m_iId == INVALID_NETWORK_ID)
		return true;
	CNetMachines* pMachines = m_pManager->GetNetMachines();
	return pMachines == nullptr || pMachines->GetLocalIndex() == -1;
}

// Unlike IsOwner, being the server is not enough by itself. Example: local index 3 and syncer in
// slot 3 gives true; with no syncer, GetSyncerId gives -1, which is not 3, so false.
bool CNetObject::IsSyncer() const
{
	if (m_pManager == nullptr || m_iId == INVALID_NETWORK_ID)
		return true;
	CNetMachines* pMachines = m_pManager->GetNetMachines();
	if (pMachines == nullptr || pMachines->GetLocalIndex() == -1)
		return true;
	return GetSyncerId() == pMachines->GetLocalIndex();
}

void CNetObject::SetType(uint32_t uiType)
{
	m_uiType = uiType;
	TouchStreamState();
}

bool CNetObject::WriteIdentifier(Stream* pStream) const
{
	CBinaryWriter Writer(pStream);
	return Writer.WriteUInt32(m_uiType) && Writer.WriteUInt32(static_cast<uint32_t>(m_iId));
}

CNetMachine* CNetObject::GetSyncer() const
{
	return m_pSyncer.Get();
}

int32_t CNetObject::GetSyncerId() const
{
	// A client that has left has index -1 (RemoveMachine sets it), so a syncer that left also
	// reads as -1.
	CNetMachine* pSyncer = m_pSyncer.Get();
	return pSyncer != nullptr ? pSyncer->GetIndex() : -1;
}

// Automatic choice: a syncer that a script forced is kept.
void CNetObject::SetSyncer(CNetMachine* pMachine)
{
	if (!HasFlag(NETOBJECT_FORCED_SYNCER))
		SetSyncer(pMachine, false);
}

void CNetObject::SetSyncerId(int32_t iIndex)
{
	if (HasFlag(NETOBJECT_FORCED_SYNCER))
		return;
	CNetMachine* pMachine = nullptr;
	CNetMachines* pMachines = m_pManager != nullptr ? m_pManager->GetNetMachines() : nullptr;
	// An index out of range, including -1 from the wire's 0xFFFFFFFF, or an empty slot clears the
	// syncer.
	if (pMachines != nullptr && iIndex >= 0 && static_cast<size_t>(iIndex) < MAX_NET_MACHINES)
		pMachine = pMachines->GetMachine(static_cast<size_t>(iIndex));
	SetSyncer(pMachine, false);
}

void CNetObject::SetSyncer(CNetMachine* pMachine, bool bForced)
{
	// Only a real change runs this block. The forced flag below is updated even when the syncer
	// stays, so the current syncer can be pinned or unpinned.
	if (pMachine != m_pSyncer.Get())
	{
		// For a transient element the keep-for-syncer flag belonged to the old syncer, so it is
		// dropped before the switch.
		if (m_pSyncer.Get() != nullptr && HasFlag(NETOBJECT_TRANSIENT))
			SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
		m_pSyncer = pMachine;
		// Only a registered element is re-evaluated in the manager's syncer search.
		if (m_pManager != nullptr && HasFlag(NETOBJECT_REGISTERED))
			m_pManager->UpdateSyncerSearch(this);
		// Who syncs an element changes its streaming only when it is kept for its syncer.
		if (HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
			TouchStreamState();
		CNetMachines* pMachines = m_pManager != nullptr ? m_pManager->GetNetMachines() : nullptr;
		// Logged only on a client whose own slot became the syncer.
		if (m_iId != INVALID_NETWORK_ID && pMachine != nullptr && pMachines != nullptr &&
		    pMachines->GetLocalIndex() != -1 && pMachine->GetIndex() == pMachines->GetLocalIndex())
			Context::Log("Became syncer of %i", m_iId);
		if (!IsLocal())
		{
			Packet packet(PACKET_SYNCER_CHANGED);
			CBinaryWriter Writer(&packet);
			WriteChangeHeader(Writer, m_iId);
			Writer.WriteUInt32(pMachine != nullptr ? static_cast<uint32_t>(pMachine->GetIndex()) : NONE_ID);
			SendObjectRelated(packet);
		}
	}
	// SetFlag returns early when the bit already matches, so repeating the same call marks nothing
	// stale.
	if (pMachine != nullptr)
		SetFlag(NETOBJECT_FORCED_SYNCER, bForced);
	else
	{
		// With no syncer there is nothing to force, and a transient element stops being kept for a
		// syncer.
		SetFlag(NETOBJECT_FORCED_SYNCER, false);
		if (HasFlag(NETOBJECT_TRANSIENT))
			SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
	}
}

void CNetObject::SetPendingParentId(int32_t iId)
{
	if (m_pManager != nullptr && HasFlag(NETOBJECT_REGISTERED))
	{
		// The manager counts registered elements with an unresolved parent, and only a change
		// between none and some moves the count. Example: -1 to 7 adds one, 7 to 9 adds nothing, 9
		// to -1 subtracts one.
		if (m_iPendingParentId == INVALID_NETWORK_ID && iId != INVALID_NETWORK_ID)
			m_pManager->m_iPendingParents++;
		else if (m_iPendingParentId != INVALID_NETWORK_ID && iId == INVALID_NETWORK_ID)
			m_pManager->m_iPendingParents--;
	}
	m_iPendingParentId = iId;
}

// Takes the first free slot of the parent's eight; when all are taken it returns false and changes
// neither side. The caller must pass a non-null parent and detach this element first.
bool CNetObject::AttachTo(CNetObject* pParent)
{
	for (CNetObject*& pSlot : pParent->m_rgChildren)
	{
		if (pSlot == nullptr)
		{
			pSlot = this;
			pParent->m_iChildCount++;
			m_pParent = pParent;
			return true;
		}
	}
	return false;
}

// Clears the parent's slot that points here and the back link; this element's own children stay
// attached to it.
void CNetObject::Detach()
{
	if (m_pParent == nullptr)
		return;
	for (CNetObject*& pSlot : m_pParent->m_rgChildren)
	{
		if (pSlot == this)
		{
			pSlot = nullptr;
			m_pParent->m_iChildCount--;
			break;
		}
	}
	m_pParent = nullptr;
}

bool CNetObject::SetParent(CNetObject* pParent)
{
	if (pParent == m_pParent)
		return false;
	// An element cannot be its own ancestor: such a loop would hang every walk up the tree.
	for (CNetObject* pAncestor = pParent; pAncestor != nullptr; pAncestor = pAncestor->m_pParent)
		if (pAncestor == this)
			return false;

	// Kept because leaving one parent for a full one is still a change the clients must hear of.
	bool bHadParent = m_pParent != nullptr;
	Detach();
	// Marked stale before the move, since the effective dimension follows the parent.
	TouchStreamState();
	bool bAttached = pParent != nullptr && AttachTo(pParent);
	// Only a failed attach of an element that had no parent is a no-op. Example: a detached
	// element and a full parent give false and no packet; an attached element and a full new
	// parent leave it detached, send 0xFFFFFFFF and return false.
	if (pParent != nullptr && !bAttached && !bHadParent)
		return false;

	if (!IsLocal())
	{
		Packet packet(PACKET_PARENT_CHANGED);
		CBinaryWriter Writer(&packet);
		WriteChangeHeader(Writer, m_iId);
		Writer.WriteUInt32(bAttached ? static_cast<uint32_t>(pParent->m_iId) : NONE_ID);
		SendObjectRelated(packet);
	}
	// A parent without a free child slot leaves the element detached; the clients were told so.
	return pParent == nullptr || bAttached;
}

void CNetObject::Remove()
{
	// Detaching first also sends the parent change.
	SetParent(nullptr);
	// The child pointers are copied into strong references before the walk, so the loop does not
	// read m_rgChildren while a child's destruction may change it, and each child stays referenced
	// until its turn is done.
	Strong<CNetObject> Children[MAX_NETOBJECT_CHILDREN];
	for (size_t i = 0; i < MAX_NETOBJECT_CHILDREN; i++)
		Children[i] = m_rgChildren[i];
	for (Strong<CNetObject>& pChild : Children)
	{
		if (pChild == nullptr)
			continue;
		if (m_pManager != nullptr)
			m_pManager->DestroyObject(pChild, false, true);
		// A child still attached after destruction is detached here, so none keeps a pointer to
		// this element.
		if (pChild->m_pParent != nullptr)
			pChild->SetParent(nullptr);
	}
	// Erased whichever element the entry points at.
	if (m_pManager != nullptr && !m_strName.empty())
	{
		auto it = m_pManager->m_NameMap.find(std::string_view(m_strName));
		if (it != m_pManager->m_NameMap.end())
			m_pManager->m_NameMap.erase(it);
	}
}

void CNetObject::SetDimension(int32_t iDimension)
{
	if (iDimension == m_iDimension)
		return;
	m_iDimension = iDimension;
	TouchStreamState();
	// Children use this element's dimension as their effective one, so each is marked stale as
	// well.
	if (m_pManager != nullptr)
		for (CNetObject* pChild : m_rgChildren)
			if (pChild != nullptr)
				m_pManager->MarkStale(pChild);
	if (!IsLocal())
	{
		Packet packet(PACKET_DIMENSION_CHANGED);
		CBinaryWriter Writer(&packet);
		WriteChangeHeader(Writer, m_iId);
		Writer.WriteUInt32(static_cast<uint32_t>(iDimension));
		SendObjectRelated(packet);
	}
}

void CNetObject::SetName(const char* szName)
{
	if (m_pManager != nullptr && !m_strName.empty())
	{
		// Whichever element the entry points at: the name is no longer unique to anyone.
		auto it = m_pManager->m_NameMap.find(std::string_view(m_strName));
		if (it != m_pManager->m_NameMap.end())
			m_pManager->m_NameMap.erase(it);
	}
	// Null becomes the empty name, which is never put in the map.
	m_strName = szName != nullptr ? szName : "";
	// insert_or_assign: a name another element already held now finds this one.
	if (m_pManager != nullptr && !m_strName.empty())
		m_pManager->m_NameMap.insert_or_assign(m_strName, this);
	if (!IsLocal())
	{
		Packet packet(PACKET_NAME_CHANGED);
		CBinaryWriter Writer(&packet);
		WriteChangeHeader(Writer, m_iId);
		Writer.WriteString(m_strName.data(), m_strName.size());
		SendObjectRelated(packet);
	}
}

void CNetObject::SetFlags(uint16_t usFlags)
{
	// An unchanged value returns at once. Any change marks the element stale and, once it is
	// registered, refreshes its entry in the syncer search.
	if (usFlags == m_usFlags)
		return;
	m_usFlags = usFlags;
	TouchStreamState();
	if (m_pManager != nullptr && HasFlag(NETOBJECT_REGISTERED))
		m_pManager->UpdateSyncerSearch(this);
}

void CNetObject::SetFlag(NetObjectFlags flag, bool bSet)
{
	// Example: from the default 0x930, clearing NETOBJECT_SEND_SYNC (0x20) gives 0x910.
	SetFlags(bSet ? static_cast<uint16_t>(m_usFlags | flag) : static_cast<uint16_t>(m_usFlags & ~flag));
}

// Not clamped; each call marks the element stale, even with the same value.
void CNetObject::SetStreamInDistance(float fDistance)
{
	m_fStreamInDistance = fDistance;
	TouchStreamState();
}

void CNetObject::SetStreamOutDistance(float fDistance)
{
	m_fStreamOutDistance = fDistance;
	TouchStreamState();
}

void CNetObject::TouchStreamState()
{
	if (m_pManager != nullptr)
		m_pManager->MarkStale(this);
}

// False without a manager, else the result of the manager's send.
bool CNetObject::SendObjectRelated(Packet& packet)
{
	return m_pManager != nullptr && m_pManager->SendObjectRelatedPacket(&packet, this);
}

uint8_t CNetObject::GetClientState(size_t iIndex) const
{
	if (iIndex >= MAX_NET_MACHINES)
		return CLIENTSTATE_DEFAULT;
	// While registered, the byte lives in the manager's storage, addressed by the element's slot
	// and the client index.
	if (HasFlag(NETOBJECT_REGISTERED))
		return m_pManager->GetClientState(m_iSlot, iIndex);
	// No array means every client has the default, only existsFor.
	return m_pOwnClientStates != nullptr ? m_pOwnClientStates[iIndex] : uint8_t(CLIENTSTATE_DEFAULT);
}

void CNetObject::SetClientState(size_t iIndex, uint8_t ucState)
{
	if (iIndex >= MAX_NET_MACHINES)
		return;
	if (HasFlag(NETOBJECT_REGISTERED))
	{
		m_pManager->SetClientState(m_iSlot, iIndex, ucState);
		return;
	}
	if (m_pOwnClientStates == nullptr)
	{
		// Writing the default into an absent array changes nothing, so nothing is allocated.
		if (ucState == CLIENTSTATE_DEFAULT)
			return;
		// Filled with the default first so that only the one written byte differs.
		m_pOwnClientStates.reset(new uint8_t[MAX_NET_MACHINES]);
		std::memset(m_pOwnClientStates.get(), CLIENTSTATE_DEFAULT, MAX_NET_MACHINES);
	}
	m_pOwnClientStates[iIndex] = ucState;
}

bool CNetObject::IsCreatedFor(const CNetMachine* pMachine) const
{
	// A client that has left has index -1, which the cast turns into SIZE_MAX; GetClientState
	// answers that with the default, so the result is not created.
	return pMachine != nullptr && (GetClientState(static_cast<size_t>(pMachine->GetIndex())) & CLIENTSTATE_CREATED);
}

void CNetObject::SetCreatedFor(const CNetMachine* pMachine, bool bCreated)
{
	if (pMachine == nullptr)
		return;
	// For a client that has left, the index wraps to SIZE_MAX and SetClientState drops the write.
	size_t iIndex = static_cast<size_t>(pMachine->GetIndex());
	uint8_t ucState = GetClientState(iIndex);
	SetClientState(iIndex, bCreated ? (ucState | CLIENTSTATE_CREATED) : (ucState & ~CLIENTSTATE_CREATED));
}

bool CNetObject::GetExistsFor(const CNetMachine* pMachine) const
{
	return pMachine != nullptr && (GetClientState(static_cast<size_t>(pMachine->GetIndex())) & CLIENTSTATE_EXISTS_FOR);
}

void CNetObject::SetExistsFor(const CNetMachine* pMachine, bool bExists)
{
	if (pMachine == nullptr)
		return;
	size_t iIndex = static_cast<size_t>(pMachine->GetIndex());
	uint8_t ucState = GetClientState(iIndex);
	SetClientState(iIndex, bExists ? (ucState | CLIENTSTATE_EXISTS_FOR) : (ucState & ~CLIENTSTATE_EXISTS_FOR));
}

void CNetObject::ClearExistsFor()
{
	// Slots that already carry the bit are skipped, so an unregistered element without an array
	// still gets none allocated.
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		uint8_t ucState = GetClientState(i);
		if (!(ucState & CLIENTSTATE_EXISTS_FOR))
			SetClientState(i, ucState | CLIENTSTATE_EXISTS_FOR);
	}
}

void CNetObject::SetSyncPending()
{
	if (HasFlag(NETOBJECT_REGISTERED))
	{
		// For a registered element the manager marks the pending sync in its own storage.
		m_pManager->SetSyncPending(m_iSlot);
		return;
	}
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
	{
		uint8_t ucState = GetClientState(i);
		// A client that does not have the element is never sent its sync; its row need not exist.
		if ((ucState & CLIENTSTATE_CREATED) && !(ucState & CLIENTSTATE_SYNC_PENDING))
			SetClientState(i, ucState | CLIENTSTATE_SYNC_PENDING);
	}
}

void CNetObject::ResetClientStates()
{
	// A registered element's state in the manager is reset, and in every case its own array goes,
	// which reads as all default.
	if (HasFlag(NETOBJECT_REGISTERED))
		m_pManager->ResetClientStates(m_iSlot);
	m_pOwnClientStates.reset();
}

bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& fDistance)
{
	CNetObject* pPlayer = pMachine != nullptr ? pMachine->GetPlayer() : nullptr;
	CVector3D vecPlayer, vecObject;
	if (pPlayer == nullptr || !pPlayer->GetPosition(vecPlayer) || !GetPosition(vecObject))
		return false;
	float fX = vecObject.x - vecPlayer.x, fY = vecObject.y - vecPlayer.y, fZ = vecObject.z - vecPlayer.z;
	fDistance = std::sqrt(fX * fX + fY * fY + fZ * fZ);
	return true;
}

bool CNetObject::CanBeDeleted()
{
	return true;
}

bool CNetObject::CanSendSync()
{
	// Needs sendSync and networked; an attached element flagged onlySyncIfDetached sends no sync.
	return HasFlag(NETOBJECT_SEND_SYNC) && HasFlag(NETOBJECT_NETWORKED) &&
	       (m_pParent == nullptr || !HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED));
}

bool CNetObject::CanSendSync(CNetMachine* pMachine)
{
	if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
		return false;
	// An attached onlySyncIfDetached element is still synced to a client that lacks its parent.
	// The syncer itself, and every client when there is no syncer, get nothing.
	if (m_pParent != nullptr && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent->IsCreatedFor(pMachine))
		return false;
	CNetMachine* pSyncer = m_pSyncer.Get();
	return pSyncer != nullptr && pSyncer != pMachine;
}

bool CNetObject::CanBeSyncer(CNetMachine*)
{
	return HasFlag(NETOBJECT_NETWORKED);
}

bool CNetObject::CanExistForMachine(CNetMachine* pMachine)
{
	// All three must hold: networked, this client's existsFor bit, and defaultExistance.
	return HasFlag(NETOBJECT_NETWORKED) && GetExistsFor(pMachine) && HasFlag(NETOBJECT_DEFAULT_EXISTANCE);
}

// The base element has no position or rotation; false tells callers such as GetDistanceToMachine
// that the value is unknown.
bool CNetObject::SetPosition(const CVector3D&)
{
	return false;
}

bool CNetObject::GetPosition(CVector3D&)
{
	return false;
}

bool CNetObject::SetRotation(const CVector3D&)
{
	return false;
}

bool CNetObject::GetRotation(CVector3D&)
{
	return false;
}

void CNetObject::OnCreated()
{
}

void CNetObject::CreateNetSyncData()
{
}

void CNetObject::CreateNetBlender()
{
}

bool CNetObject::WriteCreatePacket(Stream* pStream)
{
	// Field order: u32 syncer slot, u32 parent id, u32 dimension, name string, then the data map;
	// ReadCreatePacket reads the same order, and && stops at the first failed write.
	CBinaryWriter Writer(pStream);
	CNetMachine* pSyncer = m_pSyncer.Get();
	return Writer.WriteUInt32(pSyncer != nullptr ? static_cast<uint32_t>(pSyncer->GetIndex()) : NONE_ID) &&
	       Writer.WriteUInt32(m_pParent != nullptr ? static_cast<uint32_t>(m_pParent->m_iId) : NONE_ID) &&
	       Writer.WriteUInt32(static_cast<uint32_t>(m_iDimension)) &&
	       Writer.WriteString(m_strName.data(), m_strName.size()) && CNetObjectMgr::WriteData(m_Data, pStream);
}

bool CNetObject::ReadCreatePacket(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint32_t uiSyncer, uiParent, uiDimension;
	if (!Reader.ReadUInt32(&uiSyncer))
		return false;
	// Each field is applied as soon as it is read, so a later failure leaves the earlier fields in
	// place.
	SetSyncerId(static_cast<int32_t>(uiSyncer));
	if (!Reader.ReadUInt32(&uiParent))
		return false;
	// Only recorded as pending; the parent is linked when that element is registered.
	SetPendingParentId(static_cast<int32_t>(uiParent));
	if (!Reader.ReadUInt32(&uiDimension))
		return false;
	// Set directly, not through SetDimension, so state that came in sends no dimension packet.
	m_iDimension = static_cast<int32_t>(uiDimension);
	TouchStreamState();

	size_t iLength;
	char* szName = Reader.ReadString(&iLength);
	if (szName == nullptr)
		return false;
	SetName(szName);
	// SetName has copied the string, so the reader's buffer is freed here.
	_GFree(szName);

	// Recounted whatever ReadData did, so the size matches the map the read left behind.
	const bool bRead = m_pManager != nullptr && m_pManager->ReadData(m_Data, pStream);
	ForgetDataSize();
	return bRead;
}

bool CNetObject::WriteSyncPacket(Stream*)
{
	return true;
}

bool CNetObject::ReadSyncPacket(Stream*)
{
	return true;
}

void CNetObject::ForgetDataSize()
{
	// Starts from 2, the size of an empty map, then adds each entry's size as GetDataEntrySize
	// reports it.
	m_iDataSize = 2;
	for (const auto& [strKey, pValue] : m_Data)
	{
		size_t iSize = 0;
		CNetObjectMgr::GetDataEntrySize(strKey.data(), strKey.size(), pValue, iSize);
		m_iDataSize += iSize;
	}
}

bool CNetObject::SetData(const char* szKey, const CArgument* pValue, bool bSend)
{
	if (szKey == nullptr)
		return false;
	size_t iKeyLength = std::strlen(szKey);
	// Built before any change: u16 count 1, u32 id, u16 entry count 1, the key, then type and
	// value.
	Packet packet(PACKET_ELEMENT_DATA);
	CBinaryWriter Writer(&packet);
	WriteChangeHeader(Writer, m_iId);
	Writer.WriteUInt16(1);
	Writer.WriteString(szKey, iKeyLength);

	// The old entry's size comes off the running total when it is replaced or removed.
	CArgument* pOld = m_Data.Get(szKey);
	size_t iOldSize = 0;
	if (pOld != nullptr)
		CNetObjectMgr::GetDataEntrySize(szKey, iKeyLength, pOld, iOldSize);

	if (pValue == nullptr || pValue->GetType() == ARGUMENT_NIL)
	{
		// Type 0 tells the clients to drop the key, and it is sent even when the key was absent.
		Writer.WriteUInt8(ARGUMENT_NIL);
		if (pOld != nullptr)
		{
			m_Data.Remove(szKey);
			m_iDataSize -= iOldSize;
		}
	}
	else
	{
		// Written first: a value the clients cannot be given is not kept either, and neither is
		// one that would make the element too large to create.
		size_t iStart = packet.GetLength();
		if (!Writer.WriteUInt8(pValue->GetType()) || !pValue->Write(&packet))
			return false;
		// Entry size is the key string as written plus the type byte and the value bytes. Example:
		// total 100, old entry 20 and new entry 30 give 110, refused only above MAX_DATA_SIZE.
		size_t iNewSize = CBinaryWriter::GetStringSize(iKeyLength) + (packet.GetLength() - iStart);
		// Only a new key counts against the entry limit; replacing an existing key does not.
		if (pOld == nullptr && m_Data.GetCount() >= CNetObjectMgr::MAX_DATA_ENTRIES)
			return false;
		if (m_iDataSize - iOldSize + iNewSize > CNetObjectMgr::MAX_DATA_SIZE)
			return false;
		// The map keeps the clone, not pValue.
		CArgument* pClone = pValue->Clone();
		if (pClone == nullptr)
			return false;
		m_Data.Set(szKey, pClone);
		m_iDataSize = m_iDataSize - iOldSize + iNewSize;
	}
	// With bSend false the map still changes but nobody is told; a local element never sends.
	if (bSend && !IsLocal())
		SendObjectRelated(packet);
	return true;
}

bool CNetObject::RemoveData(const char* szKey)
{
	// An absent key gives false and sends nothing, whereas SetData with null sends the removal
	// anyway.
	if (szKey == nullptr || m_Data.Get(szKey) == nullptr)
		return false;
	return SetData(szKey, nullptr, true);
}

void CNetObject::ClearData()
{
	// The size drops back to the empty map's 2, and the clients get one packet rather than one per
	// key.
	m_Data.Clear();
	m_iDataSize = 2;
	if (!IsLocal())
	{
		Packet packet(PACKET_ELEMENT_DATA_CLEARED);
		CBinaryWriter Writer(&packet);
		WriteChangeHeader(Writer, m_iId);
		SendObjectRelated(packet);
	}
}

} // namespace Talvex3D
