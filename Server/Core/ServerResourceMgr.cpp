/*
 * The server's resource manager. RefreshResourceState tells every peer through the transport that
 * a resource started, with a count and its client description, or stopped, with a hash of its
 * name. RemoveThingsAssociatedWithResource destroys the resource's elements and cancels its HTTP
 * requests before the base class's clean-up.
 */
#include <Server/Core/ServerResourceMgr.h>
#include <Server/Core/ServerScripts.h>

#include <Multiplayer/HTTPMgr.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Scripting/Resource.h>

#include <Network/NetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/BinaryWriter.h>
#include <Engine/CRC32Hash.h>
#include <Engine/TalvexReference.h>

#include <cstring>

namespace Talvex3D
{

CServerResourceMgr::CServerResourceMgr(Context* pContext, CNetCompatibilityShim& Transport,
                                       const CServerScripts& Scripts, const CClock& Clock)
    : CNetGameResourceMgr(pContext, Clock), m_Transport(Transport), m_Scripts(Scripts)
{
}

void CServerResourceMgr::RefreshResourceState(CResource* pResource)
{
	// A null resource sends nothing.
	if (pResource == nullptr)
		return;
	if (pResource->IsStarted())
	{
		Packet packet(PACKET_RESOURCES_STARTED);
		// The count of descriptions that follow; exactly one is written here.
		CBinaryWriter(&packet).WriteUInt32(1);
		// A description that cannot be written is not sent cut.
		if (!pResource->WriteClientInfo(&packet))
			return;
		m_Transport.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_RESOURCES);
		return;
	}
	Packet packet(PACKET_RESOURCE_STOPPED);
	const char* szName = pResource->GetName();
	// Only a 32-bit hash of the name travels, not the name itself.
	CBinaryWriter(&packet).WriteUInt32(CRC32Hash::GetHash(szName, std::strlen(szName), true));
	m_Transport.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_RESOURCES);
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
	CNetObjectMgr* pElements = m_pElements;
	if (pElements != nullptr)
	{
		// Destroying an element may destroy others (its children): the table is read afresh each step.
		for (size_t i = 0; i < pElements->GetSlotLimit(); i++)
		{
			CNetObject* pObject = pElements->GetObjectInSlot(i);
			if (pObject != nullptr && pObject->GetResource() == pResource)
				pElements->DestroyObject(pObject, true, false);
		}
	}
	// The HTTP manager is null once the scripts are stopped, and then there is nothing to cancel.
	if (CHTTPMgr* pRequests = m_Scripts.GetHTTPMgr())
		pRequests->CancelRequests(pResource);
	// The base clean-up runs last, after the elements and requests are gone.
	CNetGameResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}

} // namespace Talvex3D
