/*
 * Maps game ids to colour file paths and loads those files into a map from model to colour sets.
 * The file-system Load opens a stream and passes it to the stream Load, which reads lines through
 * ReadWholeLine, parses each with sscanf and appends one set to the model's list through
 * FindDefinitions, creating the list on first use. Loading adds to what is already held; only
 * Clear empties it.
 */
#include <Server/Game/VehicleColours.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextReader.h>

#include <cstdio>

namespace Talvex3D
{

// The longest line of a colour file.
static constexpr size_t MAX_LINE = 128;

const char* CVehicleColours::GetFileForGame(int32_t iGameId)
{
	// Ids without a case, 4 among them, get null, so callers must handle a game with no file.
	switch (iGameId)
	{
	case 1:
		return "/vehiclecolours.conf";
	case 2:
		return "/vehiclecolours_duskport.conf";
	case 3:
		return "/vehiclecolours_tamsor.conf";
	case 5:
	case 6:
		return "/vehiclecolours_iv.conf";
	default:
		return nullptr;
	}
}

bool CVehicleColours::Load(CFileSystem* pFileSystem, const char* szPath)
{
	if (pFileSystem == nullptr || szPath == nullptr)
		return false;
	Strong<Stream> pStream = Strong<Stream>::Adopt(pFileSystem->Open(szPath, false));
	if (pStream == nullptr)
		return false;
	return Load(pStream);
}

// One line into the buffer. The part of an over-long line that does not fit is read and
// dropped, so that it is never taken for a line of its own.
static bool ReadWholeLine(CTextReader& Reader, char (&szLine)[MAX_LINE + 1])
{
	size_t iStart = Reader.Tell();
	size_t iLength = 0;
	if (!Reader.ReadLine(szLine, sizeof(szLine), &iLength))
		return false;
	// Treated as cut when the line filled all 128 characters, the position moved by exactly that
	// many and text remains; the loop then drops pieces until one is shorter or moves the position
	// further.
	bool bCut = iLength == MAX_LINE && Reader.Tell() - iStart == iLength && Reader.Tell() < Reader.GetLength();
	if (bCut)
	{
		char szRest[MAX_LINE + 1];
		size_t iRest = 0;
		do
		{
			iStart = Reader.Tell();
		} while (Reader.ReadLine(szRest, sizeof(szRest), &iRest) && iRest == MAX_LINE &&
		         Reader.Tell() - iStart == iRest);
	}
	return true;
}

bool CVehicleColours::Load(Stream* pStream)
{
	CTextReader Reader(pStream);
	if (!Reader.Load())
		return false;

	char szLine[MAX_LINE + 1];
	int iLine = 0;
	while (ReadWholeLine(Reader, szLine))
	{
		iLine++;
		if (szLine[0] == '\0' || szLine[0] == '#' || szLine[0] == '\r' || szLine[0] == '\n')
			continue;
		int iModel = 0;
		// Zeroed, so a line with only two colours gets 0 for the third and fourth.
		int rgColours[4] = {};
		int iRead =
		    sscanf(szLine, "%d %d %d %d %d", &iModel, &rgColours[0], &rgColours[1], &rgColours[2], &rgColours[3]);
		if (iRead < 3)
		{
			Context::LogWarn("vehiclecolours.conf[%d] - bad syntax '%s'", iLine, szLine);
			continue;
		}
		tVehicleColour Colour;
		// Each colour keeps only its low byte: 300 becomes 44.
		for (size_t i = 0; i < 4; i++)
			Colour.m_rgColours[i] = static_cast<uint8_t>(rgColours[i]);
		// A negative model wraps: -1 becomes 4294967295.
		FindDefinitions(static_cast<uint32_t>(iModel)).m_Colours.push_back(Colour);
	}
	return true;
}

CVehicleColourDefinitions& CVehicleColours::FindDefinitions(uint32_t uiModel)
{
	return m_Definitions[uiModel];
}

} // namespace Talvex3D
