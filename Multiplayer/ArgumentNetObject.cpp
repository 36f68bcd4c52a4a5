/*
 * Implements the script value that refers to an element. It keeps a counted hold on the element
 * its id resolves to, and it also stores the id separately. That way the value can still be
 * written after its element is gone, or when no element was ever found. Reading takes the manager
 * from the context if none was given, then resolves the id. Writing sends the current id of an
 * element that is not local, and the stored id otherwise.
 */
#include <Multiplayer/ArgumentNetObject.h>

#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CArgumentNetObject::CArgumentNetObject(CNetObjectMgr* pManager, CNetObject* pObject)
    : CArgumentObject(pObject, ARGUMENT_NETOBJECT), m_pManager(pManager),
      m_uiId(pObject != nullptr ? static_cast<uint32_t>(pObject->GetId()) : UINT32_MAX)
{
	SetContext(pManager);
}

CArgumentNetObject::CArgumentNetObject(CNetObjectMgr* pManager, uint32_t uiId)
    : CArgumentObject(nullptr, ARGUMENT_NETOBJECT), m_pManager(pManager), m_uiId(uiId)
{
	SetContext(pManager);
	if (pManager != nullptr)
		Hold(pManager->FromId(static_cast<int32_t>(uiId)));
}

// The new element gets its reference before the old one is released, so holding the same element
// again never lets its count reach zero in between.
void CArgumentNetObject::Hold(CNetObject* pObject)
{
	if (pObject != nullptr)
		pObject->AddRef();
	if (m_pObject != nullptr)
		m_pObject->Release();
	m_pObject = pObject;
}

CNetObject* CArgumentNetObject::GetNetObject() const
{
	return static_cast<CNetObject*>(m_pObject);
}

uint32_t CArgumentNetObject::GetId() const
{
	CNetObject* pObject = GetNetObject();
	if (pObject != nullptr && !pObject->IsLocal())
		return static_cast<uint32_t>(pObject->GetId());
	return m_uiId;
}

bool CArgumentNetObject::Read(Stream* pStream)
{
	uint32_t uiId;
	if (!CBinaryReader(pStream).ReadUInt32(&uiId))
		return false;
	if (m_pManager == nullptr)
		m_pManager = static_cast<CNetObjectMgr*>(GetContext());
	m_uiId = uiId;
	Hold(m_pManager != nullptr ? m_pManager->FromId(static_cast<int32_t>(uiId)) : nullptr);
	return true;
}

bool CArgumentNetObject::GetSize(size_t& iSize) const
{
	iSize = sizeof(uint32_t);
	return true;
}

bool CArgumentNetObject::Write(Stream* pStream) const
{
	return CBinaryWriter(pStream).WriteUInt32(GetId());
}

CArgument* CArgumentNetObject::Clone() const
{
	// The constructor takes the element's current id. The stored id is then copied over it, so the
	// clone writes exactly what the original would.
	auto* pClone = new CArgumentNetObject(m_pManager, GetNetObject());
	pClone->m_uiId = m_uiId;
	pClone->SetContext(GetContext());
	return pClone;
}

void CArgumentNetObject::RegisterFactory()
{
	CArgument::SetNetObjectFactory(
	    []() -> CArgument* { return new CArgumentNetObject(nullptr, static_cast<CNetObject*>(nullptr)); });
}

} // namespace Talvex3D
