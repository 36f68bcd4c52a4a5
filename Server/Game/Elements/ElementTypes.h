#pragma once

#include <cstdint>

namespace Talvex3D
{

// Element kinds of the game: each kind's type bits include those of its bases, and bit 0x02 marks
// every element. An element is of kind K when (type & K) == K; kind 0 matches every element.
enum eElementType : uint32_t
{
	ELEMENT_ELEMENT = 0,
	ELEMENT_TRANSFORMABLE = 0x02,
	ELEMENT_ENTITY = 0x02 | 0x04,
	ELEMENT_PHYSICAL = ELEMENT_ENTITY | 0x08,
	ELEMENT_PED = ELEMENT_PHYSICAL | 0x10,
	ELEMENT_PLAYER = ELEMENT_PED | 0x40,
	ELEMENT_VEHICLE = ELEMENT_PHYSICAL | 0x80,
	ELEMENT_TRAIN = ELEMENT_VEHICLE | 0x800,
	ELEMENT_OBJECT = ELEMENT_PHYSICAL | 0x200,
	ELEMENT_BUILDING = ELEMENT_ENTITY | 0x400,
	ELEMENT_BLIP = ELEMENT_TRANSFORMABLE | 0x100,
	ELEMENT_PICKUP = ELEMENT_TRANSFORMABLE | 0x1000,
	ELEMENT_MARKER = ELEMENT_TRANSFORMABLE | 0x2000,
};

static_assert(ELEMENT_PED == 30 && ELEMENT_PLAYER == 94 && ELEMENT_VEHICLE == 142 && ELEMENT_TRAIN == 2190 &&
              ELEMENT_OBJECT == 526 && ELEMENT_BUILDING == 1030 && ELEMENT_BLIP == 258 && ELEMENT_PICKUP == 4098 &&
              ELEMENT_MARKER == 8194);

// Seats of a vehicle: 0 is the driver's.
constexpr uint8_t MAX_VEHICLE_SEATS = 9;
constexpr uint32_t INVALID_VEHICLE_ID = 0xFFFFFFFF;

} // namespace Talvex3D
