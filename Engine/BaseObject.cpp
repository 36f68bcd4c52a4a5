#include <Engine/Assert.h>
#include <Engine/BaseObject.h>

#include <Engine/Argument.h>

namespace Talvex3D
{

int32_t CRefCounted::GetRefCount()
{
	return m_iRefCount.load();
}

int32_t CRefCounted::AddRef()
{
	return m_iRefCount.fetch_add(1) + 1;
}

int32_t CRefCounted::Release()
{
	int32_t iCount = m_iRefCount.fetch_sub(1) - 1;
	if (iCount == 0)
		delete this;
	return iCount;
}

CBaseObject::~CBaseObject()
{
	m_bDestroying = true;
	// Weak pointers go first, so nothing the user data does below can reach this object through them.
	for (CBaseObject** ppSlot : m_WeakSlots)
		*ppSlot = nullptr;
	m_WeakSlots.clear();
	delete m_pUser;
	delete m_pScriptReference;
	delete m_pJSScriptReference;
	delete m_pSqScriptReference;
}

int32_t CBaseObject::Release()
{
	int32_t iBefore = m_iRefCount.fetch_sub(1);
	if (iBefore > 1)
		return iBefore - 1;
	// References dropped by our own destructor must not start a second destruction.
	if (m_bDestroying)
		return 0;
	// The JavaScript wrapper may veto: its garbage collector ends the object later.
	if (m_pJSScriptReference != nullptr && m_pJSScriptReference->Destruct())
		return 0;
	Obliterate();
	return 0;
}

void CBaseObject::Obliterate()
{
	m_bDestroying = true;
	delete this;
}

ReflectedClass* CBaseObject::GetReflectedClass()
{
	return m_pReflectedClass;
}

CArgument* CBaseObject::CreateArgument()
{
	return new CArgumentObject(this);
}

bool CBaseObject::CreateReference(CBaseObject** ppSlot)
{
	if (m_bDestroying)
		return false;
	m_WeakSlots.insert(ppSlot);
	return true;
}

void CBaseObject::RemoveReference(CBaseObject** ppSlot)
{
	m_WeakSlots.erase(ppSlot);
}

void CBaseObject::AddUserData(IUserData* pData)
{
	TALVEX_ASSERT(!m_pUser);
	if (m_pUser == nullptr)
		m_pUser = pData;
}

void CBaseObject::AddScriptReference(IUserData* pData)
{
	TALVEX_ASSERT(!m_pScriptReference);
	if (m_pScriptReference == nullptr)
		m_pScriptReference = pData;
}

void CBaseObject::AddJSScriptReference(IUserData* pData)
{
	TALVEX_ASSERT(!m_pJSScriptReference);
	if (m_pJSScriptReference == nullptr)
		m_pJSScriptReference = pData;
}

void CBaseObject::AddSqScriptReference(IUserData* pData)
{
	TALVEX_ASSERT(!m_pSqScriptReference);
	if (m_pSqScriptReference == nullptr)
		m_pSqScriptReference = pData;
}

} // namespace Talvex3D
