/*
 * Keeps a fixed-size table of scripting machines looked up by a 32-bit key, the global reflected
 * namespace, a script budget built on the given clock, and a queue of environments waiting to be
 * stopped. Machines are owned by the table once added and deleted in the destructor, after the
 * namespace tree is cleared. Stop requests are served first-in first-out, with each environment
 * queued at most once.
 */
#include <Engine/Scripting.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Error.h>

#include <algorithm>
#include <cstring>

#ifndef ARRAY_COUNT
#define ARRAY_COUNT(array) (sizeof(array) / sizeof((array)[0]))
#endif

namespace Talvex3D
{

bool CFunction::RefuseStopped(const char* szResource)
{
	return SetError("Resource %s has stopped: its functions can no longer be called", szResource);
}

CScripting::CScripting(const CClock& Clock) : m_Global("global"), m_Budget(Clock)
{
}

CScripting::~CScripting()
{
	// The machines' per-class data is freed with the tree while the machines still exist.
	m_Global.Clear();
	for (size_t i = 0; i < m_VMCount; i++)
		delete m_rgVMs[i].m_pVM;
	m_VMCount = 0;
}

bool CScripting::AddVM(uint32_t uiKey, CScriptingVM* pVM)
{
	TALVEX_ASSERT(m_VMCount < ARRAY_COUNT(m_rgVMs));
	// On a full table the machine is not stored, so the destructor will not delete it.
	if (m_VMCount >= ARRAY_COUNT(m_rgVMs))
		return false;
	m_rgVMs[m_VMCount++] = {uiKey, pVM};
	return true;
}

CScriptingVM* CScripting::GetVM(const char* szName) const
{
	// Only keys are compared, so a machine is found only when its AddVM key came from this same
	// hash call; the first match in insertion order wins.
	uint32_t uiKey = CRC32Hash::GetHash(szName, std::strlen(szName), false);
	for (size_t i = 0; i < m_VMCount; i++)
		if (m_rgVMs[i].m_uiKey == uiKey)
			return m_rgVMs[i].m_pVM;
	return nullptr;
}

void CScripting::CollectGarbage()
{
	for (size_t i = 0; i < m_VMCount; i++)
		m_rgVMs[i].m_pVM->CollectGarbage();
}

void CScripting::RequestStop(CScriptEnvironment* pEnvironment)
{
	// The linear search keeps each environment queued once, however often a stop is requested.
	if (std::find(m_StopRequests.begin(), m_StopRequests.end(), pEnvironment) == m_StopRequests.end())
		m_StopRequests.push_back(pEnvironment);
}

CScriptEnvironment* CScripting::TakeStopRequest()
{
	if (m_StopRequests.empty())
		return nullptr;
	CScriptEnvironment* pEnvironment = m_StopRequests.front();
	m_StopRequests.erase(m_StopRequests.begin());
	return pEnvironment;
}

void CScripting::ForgetStopRequest(CScriptEnvironment* pEnvironment)
{
	// Removes every copy, and does nothing when the environment is not queued.
	std::erase(m_StopRequests, pEnvironment);
}

bool CScripting::CanTakeInBulk(const CArgumentArray& Arguments) const
{
	// With no machines registered this is true.
	for (size_t i = 0; i < m_VMCount; i++)
		if (!m_rgVMs[i].m_pVM->CanTakeInBulk(Arguments))
			return false;
	return true;
}

} // namespace Talvex3D
