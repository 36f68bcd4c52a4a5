/*
 * Keeps the key binds per key code and runs them on a client's key report: ProcessKeyReport wraps
 * the report in one CKeyEvent, walks that key's list and runs each bind whose Accepts admits the
 * report. RemoveBinds and RemoveHandlers both go through the private Remove template. Each bind
 * holds its function through a strong reference, so destroying a bind can run script code, and the
 * destructor and Remove are ordered around that.
 */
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
	// Any repeat count above zero marks an auto-repeat: repeat 3 on a bind made with fireOnRepeat
	// false is refused before the state is checked.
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
	// A state above KEYSTATE_BOTH never fires; bindKey refuses such states before a bind is made.
	default:
		return false;
	}
}

CKeyBinds::CKeyBinds(CResourceMgr* pManager) : m_pManager(pManager)
{
}

CKeyBinds::~CKeyBinds()
{
	// Emptied first: destroying a bind releases its function, which may run script code.
	std::map<uint32_t, CRemovalList<CKeyBind>> Binds;
	Binds.swap(m_Binds);
}

void CKeyBinds::AddBind(uint32_t uiKeyCode, CKeyBind* pBind)
{
	m_Binds[uiKeyCode].Add(pBind);
}

template <typename Predicate> size_t CKeyBinds::Remove(uint32_t uiKeyCode, Predicate Matches)
{
	auto it = m_Binds.find(uiKeyCode);
	if (it == m_Binds.end())
		return 0;
	size_t iRemoved = it->second.Remove(Matches);
	// Looked up again: a destroyed bind's function may have run script code that changed the table.
	it = m_Binds.find(uiKeyCode);
	// Erasing the list while ProcessKeyReport walks it would destroy it under the walk, so an
	// empty walked list stays until a later Remove of that key erases it.
	if (it != m_Binds.end() && !it->second.IsWalking() && it->second.GetItems().empty())
		m_Binds.erase(it);
	return iRemoved;
}

size_t CKeyBinds::RemoveBinds(uint32_t uiKeyCode, CResource* pResource)
{
	return Remove(uiKeyCode,
	              [pResource](CKeyBind* pBind) { return pResource == nullptr || pBind->GetResource() == pResource; });
}

size_t CKeyBinds::RemoveHandlers(CResource* pResource)
{
	// The keys are copied first because each Remove may erase map entries, and the script code it
	// sets off may add some, which would break a direct loop over m_Binds.
	std::vector<uint32_t> KeyCodes;
	for (const auto& [uiKeyCode, Binds] : m_Binds)
		KeyCodes.push_back(uiKeyCode);
	size_t iRemoved = 0;
	for (uint32_t uiKeyCode : KeyCodes)
		iRemoved += Remove(uiKeyCode, [pResource](CKeyBind* pBind) { return pBind->GetResource() == pResource; });
	return iRemoved;
}

void CKeyBinds::ProcessKeyReport(CBaseObject* pClient, bool bDown, uint32_t uiScanCode, uint32_t uiKeyCode,
                                 uint16_t usMod, uint32_t uiRepeat)
{
	// One event is shared by every bind of the report, so a bind that calls preventDefault is seen
	// by later binds through isDefaultPrevented.
	CKeyEvent* pEvent = new CKeyEvent(this, uiKeyCode, uiScanCode, usMod, uiRepeat, bDown);
	if (auto it = m_Binds.find(uiKeyCode); it != m_Binds.end())
	{
		// Binds made by a bound function wait for the next report.
		it->second.Walk([&](CKeyBind* pBind) {
			if (pBind->Accepts(bDown, uiRepeat))
				pBind->Execute(pClient, pEvent);
		});
	}
	pEvent->Release();
}

size_t CKeyBinds::GetBindCount() const
{
	size_t iCount = 0;
	for (const auto& [uiKeyCode, Binds] : m_Binds)
		iCount += Binds.GetCount();
	return iCount;
}

} // namespace Talvex3D
