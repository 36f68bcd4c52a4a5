/*
 * Builds the event handed to bound functions and gives it the script class from RegisterFunctions;
 * GetKeyEventClass returns null until that has run.
 */
#include <Scripting/KeyBinds.h>
#include <Scripting/KeyEvent.h>

namespace Talvex3D
{

CKeyEvent::CKeyEvent(CKeyBinds* pKeyBinds, uint32_t uiKeyCode, uint32_t uiScanCode, uint16_t usMod, uint32_t uiRepeat,
                     bool bDown)
    : m_pKeyBinds(pKeyBinds), m_uiScanCode(uiScanCode), m_uiKeyCode(uiKeyCode), m_usMod(usMod), m_uiRepeat(uiRepeat),
      m_bDown(bDown ? 1 : 0)
{
	SetReflectedClass(pKeyBinds->GetKeyEventClass());
}

} // namespace Talvex3D
