#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/Elements/ServerBlip.h>
#include <Server/Game/Elements/ServerMarker.h>
#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerVehicle.h>
#include <Server/Game/GameConstants.h>
#include <Server/Game/GamePackets.h>
#include <Server/Game/GameScriptClasses.h>
#include <Server/Game/GameServerNatives.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>
#include <Server/Game/SessionNatives.h>
#include <Server/Game/WorldNatives.h>

#include <Multiplayer/ElementNatives.h>
#include <Multiplayer/NetMachine.h>
#include <Multiplayer/ScriptObjectChecks.h>

#include <Network/Packet.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

namespace
{

// The train model of the served games: createVehicle makes a train of it.
constexpr int TRAIN_MODEL = 124;
// The ped type of peds made by scripts (players have 0).
constexpr uint32_t SCRIPT_PED_TYPE = 21;

CRovikServerManager* Manager(void* pUser)
{
	return static_cast<CRovikServerManager*>(pUser);
}

// The optional position at that argument; false (with the argument error) when it is there but
// not a vector.
bool OptionalPosition(CNativeState* pState, int iIndex, CVector3D& vecPosition)
{
	vecPosition = CVector3D(0, 0, 0);
	if (pState->GetArgumentCount() <= size_t(iIndex))
		return true;
	return pState->CheckVector3D(iIndex, vecPosition);
}

template <typename T> Strong<T> Make(CRovikServerManager& Manager, int iType)
{
	return Strong<T>::Adopt(static_cast<T*>(Manager.Create(iType)));
}

// The error of a create function whose element could not be registered.
constexpr const char* CreateFailure(int iType)
{
	switch (iType)
	{
	case ELEMENT_PED:
		return "Failed to create ped";
	case ELEMENT_PLAYER:
		return "Failed to create player";
	case ELEMENT_OBJECT:
		return "Failed to create object";
	case ELEMENT_BUILDING:
		return "Failed to create building";
	case ELEMENT_MARKER:
		return "Failed to create marker";
	case ELEMENT_PICKUP:
		return "Failed to create pickup";
	default:
		return "Failed to create blip";
	}
}

// Registers the element, owned by the calling resource.
bool Register(CRovikServerManager& Manager, CNetObject* pElement, CResource* pResource)
{
	pElement->SetResource(pResource);
	return Manager.RegisterNetObject(pElement);
}

// Registers the element and hands it to the script, or fails with the error of its kind.
template <typename T>
Result<Strong<T>> Finish(CRovikServerManager& Manager, Strong<T> pElement, CResource* pResource, int iType)
{
	if (!Register(Manager, pElement, pResource))
		return Fail("%s", CreateFailure(iType));
	return pElement;
}

// The same for the hand-written create functions, once the calling resource is checked.
bool FinishNative(CNativeState* pState, CRovikServerManager& Manager, CNetObject* pElement, int iType)
{
	if (!pState->CheckCallerRunning())
		return false;
	if (!Register(Manager, pElement, pState->m_pResource))
		return pState->Error("%s", CreateFailure(iType));
	pState->ReturnObject(pElement);
	return true;
}

Result<Strong<CServerVehicle>> CreateVehicle(CRovikServerManager& Manager, int32_t iModel, const CVector3D& vecPosition,
                                             RunningCaller Resource)
{
	Strong<CServerVehicle> pVehicle =
	    Make<CServerVehicle>(Manager, iModel == TRAIN_MODEL ? ELEMENT_TRAIN : ELEMENT_VEHICLE);
	pVehicle->SetModelIndex(iModel);
	// Registered before its owner and position are set; clients see it only by streaming, so
	// they receive the final values either way.
	if (!Manager.RegisterNetObject(pVehicle))
		return Fail("Failed to create vehicle");
	pVehicle->SetResource(Resource);
	pVehicle->SetPosition(vecPosition);
	return pVehicle;
}

// createPed and createPlayer.
template <int TYPE>
Result<Strong<CServerPed>> CreatePed(CRovikServerManager& Manager, int32_t iModel, const CVector3D& vecPosition,
                                     RunningCaller Resource)
{
	Strong<CServerPed> pPed = Make<CServerPed>(Manager, TYPE);
	pPed->m_uiPedType = TYPE == ELEMENT_PED ? SCRIPT_PED_TYPE : 0;
	pPed->SetModelIndex(iModel);
	pPed->SetPosition(vecPosition);
	Result<Strong<CServerPed>> Made = Finish(Manager, std::move(pPed), Resource, TYPE);
	if (Made.m_bDone)
		Made.m_Value->OnSpawned();
	return Made;
}

// createObject and createBuilding.
template <int TYPE>
Result<Strong<CServerEntity>> CreateEntity(CRovikServerManager& Manager, int32_t iModel, const CVector3D& vecPosition,
                                           RunningCaller Resource)
{
	Strong<CServerEntity> pEntity = Make<CServerEntity>(Manager, TYPE);
	pEntity->SetModelIndex(iModel);
	pEntity->SetPosition(vecPosition);
	return Finish(Manager, std::move(pEntity), Resource, TYPE);
}

// Hand-written: the pickup type is refused before the calling resource is checked.
bool FunctionCreatePickup(CNativeState* pState, int, void* pUser)
{
	int iModel;
	CVector3D vecPosition;
	int iPickupType = 2;
	if (!pState->CheckNumber(0, iModel) || !OptionalPosition(pState, 1, vecPosition))
		return false;
	if (pState->GetArgumentCount() > 2 && !pState->CheckNumber(2, iPickupType))
		return false;
	if (iPickupType == 0)
		return pState->Error("Pickup type 0 is invalid");
	CRovikServerManager* pManager = Manager(pUser);
	Strong<CServerPickup> pPickup = Make<CServerPickup>(*pManager, ELEMENT_PICKUP);
	pPickup->m_uiModel = uint32_t(iModel);
	pPickup->m_ucPickupType = uint8_t(iPickupType);
	pPickup->SetPosition(vecPosition);
	return FinishNative(pState, *pManager, pPickup, ELEMENT_PICKUP);
}

Result<Strong<CServerMarker>> CreateSphere(CRovikServerManager& Manager, const CVector3D& vecPosition, float fRadius,
                                           RunningCaller Resource)
{
	Strong<CServerMarker> pMarker = Make<CServerMarker>(Manager, ELEMENT_MARKER);
	pMarker->SetPosition(vecPosition);
	pMarker->m_fRadius = fRadius;
	return Finish(Manager, std::move(pMarker), Resource, ELEMENT_MARKER);
}

// The size of a blip made by a script that gives none.
constexpr int DEFAULT_BLIP_SIZE = 2;

// The optional integer at that argument, else the default.
bool OptionalNumber(CNativeState* pState, int iIndex, int& iValue, int iDefault)
{
	iValue = iDefault;
	return pState->GetArgumentCount() <= size_t(iIndex) || pState->CheckNumber(iIndex, iValue);
}

// A blip shows an icon when it has one, else a plain mark of the colour.
void SetBlipLook(CServerBlip* pBlip, int iIcon, int iSize, int iColour)
{
	if (iIcon != 0)
	{
		pBlip->m_ucFlags |= CServerBlip::BLIP_FLAG_ICON;
		pBlip->m_uiIconOrColour = uint32_t(iIcon);
	}
	else
		pBlip->m_uiIconOrColour = uint32_t(iColour);
	pBlip->m_ucSize = uint8_t(iSize);
}

// createBlip(icon, position, size = 2, colour = 0)
Result<Strong<CServerBlip>> CreateBlip(CRovikServerManager& Manager, int32_t iIcon, const CVector3D& vecPosition,
                                       int32_t iSize, int32_t iColour, RunningCaller Resource)
{
	Strong<CServerBlip> pBlip = Make<CServerBlip>(Manager, ELEMENT_BLIP);
	pBlip->SetPosition(vecPosition);
	SetBlipLook(pBlip, iIcon, iSize, iColour);
	return Finish(Manager, std::move(pBlip), Resource, ELEMENT_BLIP);
}

// createBlipAttachedTo(element, icon, size = 2, colour = 0, flag A = true, flag B = false).
// Hand-written: a blip that cannot attach fails before the calling resource is checked.
bool FunctionCreateBlipAttachedTo(CNativeState* pState, int, void* pUser)
{
	CNetObject* pParent = nullptr;
	int iIcon, iSize, iColour;
	bool bFlagA = true, bFlagB = false;
	if (!ScriptObjects::CheckElement(pState, 0, false, &pParent) || !pState->CheckNumber(1, iIcon) ||
	    !OptionalNumber(pState, 2, iSize, DEFAULT_BLIP_SIZE) || !OptionalNumber(pState, 3, iColour, 0))
		return false;
	if ((pState->GetArgumentCount() > 4 && !pState->CheckBoolean(4, bFlagA)) ||
	    (pState->GetArgumentCount() > 5 && !pState->CheckBoolean(5, bFlagB)))
		return false;
	CRovikServerManager* pManager = Manager(pUser);
	Strong<CServerBlip> pBlip = Make<CServerBlip>(*pManager, ELEMENT_BLIP);
	// An element has room for eight children: a blip that could not attach would sit at the
	// origin instead of following the element.
	if (!pBlip->SetParent(pParent))
		return pState->Error("Failed to create blip");
	SetBlipLook(pBlip, iIcon, iSize, iColour);
	pBlip->m_ucFlags = uint8_t((pBlip->m_ucFlags & ~(CServerBlip::BLIP_FLAG_A | CServerBlip::BLIP_FLAG_B)) |
	                           (bFlagA ? CServerBlip::BLIP_FLAG_A : 0) | (bFlagB ? CServerBlip::BLIP_FLAG_B : 0));
	if (!FinishNative(pState, *pManager, pBlip, ELEMENT_BLIP))
	{
		pBlip->SetParent(nullptr);
		return false;
	}
	return true;
}

// The client's own player belongs to the client's dimension, but until SetPlayer the client has
// none, so the stream-in test would place the client in no dimension and hold the create record
// back until a frame after packet 28. The test counts the player in every dimension for this send.
void SendOwnPlayer(CRovikServerManager* pManager, CNetMachine* pClient, CNetObject* pPlayer)
{
	const bool bAllDimensions = pPlayer->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS);
	pPlayer->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pManager->SendCreatePacket(pClient, pPlayer);
	pPlayer->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, bAllDimensions);
}

// spawnPlayer(client, position, heading = 0, skin = 0, interior = 0, dimension = 0): a new player
// element synced by the client and made its player; it belongs to no resource. Hand-written: the
// console is refused before the other arguments are checked.
bool FunctionSpawnPlayer(CNativeState* pState, int, void* pUser)
{
	CNetMachine* pClient = nullptr;
	CVector3D vecPosition;
	float fHeading = 0.0f;
	int iSkin, iInterior, iDimension;
	if (!ScriptObjects::CheckConnectedClient(pState, 0, false, &pClient, ScriptObjects::CONSOLE_HAS_NO_PLAYER) ||
	    !pState->CheckVector3D(1, vecPosition))
		return false;
	if ((pState->GetArgumentCount() > 2 && !pState->CheckNumber(2, fHeading)) || !OptionalNumber(pState, 3, iSkin, 0) ||
	    !OptionalNumber(pState, 4, iInterior, 0) || !OptionalNumber(pState, 5, iDimension, 0))
		return false;
	CRovikServerManager* pManager = Manager(pUser);
	Strong<CNetMachine> pHoldClient(pClient);
	pClient->DespawnPlayer();
	Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(*pManager, ELEMENT_PLAYER);
	pPlayer->SetModelIndex(iSkin);
	pPlayer->SetSyncer(pClient, true);
	pPlayer->SetHeading(fHeading);
	pPlayer->SetPosition(vecPosition);
	pPlayer->SetInterior(uint8_t(iInterior));
	pPlayer->SetDimension(iDimension);
	if (!pManager->RegisterNetObject(pPlayer))
		return true;
	SendOwnPlayer(pManager, pClient, pPlayer);
	// A stream-in handler may have destroyed it, or the client may have gone.
	if (pPlayer->IsLocal() || pClient->GetIndex() < 0)
		return true;
	pClient->SetPlayer(pPlayer);
	pPlayer->OnSpawned();
	return true;
}

// Packet 151 to that client alone; the console, which has no camera, is refused.
Result<void> SetCameraInterior(CRovikClient& Client, int32_t iInterior)
{
	if (const char* szWhy = ScriptObjects::WhyUnconnected(&Client, ScriptObjects::CONSOLE_HAS_NO_CAMERA))
		return Fail("%s", szWhy);
	Client.m_ucCameraInterior = uint8_t(iInterior);
	Packet packet(PACKET_CAMERA_INTERIOR);
	CBinaryWriter(&packet).WriteUInt8(Client.m_ucCameraInterior);
	Client.SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return {};
}

// Registered elements of the kind (every bit of it set in their type), in table-slot order.
template <uint32_t KIND> CArgumentArray* GetElementsOfKind(CRovikServerManager& Manager)
{
	auto* pElements = new CArgumentArray();
	for (size_t i = 0; i < Manager.GetSlotLimit(); i++)
		if (CNetObject* pElement = Manager.GetObjectInSlot(i); pElement != nullptr && pElement->IsType(KIND))
			pElements->AddObject(pElement);
	return pElements;
}

template <uint32_t KIND> int32_t GetElementCountOfKind(CRovikServerManager& Manager)
{
	int32_t iCount = 0;
	for (size_t i = 0; i < Manager.GetSlotLimit(); i++)
		if (CNetObject* pElement = Manager.GetObjectInSlot(i); pElement != nullptr && pElement->IsType(KIND))
			iCount++;
	return iCount;
}

// getPeds and getPedCount, and so on for each kind.
template <uint32_t KIND>
void BindKind(ReflectedNamespace* pNamespace, const char* szList, const char* szCount, CRovikServerManager* pManager)
{
	BindMethod<&GetElementsOfKind<KIND>>(pNamespace, szList, pManager);
	BindMethod<&GetElementCountOfKind<KIND>>(pNamespace, szCount, pManager);
}

// Flags of the fade packet.
constexpr uint8_t FADE_IN = 1;
constexpr uint8_t FADE_COLOUR = 2;

// fadeCamera(client, fade in, duration = 1, colour = 0). Hand-written: the console, which has no
// camera, is refused before the other arguments are checked.
bool FunctionFadeCamera(CNativeState* pState, int, void*)
{
	CNetMachine* pClient = nullptr;
	bool bFadeIn;
	float fDuration = 1.0f;
	unsigned int uiColour = 0;
	if (!ScriptObjects::CheckConnectedClient(pState, 0, false, &pClient, ScriptObjects::CONSOLE_HAS_NO_CAMERA) ||
	    !pState->CheckBoolean(1, bFadeIn))
		return false;
	if (pState->GetArgumentCount() > 2 && !pState->CheckNumber(2, fDuration))
		return false;
	if (pState->GetArgumentCount() > 3 && !pState->CheckNumber(3, uiColour))
		return false;
	Packet packet(PACKET_FADE_CAMERA);
	CBinaryWriter Writer(&packet);
	Writer.WriteUInt8(uint8_t((bFadeIn ? FADE_IN : 0) | (uiColour != 0 ? FADE_COLOUR : 0)));
	Writer.WriteSingle(fDuration);
	if (uiColour != 0)
		Writer.WriteUInt32(uiColour);
	pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_DEFAULT);
	return true;
}

} // namespace

void CRovikServerManager::RegisterFunctions(ReflectedNamespace* pGlobal, CDefineHandlers* pDefines)
{
	m_ScriptClasses = RegisterElementFunctions(pGlobal, this, pDefines);
	ReflectedNamespace* pRovik = RegisterWorldFunctions(pGlobal, m_pWorld);
	using tAtOrigin = Optional<CVector3D(0, 0, 0)>;
	BindMethod<&CreateVehicle, tAtOrigin>(pRovik, "createVehicle", this);
	BindMethod<&CreatePed<ELEMENT_PED>, tAtOrigin>(pRovik, "createPed", this);
	BindMethod<&CreatePed<ELEMENT_PLAYER>, tAtOrigin>(pRovik, "createPlayer", this);
	BindMethod<&CreateEntity<ELEMENT_OBJECT>, tAtOrigin>(pRovik, "createObject", this);
	BindMethod<&CreateEntity<ELEMENT_BUILDING>, tAtOrigin>(pRovik, "createBuilding", this);
	pRovik->RegisterFunction("createPickup", "i|vi", FunctionCreatePickup, this);
	BindMethod<&CreateSphere, Optional<3.0f>>(pRovik, "createSphere", this);
	BindMethod<&CreateBlip, Optional<DEFAULT_BLIP_SIZE, 0>>(pRovik, "createBlip", this);
	pRovik->RegisterFunction("createBlipAttachedTo", "xi|iibb", FunctionCreateBlipAttachedTo, this);
	pRovik->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, this);
	RegisterSessionFunctions(pRovik, this);

	m_GameClasses = RegisterGameScriptClasses(pRovik, m_ScriptClasses.m_pElementClass);
	DefineGameConstants(pDefines);

	pGlobal->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, this);
	pGlobal->RegisterFunction("spawnPlayer", "xv|fiii", FunctionSpawnPlayer, this);
	BindProperty<&CRovikClient::m_ucCameraInterior, &SetCameraInterior>(m_ScriptClasses.m_pClientClass,
	                                                                    "cameraInterior");
	RegisterGameServerNatives(pGlobal->AddNamespace("server"), m_pServer);
	BindKind<ELEMENT_ELEMENT>(pGlobal, "getElements", "getElementCount", this);
	BindKind<ELEMENT_PHYSICAL>(pGlobal, "getPhysicals", "getPhysicalCount", this);
	BindKind<ELEMENT_PED>(pGlobal, "getPeds", "getPedCount", this);
	BindKind<ELEMENT_PLAYER>(pGlobal, "getPlayers", "getPlayerCount", this);
	BindKind<ELEMENT_VEHICLE>(pGlobal, "getVehicles", "getVehicleCount", this);
	BindKind<ELEMENT_TRAIN>(pGlobal, "getTrains", "getTrainCount", this);
	BindKind<ELEMENT_OBJECT>(pGlobal, "getObjects", "getObjectCount", this);
	BindKind<ELEMENT_BUILDING>(pGlobal, "getBuildings", "getBuildingCount", this);
	BindKind<ELEMENT_BLIP>(pGlobal, "getBlips", "getBlipCount", this);
	BindKind<ELEMENT_PICKUP>(pGlobal, "getPickups", "getPickupCount", this);
	BindKind<ELEMENT_MARKER>(pGlobal, "getMarkers", "getMarkerCount", this);
}

} // namespace Talvex3D
