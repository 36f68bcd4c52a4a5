#pragma once

#include <cstdint>

namespace Talvex3D
{

// A 32-bit colour: alpha in the top byte, then red, green and blue.
class CARGB
{
  public:
	constexpr explicit CARGB(uint32_t uiValue = 0) : m_uiValue(uiValue)
	{
	}
	constexpr CARGB(uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue, uint8_t ucAlpha = 255)
	    : m_uiValue((uint32_t(ucAlpha) << 24) | (uint32_t(ucRed) << 16) | (uint32_t(ucGreen) << 8) | ucBlue)
	{
	}

	uint32_t m_uiValue;
};

// A colour that scripts know by name (the COLOUR_ constants).
struct tNamedColour
{
	const char* m_szName;
	CARGB m_Colour;
};

inline constexpr tNamedColour g_rgNamedColours[] = {
    {"COLOUR_TRANSPARENT", CARGB(0x00000000)}, {"COLOUR_WHITE", CARGB(0xFFFFFFFF)},
    {"COLOUR_BLACK", CARGB(0xFF000000)},       {"COLOUR_RED", CARGB(0xFFFF0000)},
    {"COLOUR_LIME", CARGB(0xFF00FF00)},        {"COLOUR_BLUE", CARGB(0xFF0000FF)},
    {"COLOUR_YELLOW", CARGB(0xFFFFFF00)},      {"COLOUR_AQUA", CARGB(0xFF00FFFF)},
    {"COLOUR_FUCHSIA", CARGB(0xFFFF00FF)},     {"COLOUR_SKYBLUE", CARGB(0xFF66CCFF)},
    {"COLOUR_SILVER", CARGB(0xFFC3C3C3)},      {"COLOUR_GREEN", CARGB(0xFF007F00)},
    {"COLOUR_ORANGE", CARGB(0xFFFF7F00)},
};

} // namespace Talvex3D
