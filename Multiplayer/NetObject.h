#pragma once

#include <Engine/ScriptClassName.h>
#include <Scripting/Resource.h>

#include <Engine/ArgumentMap.h>
#include <Engine/BaseObject.h>
#include <Engine/Mathematics/Vector.h>
#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Talvex3D
{

class CArgument;
class CNetMachine;
class CNetObjectMgr;
class CResource;
class Stream;

constexpr int32_t INVALID_NETWORK_ID = -1;
// Client slots of the server, the console's (255) included.
constexpr size_t MAX_NET_MACHINES = 256;
constexpr size_t MAX_NETOBJECT_CHILDREN = 8;

// Replication flags of an element (script class NetObjectFlags).
enum NetObjectFlags : uint16_t
{
	NETOBJECT_REGISTERED = 1 << 0,
	NETOBJECT_DELETING = 1 << 1,
	NETOBJECT_ON_ALL_DIMENSIONS = 1 << 2,
	NETOBJECT_FORCED_SYNCER = 1 << 3,
	NETOBJECT_FIND_SYNCER = 1 << 4,
	NETOBJECT_SEND_SYNC = 1 << 5,
	NETOBJECT_DISTANCE_STREAMING = 1 << 6,
	NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 1 << 7,
	NETOBJECT_DEFAULT_EXISTANCE = 1 << 8,
	NETOBJECT_TRANSIENT = 1 << 9,
	NETOBJECT_ONLY_SYNC_IF_DETACHED = 1 << 10,
	NETOBJECT_NETWORKED = 1 << 11,
};

// What a new element starts with: findSyncer, sendSync, defaultExistance, networked.
constexpr uint16_t NETOBJECT_DEFAULT_FLAGS = 0x930;

// The state an element keeps for each client slot.
enum eClientState : uint8_t
{
	CLIENTSTATE_CREATED = 1 << 0,
	CLIENTSTATE_SYNC_PENDING = 1 << 1,
	CLIENTSTATE_EXISTS_FOR = 1 << 2,
	CLIENTSTATE_STREAM_OVERRIDE = 1 << 3,
	CLIENTSTATE_DEFAULT = CLIENTSTATE_EXISTS_FOR,
};

// A replicated game element: network id, type bits, syncer, parent and children, dimension, name,
// replicated data and flags, and one state byte per client slot. While registered its state bytes
// live in the manager's per-client rows (so that a streaming pass reads them in order); before
// that, the element keeps its own.
class CNetObject : public CBaseObject
{
  public:
	explicit CNetObject(CNetObjectMgr* pManager);
	~CNetObject() override;

	CArgument* CreateArgument() override;

	// False for the current parent, for one with all child slots taken and for one that would
	// make the element its own ancestor.
	virtual bool SetParent(CNetObject* pParent);
	// Detaches, destroys the children and drops the name (part of the manager's destruction).
	virtual void Remove();
	virtual bool ReadCreatePacket(Stream* pStream);
	virtual bool ReadSyncPacket(Stream* pStream);
	virtual bool WriteCreatePacket(Stream* pStream);
	virtual bool WriteSyncPacket(Stream* pStream);
	virtual bool CanBeDeleted();
	virtual bool CanSendSync();
	// Whether this client is sent the element's sync (it goes to the clients that do not sync it).
	virtual bool CanSendSync(CNetMachine* pMachine);
	virtual bool CanBeSyncer(CNetMachine* pMachine);
	virtual bool CanExistForMachine(CNetMachine* pMachine);
	virtual bool SetPosition(const CVector3D& vecPosition);
	virtual bool GetPosition(CVector3D& vecPosition);
	virtual bool SetRotation(const CVector3D& vecRotation);
	virtual bool GetRotation(CVector3D& vecRotation);
	virtual void OnCreated();
	virtual void CreateNetSyncData();
	virtual void CreateNetBlender();

	CNetObjectMgr* GetManager() const
	{
		return m_pManager;
	}

	int32_t GetId() const
	{
		return m_iId;
	}
	// Maps the id to this element in the manager (a later element with the same id takes the entry).
	bool SetId(int32_t iId);
	bool IsLocal() const
	{
		return m_iId == INVALID_NETWORK_ID;
	}
	bool IsOwner() const;
	bool IsSyncer() const;

	uint32_t GetType() const
	{
		return m_uiType;
	}
	void SetType(uint32_t uiType);
	// Every bit of the mask is set (a zero mask matches every element).
	bool IsType(uint32_t uiMask) const
	{
		return (m_uiType & uiMask) == uiMask;
	}
	// u32 type bits, u32 id.
	bool WriteIdentifier(Stream* pStream) const;

	// The resource that owns the element, or null.
	CResource* GetResource() const
	{
		return m_pResource;
	}
	// Holds a reference; nothing is sent.
	void SetResource(CResource* pResource)
	{
		m_pResource = pResource;
	}

	CNetMachine* GetSyncer() const;
	// The syncer's slot, -1 without one.
	int32_t GetSyncerId() const;
	// Automatic changes: leave a forced syncer alone.
	void SetSyncer(CNetMachine* pMachine);
	void SetSyncerId(int32_t iIndex);
	// Sends packet 14 to the clients that have the element when the syncer changes.
	void SetSyncer(CNetMachine* pMachine, bool bForced);

	CNetObject* GetParent() const
	{
		return m_pParent;
	}
	int32_t GetPendingParentId() const
	{
		return m_iPendingParentId;
	}
	// A parent id to resolve when that element is registered.
	void SetPendingParentId(int32_t iId);
	size_t GetChildCount() const
	{
		return m_iChildCount;
	}
	// The child in slot iIndex (0-7), null for a free slot.
	CNetObject* GetChild(size_t iIndex) const
	{
		return iIndex < MAX_NETOBJECT_CHILDREN ? m_rgChildren[iIndex] : nullptr;
	}

	int32_t GetDimension() const
	{
		return m_iDimension;
	}
	// The parent's dimension when attached, else the element's own.
	int32_t GetEffectiveDimension() const
	{
		return m_pParent != nullptr ? m_pParent->m_iDimension : m_iDimension;
	}
	void SetDimension(int32_t iDimension);

	const char* GetName() const
	{
		return m_strName.c_str();
	}
	size_t GetNameLength() const
	{
		return m_strName.size();
	}
	// Null clears the name; packet 19 goes out for a registered element.
	void SetName(const char* szName);

	uint16_t GetFlags() const
	{
		return m_usFlags;
	}
	bool HasFlag(NetObjectFlags flag) const
	{
		return (m_usFlags & flag) != 0;
	}
	void SetFlags(uint16_t usFlags);
	void SetFlag(NetObjectFlags flag, bool bSet);

	float GetStreamInDistance() const
	{
		return m_fStreamInDistance;
	}
	float GetStreamOutDistance() const
	{
		return m_fStreamOutDistance;
	}
	void SetStreamInDistance(float fDistance);
	void SetStreamOutDistance(float fDistance);

	// The state byte of a client slot (0-255); the default for an index out of range.
	uint8_t GetClientState(size_t iIndex) const;
	void SetClientState(size_t iIndex, uint8_t ucState);
	bool IsCreatedFor(const CNetMachine* pMachine) const;
	void SetCreatedFor(const CNetMachine* pMachine, bool bCreated);
	bool GetExistsFor(const CNetMachine* pMachine) const;
	void SetExistsFor(const CNetMachine* pMachine, bool bExists);
	// Sets the existsFor bit for every client slot again.
	void ClearExistsFor();
	// A client sent a sync record of the element: every client that has it is due the new state.
	void SetSyncPending();
	// Every byte back to the default (only existsFor set).
	void ResetClientStates();

	// False when the client has no player element or a position is unknown.
	bool GetDistanceToMachine(CNetMachine* pMachine, float& fDistance);

	CArgumentMap& GetData()
	{
		return m_Data;
	}
	const CArgument* GetData(const char* szKey) const
	{
		return m_Data.Get(szKey);
	}
	// Stores the value (a null value or one of type 0 removes the key) and, when bSend, sends
	// packet 23 to the clients that have the element. A value that cannot travel, or would make
	// the element too large to create, is refused: false, nothing stored or sent.
	bool SetData(const char* szKey, const CArgument* pValue, bool bSend);
	// False (nothing sent) when the key is absent; else packet 23 with type 0.
	bool RemoveData(const char* szKey);
	// Empties the map and sends packet 24.
	void ClearData();
	// The bytes the data map takes in a create record.
	size_t GetDataSize() const
	{
		return m_iDataSize;
	}

	// Slot in the manager's table, valid while registered.
	size_t GetSlot() const
	{
		return m_iSlot;
	}

  private:
	friend class CNetObjectMgr;

	bool AttachTo(CNetObject* pParent);
	void Detach();
	bool SendObjectRelated(class Packet& packet);
	void ForgetDataSize();
	void TouchStreamState();

	CNetObjectMgr* m_pManager;
	Strong<CResource> m_pResource;
	uint32_t m_uiType = 0;
	size_t m_iSlot = SIZE_MAX;
	int32_t m_iId = INVALID_NETWORK_ID;
	Weak<CNetMachine> m_pSyncer;
	int32_t m_iPendingParentId = INVALID_NETWORK_ID;
	int32_t m_iDimension = 0;
	CNetObject* m_pParent = nullptr;
	CNetObject* m_rgChildren[MAX_NETOBJECT_CHILDREN] = {};
	uint8_t m_iChildCount = 0;
	uint16_t m_usFlags;
	float m_fStreamInDistance = 0.0f;
	float m_fStreamOutDistance;
	std::string m_strName;
	CArgumentMap m_Data;
	size_t m_iDataSize = 2;
	// A record of the element could not be sent once: said in the log, not said again.
	bool m_bRecordRefused = false;
	// State bytes while unregistered; null means every byte is the default.
	std::unique_ptr<uint8_t[]> m_pOwnClientStates;
};

template <> inline constexpr const char* ScriptClassName<CNetObject> = "Element";

} // namespace Talvex3D
