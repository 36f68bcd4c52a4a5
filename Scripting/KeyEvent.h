#pragma once

#include <Engine/BaseObject.h>
#include <Engine/ScriptClassName.h>

#include <cstdint>

namespace Talvex3D
{

class CKeyBinds;

// One key report of a client, as the bound functions see it: script class "KeyEvent".
class CKeyEvent : public CBaseObject
{
  public:
	CKeyEvent(CKeyBinds* pKeyBinds, uint32_t uiKeyCode, uint32_t uiScanCode, uint16_t usMod, uint32_t uiRepeat,
	          bool bDown);

	void PreventDefault()
	{
		m_bDefaultPrevented = 1;
	}
	bool IsDefaultPrevented() const
	{
		return m_bDefaultPrevented != 0;
	}

	CKeyBinds* m_pKeyBinds;
	uint8_t m_bDefaultPrevented = 0;
	uint32_t m_uiScanCode;
	uint32_t m_uiKeyCode;
	uint16_t m_usMod;
	uint32_t m_uiRepeat;
	// 1 when the key went down, 0 when it was released.
	uint8_t m_bDown;
};

template <> inline constexpr const char* ScriptClassName<CKeyEvent> = "KeyEvent";

} // namespace Talvex3D
