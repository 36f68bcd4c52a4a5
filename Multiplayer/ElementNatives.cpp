/*
 * Publishes the multiplayer script API: namespace functions and properties for clients and
 * elements, plus the classes Client, Element and NetObjectFlags. Most members are plain functions
 * bound through BindProperty and BindMethod, which report errors as Result failures. A few natives
 * are hand-written because they accept more than one argument form, or null. Namespace members
 * receive the element manager as their user pointer. Each flag property carries its flag bit as
 * its user pointer. RegisterElementFunctions creates the Element class first, fills it only after
 * NetObjectFlags exists, and adds defines only when a define handler is given.
 */
#include <Multiplayer/ElementNatives.h>
#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Scripting/Resource.h>

#include <Engine/ArgumentArray.h>
#include <Engine/DefineHandlers.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/TalvexReference.h>

#include <cstdint>

namespace Talvex3D
{

using namespace ScriptObjects;

namespace
{

// Element.netFlags: the flags of one element, as an object of their own.
class CNetObjectFlagsObject : public CBaseObject
{
  public:
	// The class comes from the netFlags property's user pointer rather than being looked up here.
	CNetObjectFlagsObject(ReflectedClass* pClass, CNetObject* pElement) : m_pElement(pElement)
	{
		SetReflectedClass(pClass);
	}

	Strong<CNetObject> m_pElement;
};

// The client in the local slot: none on the server.
CNetMachine* GetLocalClient(CNetObjectMgr* pManager)
{
	// A negative local index means there is no local slot. The cast to size_t comes only after
	// that check, so -1 never turns into a huge slot number.
	CNetMachines* pMachines = pManager->GetNetMachines();
	if (pMachines == nullptr || pMachines->GetLocalIndex() < 0)
		return nullptr;
	return pMachines->GetMachine(static_cast<size_t>(pMachines->GetLocalIndex()));
}

CNetObject* GetLocalPlayer(CNetObjectMgr* pManager)
{
	CNetMachine* pLocal = GetLocalClient(pManager);
	return pLocal != nullptr ? pLocal->GetPlayer() : nullptr;
}

// A client that scripts see in the client list: joined and not the console.
bool IsListed(const CNetMachine* pClient)
{
	return pClient != nullptr && pClient->IsJoined() && !pClient->IsConsole();
}

CNetMachine* GetConsole(CNetObjectMgr* pManager)
{
	CNetMachines* pMachines = pManager->GetNetMachines();
	// The null check on pMachines sits in the loop condition, so no slot is read without it. The
	// first console in slot order is returned, or null if there is none.
	for (size_t i = 0; pMachines != nullptr && i < MAX_NET_MACHINES; i++)
		if (CNetMachine* pClient = pMachines->GetMachine(i); pClient != nullptr && pClient->IsConsole())
			return pClient;
	return nullptr;
}

CArgumentArray* GetClients(CNetObjectMgr* pManager)
{
	CNetMachines* pMachines = pManager->GetNetMachines();
	// A missing machine list yields null rather than an empty array. Otherwise, listed clients are
	// added in slot order.
	if (pMachines == nullptr)
		return nullptr;
	auto* pClients = new CArgumentArray();
	for (size_t i = 0; i < MAX_NET_MACHINES; i++)
		if (CNetMachine* pClient = pMachines->GetMachine(i); IsListed(pClient))
			pClients->AddObject(pClient);
	return pClients;
}

// An index beyond the slots is an error of its own.
Result<CNetMachine*> GetClient(CNetObjectMgr* pManager, int32_t iIndex)
{
	// A negative or too large index fails the call. An in-range slot that is empty, not joined, or
	// the console returns null instead, so scripts can tell a bad index from an absent client. For
	// example, an index equal to MAX_NET_MACHINES fails, while an empty slot 3 gives null.
	if (iIndex < 0 || static_cast<size_t>(iIndex) >= MAX_NET_MACHINES)
		return Fail("index out of bounds");
	CNetMachines* pMachines = pManager->GetNetMachines();
	CNetMachine* pClient = pMachines != nullptr ? pMachines->GetMachine(static_cast<size_t>(iIndex)) : nullptr;
	return IsListed(pClient) ? pClient : nullptr;
}

bool DestroyElement(CNetObjectMgr* pManager, CNetObject* pElement)
{
	return pManager->DestroyObject(pElement, true, false);
}

CNetMachine* GetClientFromPlayerElement(CNetObjectMgr* pManager, CNetObject* pElement)
{
	CNetMachines* pMachines = pManager->GetNetMachines();
	// Matches each client's player by pointer and returns the first match in slot order.
	for (size_t i = 0; pMachines != nullptr && i < MAX_NET_MACHINES; i++)
		if (CNetMachine* pClient = pMachines->GetMachine(i); pClient != nullptr && pClient->GetPlayer() == pElement)
			return pClient;
	return nullptr;
}

CArgumentArray* GetElementsByType(CNetObjectMgr* pManager, uint32_t uiMask)
{
	auto* pElements = new CArgumentArray();
	// Walks every slot below the manager's slot limit and keeps the elements that IsType accepts
	// for the mask. The array is new on each call and is never null, though it may be empty.
	for (size_t i = 0; i < pManager->GetSlotLimit(); i++)
		if (CNetObject* pElement = pManager->GetObjectInSlot(i); pElement != nullptr && pElement->IsType(uiMask))
			pElements->AddObject(pElement);
	return pElements;
}

CNetObject* GetElementFromId(CNetObjectMgr* pManager, int32_t iId)
{
	return pManager->FromId(iId, 0);
}

// Element members.

// Hand-written: a new flags object of the class that the property's user pointer holds.
bool FunctionElementGetNetFlags(CNativeState* pState, int, void* pUser)
{
	CNetObject* pElement = GetThisElement(pState);
	if (pElement == nullptr)
		return false;
	// A new flags object is made on every read of netFlags. Release drops the reference from new
	// once the object has been handed to ReturnObject.
	auto* pFlags = new CNetObjectFlagsObject(static_cast<ReflectedClass*>(pUser), pElement);
	pState->ReturnObject(pFlags);
	pFlags->Release();
	return true;
}

// A syncer given by slot index (Element.syncerId): the console's slot is refused like the console
// itself.
Result<void> SetSyncerIndex(CNetObject& Element, int32_t iIndex)
{
	// A negative index or a missing machine list leaves pClient null, and that null still goes to
	// WhyUnconnected. The index is stored only when WhyUnconnected returns no reason.
	CNetMachines* pMachines = Element.GetManager()->GetNetMachines();
	CNetMachine* pClient = pMachines != nullptr && iIndex >= 0 ? pMachines->GetMachine(size_t(iIndex)) : nullptr;
	if (const char* szWhy = WhyUnconnected(pClient, CONSOLE_CANNOT_SYNC))
		return Fail("%s", szWhy);
	Element.SetSyncerId(iIndex);
	return {};
}

// Hand-written: a slot index (as syncerId takes it) or a client; both forms leave a forced syncer
// alone, and the console is refused.
bool FunctionElementSetSyncer(CNativeState* pState, int, void* pUser)
{
	CNetObject* pElement = GetThisElement(pState);
	if (pElement == nullptr)
		return false;
	// A number is sent down the syncerId path, through the bound setter, with this property's user
	// pointer passed on. Any other value must pass CheckConnectedClient.
	if (CArgument* pValue = pState->GetArgument(0); pValue != nullptr && pValue->IsNumber())
		return NativeBinding::tNatives<&SetSyncerIndex, true>::Set(pState, 0, pUser);
	CNetMachine* pClient = nullptr;
	if (!CheckConnectedClient(pState, 0, true, &pClient, CONSOLE_CANNOT_SYNC))
		return false;
	pElement->SetSyncer(pClient);
	return true;
}

CArgumentArray* GetChildren(const CNetObject& Element)
{
	// The array is created with GetChildCount as its argument. Children are found by scanning all
	// MAX_NETOBJECT_CHILDREN slots and skipping empty ones, so gaps between children do not end
	// the list.
	auto* pChildren = new CArgumentArray(Element.GetChildCount());
	for (size_t i = 0; i < MAX_NETOBJECT_CHILDREN; i++)
		if (CNetObject* pChild = Element.GetChild(i); pChild != nullptr)
			pChildren->AddObject(pChild);
	return pChildren;
}

// No name reads as null.
const char* GetName(const CNetObject& Element)
{
	return Element.GetNameLength() == 0 ? nullptr : Element.GetName();
}

// Hand-written: null clears the name, which a bound text setter would refuse.
bool FunctionElementSetName(CNativeState* pState, int, void*)
{
	CNetObject* pElement = GetThisElement(pState);
	if (pElement == nullptr)
		return false;
	// Null is tested before CheckString, so clearing the name never reaches the text check. Any
	// other value that CheckString rejects ends the call with false.
	if (CArgument* pValue = pState->GetArgument(0); pValue != nullptr && pValue->IsNull())
	{
		pElement->SetName(nullptr);
		return true;
	}
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	pElement->SetName(szName);
	return true;
}

// setSyncer(client or null, forced = false): unlike the property, overrides a forced syncer.
// Hand-written: the console is refused before the second argument is checked.
bool FunctionElementSetSyncerForced(CNativeState* pState, int iArgumentCount, void*)
{
	CNetObject* pElement = GetThisElement(pState);
	CNetMachine* pClient = nullptr;
	if (pElement == nullptr || !CheckConnectedClient(pState, 0, true, &pClient, CONSOLE_CANNOT_SYNC))
		return false;
	// The flag stays false when only the client is given, so setSyncer(client) makes a plain,
	// unforced assignment. A second argument that is not a boolean fails the call.
	bool bForced = false;
	if (iArgumentCount > 1 && !pState->CheckBoolean(1, bForced))
		return false;
	pElement->SetSyncer(pClient, bForced);
	return true;
}

// Position and rotation: an element without them says so.
Result<CVector3D> GetElementPosition(CNetObject& Element)
{
	// The vector is returned only when GetPosition succeeds, so a script sees an error rather than
	// an unset vector.
	CVector3D vecPosition;
	if (!Element.GetPosition(vecPosition))
		return Fail("Unable to get position");
	return vecPosition;
}

Result<void> SetElementPosition(CNetObject& Element, const CVector3D& vecPosition)
{
	if (!Element.SetPosition(vecPosition))
		return Fail("Unable to set position");
	return {};
}

Result<CVector3D> GetElementRotation(CNetObject& Element)
{
	CVector3D vecRotation;
	if (!Element.GetRotation(vecRotation))
		return Fail("Unable to get rotation");
	return vecRotation;
}

Result<void> SetElementRotation(CNetObject& Element, const CVector3D& vecRotation)
{
	if (!Element.SetRotation(vecRotation))
		return Fail("Unable to set the rotation");
	return {};
}

// NetObjectFlags members. Hand-written: the property's user pointer is its flag bit, so one pair of
// natives serves every flag.

CNetObject* GetFlagsElement(CNativeState* pState)
{
	// When the receiver is not a NetObjectFlags object, or holds no element, this returns null,
	// and the flag natives then return false.
	CNetObjectFlagsObject* pFlags = GetThis<CNetObjectFlagsObject>(pState, "NetObjectFlags");
	return pFlags != nullptr ? pFlags->m_pElement.Get() : nullptr;
}

NetObjectFlags FlagOf(void* pUser)
{
	// Registration widened the flag to uintptr_t before storing it as a pointer, so narrowing it
	// back gives the same flag value.
	return static_cast<NetObjectFlags>(reinterpret_cast<uintptr_t>(pUser));
}

bool FunctionNetObjectFlagsGet(CNativeState* pState, int, void* pUser)
{
	CNetObject* pElement = GetFlagsElement(pState);
	if (pElement == nullptr)
		return false;
	pState->ReturnBoolean(pElement->HasFlag(FlagOf(pUser)));
	return true;
}

bool FunctionNetObjectFlagsSet(CNativeState* pState, int, void* pUser)
{
	CNetObject* pElement = GetFlagsElement(pState);
	bool bSet;
	// bSet is read only after CheckBoolean has succeeded, because the || stops at the first
	// failing test.
	if (pElement == nullptr || !pState->CheckBoolean(0, bSet))
		return false;
	pElement->SetFlag(FlagOf(pUser), bSet);
	return true;
}

ReflectedClass* RegisterNetObjectFlagsClass(ReflectedNamespace* pNamespace)
{
	struct tFlag
	{
		const char* m_szName;
		NetObjectFlags m_Flag;
		bool m_bWritable;
	};
	// registered and deleting are given a null setter; every other flag gets
	// FunctionNetObjectFlagsSet.
	static constexpr tFlag Flags[] = {
	    {"registered", NETOBJECT_REGISTERED, false},
	    {"deleting", NETOBJECT_DELETING, false},
	    {"onAllDimensions", NETOBJECT_ON_ALL_DIMENSIONS, true},
	    {"forcedSyncer", NETOBJECT_FORCED_SYNCER, true},
	    {"findSyncer", NETOBJECT_FIND_SYNCER, true},
	    {"sendSync", NETOBJECT_SEND_SYNC, true},
	    {"distanceStreaming", NETOBJECT_DISTANCE_STREAMING, true},
	    {"alwaysExistForSyncer", NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true},
	    {"defaultExistance", NETOBJECT_DEFAULT_EXISTANCE, true},
	    {"transient", NETOBJECT_TRANSIENT, true},
	    {"onlySyncIfDetached", NETOBJECT_ONLY_SYNC_IF_DETACHED, true},
	    {"networked", NETOBJECT_NETWORKED, true},
	};
	ReflectedClass* pClass = pNamespace->NewClass("NetObjectFlags");
	for (const tFlag& Flag : Flags)
		pClass->AddProperty(reinterpret_cast<void*>(static_cast<uintptr_t>(Flag.m_Flag)), Flag.m_szName,
		                    ARGUMENT_BOOLEAN, FunctionNetObjectFlagsGet,
		                    Flag.m_bWritable ? FunctionNetObjectFlagsSet : nullptr);
	return pClass;
}

void FillElementClass(ReflectedClass* pClass, CNetObjectMgr* pManager, ReflectedClass* pNetObjectFlagsClass)
{
	BindProperty<&CNetObject::GetId>(pClass, "id");
	BindProperty<&CNetObject::GetType>(pClass, "type");
	BindMethod<&CNetObject::IsType>(pClass, "isType");
	// The flags class travels as this property's user pointer, and FunctionElementGetNetFlags uses
	// it to build the objects it returns.
	pClass->AddProperty(pNetObjectFlagsClass, "netFlags", ARGUMENT_OBJECT, FunctionElementGetNetFlags, nullptr);
	BindProperty<&CNetObject::IsLocal>(pClass, "isLocal");
	BindProperty<&CNetObject::IsSyncer>(pClass, "isSyncer");
	BindProperty<&CNetObject::IsOwner>(pClass, "isOwner");
	// The getter is the bound template, but the setter is hand-written so that it also accepts a
	// slot index, as syncerId does.
	pClass->AddProperty(pManager, "syncer", ARGUMENT_OBJECT, NativeBinding::tNatives<&CNetObject::GetSyncer, true>::Get,
	                    FunctionElementSetSyncer);
	BindProperty<&CNetObject::GetSyncerId, &SetSyncerIndex>(pClass, "syncerId");
	BindProperty<&CNetObject::GetDimension, &CNetObject::SetDimension>(pClass, "dimension");
	BindProperty<&CNetObject::GetParent, &CNetObject::SetParent>(pClass, "parent");
	BindProperty<&GetChildren>(pClass, "children");
	// The bound getter turns an empty name into null, and the hand-written setter accepts null to
	// clear the name.
	pClass->AddProperty(pManager, "name", ARGUMENT_STRING, NativeBinding::tNatives<&GetName, true>::Get,
	                    FunctionElementSetName);
	BindProperty<&CNetObject::GetResource, &CNetObject::SetResource>(pClass, "resource");
	BindProperty<&CNetObject::GetStreamInDistance, &CNetObject::SetStreamInDistance>(pClass, "streamInDistance");
	BindProperty<&CNetObject::GetStreamOutDistance, &CNetObject::SetStreamOutDistance>(pClass, "streamOutDistance");
	DataNatives<CNetObject, GetThisElement>::Register(pClass, pManager);
	pClass->RegisterFunction("setSyncer", "tx|b", FunctionElementSetSyncerForced, pManager);
	BindMethod<&CNetObject::IsCreatedFor>(pClass, "isCreatedFor");
	BindMethod<&CNetObject::ClearExistsFor>(pClass, "clearExistsFor");
	BindMethod<&CNetObject::SetExistsFor>(pClass, "setExistsFor");
	BindMethod<&CNetObject::GetExistsFor>(pClass, "existsFor");
	BindProperty<&GetElementPosition, &SetElementPosition>(pClass, "position");
	BindProperty<&GetElementRotation, &SetElementRotation>(pClass, "rotation");
	// The old names, marked obsolete.
	BindMethod<&GetElementRotation>(pClass, "getRotation")->m_bFlag = true;
	BindMethod<&SetElementRotation>(pClass, "setRotation")->m_bFlag = true;
}

} // namespace

tElementScriptClasses RegisterElementFunctions(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager,
                                               CDefineHandlers* pDefines)
{
	// pManager becomes the user pointer of each namespace member, and the bound functions above
	// take it as their first parameter.
	BindProperty<&GetLocalClient>(pNamespace, "localClient", pManager);
	BindProperty<&GetLocalPlayer>(pNamespace, "localPlayer", pManager);

	BindMethod<&GetConsole>(pNamespace, "getConsole", pManager);
	BindMethod<&GetClients>(pNamespace, "getClients", pManager);
	BindMethod<&GetClient>(pNamespace, "getClient", pManager);
	BindMethod<&DestroyElement>(pNamespace, "destroyElement", pManager);
	BindMethod<&GetClientFromPlayerElement>(pNamespace, "getClientFromPlayerElement", pManager);
	BindMethod<&GetElementsByType>(pNamespace, "getElementsByType", pManager);
	BindMethod<&GetElementFromId>(pNamespace, "getElementFromId", pManager);
	BindMethod<&CNetObjectMgr::FromName>(pNamespace, "getElementFromName", pManager);
	BindMethod<&CNetObjectMgr::RegisterNetObject>(pNamespace, "registerNetObject", pManager);
	// The old name, marked obsolete.
	BindMethod<&CNetObjectMgr::RegisterNetObject>(pNamespace, "addToWorld", pManager)->m_bFlag = true;

	tElementScriptClasses Classes;
	Classes.m_pClientClass = RegisterClientClass(pNamespace, pManager);
	// Element's members are added once NetObjectFlags exists, which Element.netFlags hands out.
	Classes.m_pElementClass = pNamespace->NewClass("Element");
	Classes.m_pNetObjectFlagsClass = RegisterNetObjectFlagsClass(pNamespace);
	FillElementClass(Classes.m_pElementClass, pManager, Classes.m_pNetObjectFlagsClass);

	// With no define handler, only functions and classes are registered. INVALID_NETWORK_ID equals
	// the UINT32_MAX id carried by an element value made without an element.
	if (pDefines != nullptr)
	{
		pDefines->Define("INVALID_NETWORK_ID", 0xFFFFFFFFu);
		pDefines->Define("INVALID_CLIENT_ID", -1);
	}
	return Classes;
}

} // namespace Talvex3D
