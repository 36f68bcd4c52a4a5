/*
 * Defines the game ids, the element kinds and the server's version parts as integer script
 * constants, each a name and value pair taken from a fixed table and passed to the given define
 * handler.
 */
#include <Server/Core/GameIds.h>
#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/GameConstants.h>

#include <Engine/DefineHandlers.h>

namespace Talvex3D
{

void DefineGameConstants(CDefineHandlers* pDefines)
{
	// One table row: the script-visible name and the integer it stands for.
	struct tConstant
	{
		const char* m_szName;
		int m_iValue;
	};
	// The marker's kind has no name for scripts.
	static const tConstant s_rgConstants[] = {
	    {"GAME_UNKNOWN", GAME_UNKNOWN},
	    {"GAME_ROVIK_III", GAME_ROVIK_III},
	    {"GAME_ROVIK_DUSKPORT", GAME_ROVIK_DUSKPORT},
	    {"GAME_ROVIK_TAMSOR", GAME_ROVIK_TAMSOR},
	    {"GAME_ROVIK_IV", GAME_ROVIK_IV},
	    {"GAME_ROVIK_IV_KELLMOOR", GAME_ROVIK_IV_KELLMOOR},
	    {"GAME_BRAKKA", GAME_BRAKKA},
	    {"ELEMENT_ELEMENT", ELEMENT_ELEMENT},
	    {"ELEMENT_TRANSFORMABLE", ELEMENT_TRANSFORMABLE},
	    {"ELEMENT_ENTITY", ELEMENT_ENTITY},
	    {"ELEMENT_PHYSICAL", ELEMENT_PHYSICAL},
	    {"ELEMENT_PED", ELEMENT_PED},
	    {"ELEMENT_PLAYER", ELEMENT_PLAYER},
	    {"ELEMENT_VEHICLE", ELEMENT_VEHICLE},
	    {"ELEMENT_TRAIN", ELEMENT_TRAIN},
	    {"ELEMENT_OBJECT", ELEMENT_OBJECT},
	    {"ELEMENT_BUILDING", ELEMENT_BUILDING},
	    {"ELEMENT_BLIP", ELEMENT_BLIP},
	    {"ELEMENT_PICKUP", ELEMENT_PICKUP},
	    {"SERVER_VERSION_MAJOR", 1},
	    {"SERVER_VERSION_MINOR", 5},
	    {"SERVER_VERSION_PATCH", 6},
	};
	// Without a handler nothing is defined and the call simply returns.
	if (pDefines == nullptr)
		return;
	// Rows are defined in table order; every name in the table is distinct, so each is defined
	// once per call.
	for (const tConstant& Constant : s_rgConstants)
		pDefines->Define(Constant.m_szName, Constant.m_iValue);
}

} // namespace Talvex3D
