/*
 * CreateObjectsAsNeeded collects each eligible object's identifier, create and sync records into
 * one PACKET_CREATE_ELEMENTS packet. DeleteFarAwayStuff decides every departure before firing
 * events and then writes the leaving ids into a PACKET_DELETE_ELEMENTS packet. Both passes write a
 * zero count after the header and patch it through WriteCount, and they send nothing when the
 * count stays zero. The optional stream-in and stream-out events can cancel an object, and because
 * handlers may change the slot table, each object is checked again after its event. Per-client
 * progress is kept in each object's client-state bits.
 */
#pragma once

// The streaming passes as the plain walk over every slot, testing each element against the client
// from what the element and the client say of themselves now: the reference that the manager's
// indexed passes must match decision for decision, event for event and byte for byte. Used by the
// tests and the streaming benchmark only.

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/Packet.h>

#include <Scripting/EventHandlers.h>
#include <Scripting/EventType.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Talvex3D::Testing
{

class CBruteForceStreaming
{
  public:
	// The event handlers may be null (no events are fired).
	CBruteForceStreaming(CNetObjectMgr* pManager, EventHandlers::CEventHandlers* pEvents) : m_pManager(pManager)
	{
		// With null handlers both event types stay null, so Prevented never cancels anything.
		if (pEvents != nullptr)
		{
			m_pStreamIn = pEvents->GetEventType("OnElementStreamIn");
			m_pStreamOut = pEvents->GetEventType("OnElementStreamOut");
		}
	}

	void CreateObjectsAsNeeded(CNetMachine* pMachine, uint32_t uiTypeMask)
	{
		if (pMachine == nullptr || !pMachine->IsJoined() || !pMachine->IsStreaming())
			return;
		Packet packet(PACKET_CREATE_ELEMENTS);
		CBinaryWriter(&packet).WriteUInt16(0);
		uint16_t usCount = 0;
		bool bPlayerCreated = false;
		// Handlers may register and destroy elements: the table is read afresh at every step.
		for (size_t iSlot = 0; iSlot < m_pManager->GetSlotLimit(); iSlot++)
		{
			CNetObject* pObject = m_pManager->GetObjectInSlot(iSlot);
			// Objects are skipped when they have no network id, already exist for this client,
			// fail the type mask or may not stream in.
			if (pObject == nullptr || pObject->GetId() == INVALID_NETWORK_ID || pObject->IsCreatedFor(pMachine) ||
			    !pObject->IsType(uiTypeMask) || !MayStreamIn(pObject, pMachine))
				continue;
			// The strong hold keeps the object alive even if an event handler destroys it.
			Strong<CNetObject> pHold(pObject);
			// After the event, the slot may hold another object, or a handler may already have
			// created this one for the client. In either case the object is skipped.
			if (Prevented(m_pStreamIn, pObject, pMachine) || m_pManager->GetObjectInSlot(iSlot) != pObject ||
			    pObject->IsCreatedFor(pMachine))
				continue;
			// An object with no syncer takes the first client it is created for as its syncer.
			if (pObject->GetSyncer() == nullptr)
				pObject->SetSyncer(pMachine);
			CUnlimitedStream Record;
			pObject->WriteIdentifier(&Record);
			pObject->WriteCreatePacket(&Record);
			pObject->WriteSyncPacket(&Record);
			// Each record is prefixed with its 16-bit byte length, taken from the stream position.
			CBinaryWriter(&packet).WriteUInt16(static_cast<uint16_t>(Record.Tell()));
			packet.Write(Record.GetBuffer(), Record.Tell());
			size_t iClient = static_cast<size_t>(pMachine->GetIndex());
			// CREATED is set and SYNC_PENDING is cleared, since the sync data went into this
			// record. For example, a state holding only SYNC_PENDING becomes just CREATED.
			pObject->SetClientState(iClient,
			                        static_cast<uint8_t>((pObject->GetClientState(iClient) | CLIENTSTATE_CREATED) &
			                                             ~CLIENTSTATE_SYNC_PENDING));
			usCount++;
			bPlayerCreated |= pObject == pMachine->GetPlayer();
		}
		if (usCount == 0)
			return;
		WriteCount(packet, usCount);
		pMachine->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
		// The player is sent only after the packet that created it.
		if (bPlayerCreated)
			pMachine->SendPlayer();
	}

	void DeleteFarAwayStuff(CNetMachine* pMachine)
	{
		if (pMachine == nullptr || !pMachine->IsJoined())
			return;
		// Every decision first, then the events.
		std::vector<std::pair<size_t, int32_t>> Leaving;
		for (size_t iSlot = 0; iSlot < m_pManager->GetSlotLimit(); iSlot++)
		{
			CNetObject* pObject = m_pManager->GetObjectInSlot(iSlot);
			if (pObject != nullptr && pObject->IsCreatedFor(pMachine) && ShouldStreamOut(pObject, pMachine))
				Leaving.emplace_back(iSlot, pObject->GetId());
		}
		Packet packet(PACKET_DELETE_ELEMENTS);
		CBinaryWriter Writer(&packet);
		Writer.WriteUInt16(0);
		uint16_t usCount = 0;
		for (const auto& [iSlot, iId] : Leaving)
		{
			CNetObject* pObject = m_pManager->GetObjectInSlot(iSlot);
			if (pObject == nullptr || pObject->GetId() != iId || !pObject->IsCreatedFor(pMachine))
				continue;
			Strong<CNetObject> pHold(pObject);
			if (Prevented(m_pStreamOut, pObject, pMachine) || m_pManager->GetObjectInSlot(iSlot) != pObject ||
			    !pObject->IsCreatedFor(pMachine))
				continue;
			// The object stops existing for this client, and the client also gives up being its
			// syncer.
			pObject->SetCreatedFor(pMachine, false);
			if (pObject->GetSyncer() == pMachine)
				pObject->SetSyncer(nullptr, false);
			// When PossiblyDeleteObject returns true, the id is left out of the packet.
			if (m_pManager->PossiblyDeleteObject(pObject))
				continue;
			Writer.WriteUInt32(static_cast<uint32_t>(iId));
			usCount++;
		}
		if (usCount == 0)
			return;
		WriteCount(packet, usCount);
		pMachine->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_ELEMENTS);
	}

  private:
	static int32_t ClientDimension(CNetMachine* pMachine)
	{
		CNetObject* pPlayer = pMachine->GetPlayer();
		// A client with no player is given dimension -1.
		return pPlayer != nullptr ? pPlayer->GetEffectiveDimension() : -1;
	}

	static bool IsOnClientDimension(CNetObject* pObject, CNetMachine* pMachine)
	{
		return pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) ||
		       pObject->GetEffectiveDimension() == ClientDimension(pMachine);
	}

	// Whether the distance decides at all for this client.
	static bool StreamsByDistance(CNetObject* pObject, CNetMachine* pMachine)
	{
		bool bOverride =
		    pObject->GetClientState(static_cast<size_t>(pMachine->GetIndex())) & CLIENTSTATE_STREAM_OVERRIDE;
		bool bKeptForSyncer = pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine;
		// Distance is ignored when this client's override bit is set, or when the object stays for
		// its syncer and this client is that syncer.
		return !bOverride && !bKeptForSyncer && pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING);
	}

	static bool MayStreamIn(CNetObject* pObject, CNetMachine* pMachine)
	{
		if (!IsOnClientDimension(pObject, pMachine) || !pObject->HasFlag(NETOBJECT_NETWORKED))
			return false;
		float fDistance = 0.0f;
		// Stream-in requires a known distance strictly below the stream-in distance, so an unknown
		// distance keeps the object out. Stream-out needs a known distance strictly above the
		// stream-out distance. With in 100 and out 120, an object at 110 keeps whatever state it
		// has.
		if (StreamsByDistance(pObject, pMachine) &&
		    !(pObject->GetDistanceToMachine(pMachine, fDistance) && fDistance < pObject->GetStreamInDistance()))
			return false;
		return pObject->CanExistForMachine(pMachine);
	}

	static bool ShouldStreamOut(CNetObject* pObject, CNetMachine* pMachine)
	{
		if (!IsOnClientDimension(pObject, pMachine) || !pObject->HasFlag(NETOBJECT_NETWORKED))
			return true;
		float fDistance = 0.0f;
		if (StreamsByDistance(pObject, pMachine) && pObject->GetDistanceToMachine(pMachine, fDistance) &&
		    fDistance > pObject->GetStreamOutDistance())
			return true;
		return !pObject->CanExistForMachine(pMachine);
	}

	static bool Prevented(EventHandlers::CEventType* pType, CNetObject* pObject, CNetMachine* pMachine)
	{
		if (pType == nullptr || pType->GetHandlerCount() == 0)
			return false;
		// Adopt takes over the reference from new, so the array is freed when pArguments goes out
		// of scope.
		Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		pArguments->AddObject(pObject);
		pArguments->AddObject(pMachine);
		bool bPrevented = false;
		pType->Trigger(*pArguments, bPrevented);
		return bPrevented;
	}

	static void WriteCount(Packet& packet, uint16_t usCount)
	{
		// The count is written over the placeholder just after the header, and the position then
		// returns to the end of the packet.
		packet.Seek(static_cast<long>(PACKET_HEADER_SIZE), 0);
		CBinaryWriter(&packet).WriteUInt16(usCount);
		packet.Seek(0, 2);
	}

	CNetObjectMgr* m_pManager;
	// These stay null unless event handlers were given.
	EventHandlers::CEventType* m_pStreamIn = nullptr;
	EventHandlers::CEventType* m_pStreamOut = nullptr;
};

} // namespace Talvex3D::Testing
