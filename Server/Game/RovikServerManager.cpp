/*
 * Builds the game's elements and turns resource maps into vehicles and pickups. Construction also
 * makes the game's world and the script events that the packet handlers fire. Create pairs
 * NewElement's plain allocation with a script class, so scripts see each element with its own
 * class. LoadMap reads position, angle and model from map attributes through a few text helpers;
 * an attribute stored as a number is first written out as text, so one path parses both kinds.
 * Elements come out unregistered, holding one reference, and LoadMap registers them itself.
 */
#include <Server/Core/GameIds.h>
#include <Server/Game/Elements/ServerBlip.h>
#include <Server/Game/Elements/ServerBuilding.h>
#include <Server/Game/Elements/ServerMarker.h>
#include <Server/Game/Elements/ServerObject.h>
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/EventHandlers.h>
#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Argument.h>
#include <Engine/ArgumentMap.h>
#include <Engine/ElementChunk.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Talvex3D
{

// The world is seeded with the clock's ticks at construction. The events are created here, so they
// exist before any packet handler asks for one.
CRovikServerManager::CRovikServerManager(CRovikServer* pServer)
    : CServerManager(pServer->GetScripts().GetResourceMgr()->GetEventHandlers(), true, pServer->GetNetSystem(),
                     &pServer->GetClients().GetNetMachines(), pServer->GetClock()),
      m_pServer(pServer), m_pWorld(Strong<CWorld>::Adopt(new CWorld(uint32_t(pServer->GetClock().GetTicks()))))
{
	m_pWorld->SetManager(this);
	CreateEvents();
}

void CRovikServerManager::CreateEvents()
{
	struct tEventDefinition
	{
		const char* m_szName;
		const char* m_szDescription;
		int m_iArguments;
		bool m_bCancellable;
	};
	// Indexed by eGameEvent, so the order must follow the enum. The argument counts match what the
	// handlers pass, such as 5 for OnPedWasted. Only the cancellable events are triggered with a
	// prevented flag.
	static const tEventDefinition s_rgEvents[EVENT_COUNT] = {
	    {"OnPedCrouch", "Called when a ped starts crouching", 1, false},
	    {"OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true},
	    {"OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true},
	    {"OnPedFall", "Called when a ped starts falling to floor", 4, false},
	    {"OnPedJump", "Called when a ped starts jumping", 1, false},
	    {"OnPedSpawn", "Called when a ped is spawned.", 1, false},
	    {"OnPedUncrouch", "Called when a ped starts uncrouching", 1, false},
	    {"OnPedWasted", "Called when a ped is wasted.", 5, false},
	    {"OnPickupCollected", "Called when a pickup is collected", 2, false},
	    {"OnReceivePacket", "Called when a packet is received", 2, true},
	};
	EventHandlers::CEventHandlers* pHandlers = m_pServer->GetScripts().GetResourceMgr()->GetEventHandlers();
	for (size_t i = 0; i < EVENT_COUNT; i++)
	{
		const tEventDefinition& Event = s_rgEvents[i];
		m_rgpEvents[i] =
		    pHandlers->CreateEventType(Event.m_szName, Event.m_szDescription, Event.m_iArguments, Event.m_bCancellable);
	}
}

bool CRovikServerManager::IsIVGame() const
{
	return Talvex3D::IsIVGame(m_pServer->GetIdentity().m_iGameId);
}

CNetObject* CRovikServerManager::Create(int iType)
{
	// NewElement gives null for an unknown type, and Create returns that null unchanged.
	CNetObject* pElement = NewElement(iType);
	if (pElement != nullptr)
	{
		// Scripts see each element as an object of its own class once the classes exist.
		ReflectedClass* pClass = m_GameClasses.ForType(uint32_t(iType));
		// A type with no game class falls back to the generic element class.
		pElement->SetReflectedClass(pClass != nullptr ? pClass : m_ScriptClasses.m_pElementClass);
	}
	return pElement;
}

CNetObject* CRovikServerManager::NewElement(int iType)
{
	switch (iType)
	{
	case ELEMENT_PED:
		return new CServerPed(this);
	case ELEMENT_PLAYER:
		return new CServerPlayer(this);
	case ELEMENT_VEHICLE:
		return new CServerVehicle(this);
	case ELEMENT_TRAIN:
		return new CServerTrain(this);
	case ELEMENT_OBJECT:
		return new CServerObject(this);
	case ELEMENT_BUILDING:
		return new CServerBuilding(this);
	case ELEMENT_BLIP:
		return new CServerBlip(this);
	case ELEMENT_PICKUP:
		return new CServerPickup(this);
	case ELEMENT_MARKER:
		return new CServerMarker(this);
	default:
		return nullptr;
	}
}

namespace
{

// The attribute's text, null when absent; a value held as a number (binary documents) is given
// as its decimal text.
const char* GetAttributeText(const CElementChunk* pElement, const char* szName, char (&szBuffer)[64])
{
	// A chunk with no attributes counts as absent.
	const CArgument* pValue = pElement->GetAttributes() != nullptr ? pElement->GetAttributes()->Get(szName) : nullptr;
	if (pValue == nullptr)
		return nullptr;
	if (pValue->IsString())
		return pValue->ToString();
	double dValue = 0.0;
	// A value that is neither a string nor a number gives an empty text, which strtod reads as 0.
	if (!pValue->ToNumber(dValue))
		return "";
	// %.17g keeps every double exact; a stored 1.5 becomes "1.5".
	snprintf(szBuffer, sizeof(szBuffer), "%.17g", dValue);
	return szBuffer;
}

// The leading decimal number of an attribute, or the default when the attribute is absent.
double GetNumber(const CElementChunk* pElement, const char* szName, const char* szOther, double dDefault)
{
	char szBuffer[64];
	const char* szText = GetAttributeText(pElement, szName, szBuffer);
	// The second name is tried only when the first is absent: with no posX, the x attribute is
	// used.
	if (szText == nullptr && szOther != nullptr)
		szText = GetAttributeText(pElement, szOther, szBuffer);
	// Only the leading number is read: "12abc" gives 12, and text with no number gives 0.
	return szText != nullptr ? std::strtod(szText, nullptr) : dDefault;
}

CVector3D GetMapPosition(const CElementChunk* pElement)
{
	return CVector3D(float(GetNumber(pElement, "posX", "x", 0.0)), float(GetNumber(pElement, "posY", "y", 0.0)),
	                 float(GetNumber(pElement, "posZ", "z", 0.0)));
}

// The model attribute as a base-10 integer; false when absent.
bool GetModel(const CElementChunk* pElement, long& lModel)
{
	char szBuffer[64];
	const char* szText = GetAttributeText(pElement, "model", szBuffer);
	if (szText == nullptr)
		return false;
	// A fractional model such as "400.7" gives 400.
	lModel = std::strtol(szText, nullptr, 10);
	return true;
}

} // namespace

bool CRovikServerManager::LoadMap(const CElementChunk* pMap, CResource* pResource)
{
	if (pMap == nullptr)
		return true;
	// Only direct children that are element chunks are looked at; names are matched
	// case-insensitively, and unknown names are skipped.
	for (const CChunk* pChunk : pMap->GetChildren())
	{
		if (pChunk->GetType() != CHUNK_ELEMENT)
			continue;
		const CElementChunk* pElement = static_cast<const CElementChunk*>(pChunk);
		if (strcasecmp(pElement->GetName(), "vehicle") == 0)
		{
			Strong<CServerVehicle> pVehicle =
			    Strong<CServerVehicle>::Adopt(static_cast<CServerVehicle*>(Create(ELEMENT_VEHICLE)));
			pVehicle->SetResource(pResource);
			const double dDegrees = GetNumber(pElement, "angle", "rotZ", 0.0);
			// Degrees are turned into radians, so an angle of 90 becomes π/2 about Z.
			pVehicle->m_Matrix.SetRotateZ(float(dDegrees * M_PI / 180.0));
			pVehicle->CServerEntity::SetPosition(GetMapPosition(pElement));
			long lModel;
			if (GetModel(pElement, lModel))
				pVehicle->SetModelIndex(int32_t(lModel));
			// The registration result is not checked; the Strong drops the load's own reference on
			// leaving the block.
			RegisterNetObject(pVehicle);
		}
		else if (strcasecmp(pElement->GetName(), "pickup") == 0)
		{
			Strong<CServerPickup> pPickup =
			    Strong<CServerPickup>::Adopt(static_cast<CServerPickup*>(Create(ELEMENT_PICKUP)));
			pPickup->SetResource(pResource);
			pPickup->SetPosition(GetMapPosition(pElement));
			long lModel;
			if (GetModel(pElement, lModel))
				pPickup->m_uiModel = uint32_t(lModel);
			RegisterNetObject(pPickup);
		}
	}
	return true;
}

} // namespace Talvex3D
