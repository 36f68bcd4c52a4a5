#include <Scripting/KeyBinds.h>
#include <Scripting/KeyEvent.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>

#include <vector>

namespace Talvex3D
{

CScriptKeyBind::CScriptKeyBind(CKeyBinds* pKeyBinds, CResource* pResource, uint32_t uiKeyCode, uint32_t uiState,
                               bool bFireOnRepeat, CFunction* pFunction)
    : m_pKeyBinds(pKeyBinds), m_pResource(pResource), m_uiKeyCode(uiKeyCode), m_uiState(uiState),
      m_bFireOnRepeat(bFireOnRepeat), m_pFunction(pFunction)
{
}

void CScriptKeyBind::Execute(CBaseObject* pClient, CKeyEvent* pEvent)
{
	CArgumentArray Arguments(2);
	Arguments.AddObject(pEvent);
	if (m_pKeyBinds->GetPassClient())
		Arguments.AddObject(pClient);
	// A script error is reported by the binding; the other binds run either way.
	m_pFunction->Call(Arguments, nullptr);
}

bool CScriptKeyBind::Accepts(bool bDown, uint32_t uiRepeat) const
{
	if (uiRepeat > 0 && !m_bFireOnRepeat)
		return false;
	switch (m_uiState)
	{
	case KEYSTATE_UP:
		return !bDown;
	case KEYSTATE_DOWN:
		return bDown;
	case KEYSTATE_BOTH:
		return true;
	default:
		return false;
	}
}

CKeyBinds::CKeyBinds(CResourceMgr* pManager) : m_pManager(pManager)
{
}

CKeyBinds::~CKeyBinds()
{
	std::multimap<uint32_t, CKeyBind*> Binds;
	Binds.swap(m_Binds);
	for (auto& Entry : Binds)
		delete Entry.second;
}

void CKeyBinds::AddBind(uint32_t uiKeyCode, CKeyBind* pBind)
{
	// A multimap inserts after the binds already under the key, so a walk that counted the binds
	// when it began never reaches one added during it.
	m_Binds.emplace(uiKeyCode, pBind);
}

template <typename Predicate>
size_t CKeyBinds::Remove(std::multimap<uint32_t, CKeyBind*>::iterator itBegin,
                         std::multimap<uint32_t, CKeyBind*>::iterator itEnd, Predicate Matches)
{
	size_t iRemoved = 0;
	for (auto it = itBegin; it != itEnd; ++it)
	{
		if (it->second->m_bDeleted || !Matches(it->second))
			continue;
		it->second->m_bDeleted = 1;
		iRemoved++;
	}
	if (iRemoved != 0 && m_iIterating == 0)
		FinishedIterating();
	return iRemoved;
}

size_t CKeyBinds::RemoveBinds(uint32_t uiKeyCode, CResource* pResource)
{
	auto Range = m_Binds.equal_range(uiKeyCode);
	return Remove(Range.first, Range.second,
	              [pResource](CKeyBind* pBind) { return pResource == nullptr || pBind->GetResource() == pResource; });
}

size_t CKeyBinds::RemoveHandlers(CResource* pResource)
{
	return Remove(m_Binds.begin(), m_Binds.end(),
	              [pResource](CKeyBind* pBind) { return pBind->GetResource() == pResource; });
}

void CKeyBinds::FinishedIterating()
{
	// Unfiled first: destroying a bind releases its function, which may run script code.
	std::vector<CKeyBind*> Deleted;
	std::erase_if(m_Binds, [&Deleted](const auto& Entry) {
		if (!Entry.second->m_bDeleted)
			return false;
		Deleted.push_back(Entry.second);
		return true;
	});
	for (CKeyBind* pBind : Deleted)
		delete pBind;
}

void CKeyBinds::ProcessKeyReport(CBaseObject* pClient, bool bDown, uint32_t uiScanCode, uint32_t uiKeyCode,
                                 uint16_t usMod, uint32_t uiRepeat)
{
	CKeyEvent* pEvent = new CKeyEvent(this, uiKeyCode, uiScanCode, usMod, uiRepeat, bDown);
	m_iIterating++;
	// Marked binds stay filed until the walk ends, and new ones go after these, so the first
	// iCount entries of the range are the binds present when the walk began.
	auto it = m_Binds.lower_bound(uiKeyCode);
	size_t iCount = m_Binds.count(uiKeyCode);
	for (size_t i = 0; i < iCount; i++, ++it)
	{
		CKeyBind* pBind = it->second;
		if (pBind->m_bDeleted || !pBind->Accepts(bDown, uiRepeat))
			continue;
		pBind->Execute(pClient, pEvent);
	}
	if (--m_iIterating == 0)
		FinishedIterating();
	pEvent->Release();
}

size_t CKeyBinds::GetBindCount() const
{
	size_t iCount = 0;
	for (const auto& Entry : m_Binds)
		iCount += Entry.second->m_bDeleted ? 0 : 1;
	return iCount;
}

} // namespace Talvex3D
