#include <Scripting/KeyBinds.h>
#include <Scripting/KeyEvent.h>

#include <Engine/Argument.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

#include <cstdint>

namespace Talvex3D
{

namespace
{

CKeyBinds* Registry(void* pUser)
{
	return static_cast<CKeyBinds*>(pUser);
}

// bindKey(keyCode, state, function, fireOnRepeat = false): a bind owned by the calling resource.
// Hand-written: the key state is refused before the calling resource is checked.
bool FunctionBindKey(CNativeState* pState, int iArgumentCount, void* pUser)
{
	unsigned int uiKeyCode;
	if (!pState->CheckNumber(0, uiKeyCode))
		return false;
	unsigned int uiState;
	if (!pState->CheckNumber(1, uiState))
		return false;
	CFunction* pFunction = pState->CheckFunction(2);
	if (pFunction == nullptr)
		return false;
	bool bFireOnRepeat = false;
	// A null in its place (an explicit nil or undefined) leaves the default.
	if (iArgumentCount > 3 && !pState->GetArgument(3)->IsNull() && !pState->CheckBoolean(3, bFireOnRepeat))
		return false;
	// A bind of any other state could never run.
	if (uiState > KEYSTATE_BOTH)
		return pState->Error("Invalid key state %u", uiState);
	if (!pState->CheckCallerRunning())
		return false;
	CKeyBinds* pKeyBinds = Registry(pUser);
	pKeyBinds->AddBind(
	    uiKeyCode, new CScriptKeyBind(pKeyBinds, pState->m_pResource, uiKeyCode, uiState, bFireOnRepeat, pFunction));
	pState->ReturnBoolean(true);
	return true;
}

// unbindKey(keyCode): the calling resource's binds of the key; true if there were any.
bool UnbindKey(CKeyBinds& KeyBinds, uint32_t uiKeyCode, Caller Resource)
{
	return KeyBinds.RemoveBinds(uiKeyCode, Resource) != 0;
}

// unbindAllKeys(): every bind of the calling resource.
void UnbindAllKeys(CKeyBinds& KeyBinds, Caller Resource)
{
	KeyBinds.RemoveHandlers(Resource);
}

// Key, scan and repeat codes are unsigned 32-bit on the wire; as 64-bit values those above
// INT_MAX reach scripts exact.
template <uint32_t CKeyEvent::*CODE> int64_t Code(const CKeyEvent& Event)
{
	return Event.*CODE;
}

bool IsDown(const CKeyEvent& Event)
{
	return Event.m_bDown != 0;
}

} // namespace

void CKeyBinds::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	// The fourth argument is optional: "iic" alone would declare only the first three.
	pNamespace->RegisterFunction("bindKey", "iic|b", FunctionBindKey, this);
	BindMethod<&UnbindKey>(pNamespace, "unbindKey", this);
	BindMethod<&UnbindAllKeys>(pNamespace, "unbindAllKeys", this);

	m_pKeyEventClass = pNamespace->NewClass("KeyEvent");
	BindMethod<&CKeyEvent::PreventDefault>(m_pKeyEventClass, "preventDefault");
	BindMethod<&CKeyEvent::IsDefaultPrevented>(m_pKeyEventClass, "isDefaultPrevented");
	BindProperty<&Code<&CKeyEvent::m_uiKeyCode>>(m_pKeyEventClass, "keyCode");
	BindProperty<&Code<&CKeyEvent::m_uiScanCode>>(m_pKeyEventClass, "scanCode");
	BindProperty<&CKeyEvent::m_usMod>(m_pKeyEventClass, "mod");
	BindProperty<&Code<&CKeyEvent::m_uiRepeat>>(m_pKeyEventClass, "repeat");
	BindProperty<&IsDown>(m_pKeyEventClass, "down");
}

} // namespace Talvex3D
