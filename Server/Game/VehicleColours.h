#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CFileSystem;
class Stream;

// One default colour set of a vehicle model. Sets read from a colour file are palette indexes.
struct tVehicleColour
{
	bool m_bRGB = false;
	uint32_t m_rgColours[4] = {};
};

// The colour sets of one model, in file order.
class CVehicleColourDefinitions
{
  public:
	std::vector<tVehicleColour> m_Colours;
};

// The default colour sets of every vehicle model of the served game, read from its colour file.
//
// File format: text lines of at most 128 characters. Empty lines and lines beginning with "#"
// are skipped; any other line is "model colour1 colour2 [colour3 [colour4]]" in decimal, each
// colour kept as its low byte.
class CVehicleColours
{
  public:
	// The colour file of a game id ("/vehiclecolours.conf" ...), or null for a game without one.
	static const char* GetFileForGame(int32_t iGameId);

	// Opens the file through the file system and adds its sets; false when it does not open.
	bool Load(CFileSystem* pFileSystem, const char* szPath);
	// Adds the sets of the colour text in the stream. Bad lines are warned about and skipped.
	// False when the text cannot be decoded.
	bool Load(Stream* pStream);

	// The model's sets; a model without any gets an empty list (kept), so the result always exists.
	CVehicleColourDefinitions& FindDefinitions(uint32_t uiModel);
	const std::unordered_map<uint32_t, CVehicleColourDefinitions>& GetAllDefinitions() const
	{
		return m_Definitions;
	}
	size_t GetModelCount() const
	{
		return m_Definitions.size();
	}
	void Clear()
	{
		m_Definitions.clear();
	}

  private:
	std::unordered_map<uint32_t, CVehicleColourDefinitions> m_Definitions;
};

} // namespace Talvex3D
