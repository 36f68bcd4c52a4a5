#include <Scripting/KeyBinds.h>
#include <Scripting/KeyEvent.h>

#include <Engine/Argument.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

#include <climits>

namespace Talvex3D
{

namespace
{

CKeyBinds* Registry(void* pUser)
{
	return static_cast<CKeyBinds*>(pUser);
}

// Key and scan codes are unsigned 32-bit on the wire; those above INT_MAX stay exact as long values.
void ReturnUnsigned(CNativeState* pState, uint32_t uiValue)
{
	if (uiValue <= static_cast<uint32_t>(INT_MAX))
		pState->ReturnNumber(static_cast<int>(uiValue));
	else
		pState->ReturnNumber(static_cast<long>(uiValue));
}

// bindKey(keyCode, state, function, fireOnRepeat = false): a bind owned by the calling resource.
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
bool FunctionUnbindKey(CNativeState* pState, int, void* pUser)
{
	unsigned int uiKeyCode;
	if (!pState->CheckNumber(0, uiKeyCode))
		return false;
	pState->ReturnBoolean(Registry(pUser)->RemoveBinds(uiKeyCode, pState->m_pResource) != 0);
	return true;
}

// unbindAllKeys(): every bind of the calling resource.
bool FunctionUnbindAllKeys(CNativeState* pState, int, void* pUser)
{
	Registry(pUser)->RemoveHandlers(pState->m_pResource);
	return true;
}

CKeyEvent* This(CNativeState* pState, void* pUser)
{
	CBaseObject* pThis;
	if (!pState->GetThis(Registry(pUser)->GetKeyEventClass(), &pThis))
		return nullptr;
	return static_cast<CKeyEvent*>(pThis);
}

bool FunctionPreventDefault(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	pEvent->PreventDefault();
	return true;
}

bool FunctionIsDefaultPrevented(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	pState->ReturnBoolean(pEvent->IsDefaultPrevented());
	return true;
}

bool FunctionGetKeyCode(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	ReturnUnsigned(pState, pEvent->m_uiKeyCode);
	return true;
}

bool FunctionGetScanCode(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	ReturnUnsigned(pState, pEvent->m_uiScanCode);
	return true;
}

bool FunctionGetMod(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	pState->ReturnNumber(static_cast<int>(pEvent->m_usMod));
	return true;
}

bool FunctionGetRepeat(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	ReturnUnsigned(pState, pEvent->m_uiRepeat);
	return true;
}

bool FunctionGetDown(CNativeState* pState, int, void* pUser)
{
	CKeyEvent* pEvent = This(pState, pUser);
	if (pEvent == nullptr)
		return false;
	pState->ReturnBoolean(pEvent->m_bDown != 0);
	return true;
}

} // namespace

void CKeyBinds::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	// The fourth argument is optional: "iic" alone would declare only the first three.
	pNamespace->RegisterFunction("bindKey", "iic|b", FunctionBindKey, this);
	pNamespace->RegisterFunction("unbindKey", "i", FunctionUnbindKey, this);
	pNamespace->RegisterFunction("unbindAllKeys", "", FunctionUnbindAllKeys, this);

	m_pKeyEventClass = pNamespace->NewClass("KeyEvent");
	m_pKeyEventClass->RegisterFunction("preventDefault", "t", FunctionPreventDefault, this);
	m_pKeyEventClass->RegisterFunction("isDefaultPrevented", "t", FunctionIsDefaultPrevented, this);
	m_pKeyEventClass->AddProperty(this, "keyCode", ARGUMENT_INTEGER, FunctionGetKeyCode, nullptr);
	m_pKeyEventClass->AddProperty(this, "scanCode", ARGUMENT_INTEGER, FunctionGetScanCode, nullptr);
	m_pKeyEventClass->AddProperty(this, "mod", ARGUMENT_INTEGER, FunctionGetMod, nullptr);
	m_pKeyEventClass->AddProperty(this, "repeat", ARGUMENT_INTEGER, FunctionGetRepeat, nullptr);
	m_pKeyEventClass->AddProperty(this, "down", ARGUMENT_BOOLEAN, FunctionGetDown, nullptr);
}

} // namespace Talvex3D
