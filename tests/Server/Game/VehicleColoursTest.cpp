/*
 * Tests the loader of vehicle colour sets per model. LoadText feeds text through an in-memory
 * stream and returns what the load logged, and ExpectSet checks one parsed set. Further tests
 * cover the file name chosen for each game number and loading the built-in files from the mounted
 * game data.
 */
#include "../../Engine/LogCapture.h"

#include <Server/Game/GameData.h>
#include <Server/Game/VehicleColours.h>

#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <string>

using namespace Talvex3D;

namespace
{

// Loads the text and returns what was logged.
std::string LoadText(CVehicleColours& Colours, const std::string& strText, bool* pResult = nullptr)
{
	Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strText.size(), true, true));
	pStream->Write(strText.data(), strText.size());
	// Rewind after writing, or Load would start reading at the end of the stream and find nothing.
	pStream->Seek(0, 0);
	// The capture starts only now, so the returned log holds just what Load wrote.
	Testing::CLogCapture Capture;
	bool bResult = Colours.Load(pStream);
	if (pResult != nullptr)
		*pResult = bResult;
	return Capture.Take();
}

// A palette set (not RGB) with its four colours in slot order.
void ExpectSet(const tVehicleColour& Colour, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	EXPECT_FALSE(Colour.m_bRGB);
	EXPECT_EQ(Colour.m_rgColours[0], a);
	EXPECT_EQ(Colour.m_rgColours[1], b);
	EXPECT_EQ(Colour.m_rgColours[2], c);
	EXPECT_EQ(Colour.m_rgColours[3], d);
}

} // namespace

TEST(VehicleColoursTest, LinesBecomeSetsInFileOrder)
{
	CVehicleColours Colours;
	bool bLoaded = false;
	std::string strLog = LoadText(Colours,
	                              "# Dawn Hauler\r\n"
	                              "106 1 3\r\n"
	                              "\r\n"
	                              "106 7 8 9 10\n"
	                              "107 300 -1 256 511\n"
	                              "108 1 2 3 4 5 6",
	                              &bLoaded);
	EXPECT_TRUE(bLoaded);
	// CRLF endings, the blank line, the comment line and surplus numbers all pass without a
	// warning.
	EXPECT_EQ(strLog, "");
	ASSERT_EQ(Colours.FindDefinitions(106).m_Colours.size(), 2u);
	// Two colours are enough for a set; the missing third and fourth read as 0.
	ExpectSet(Colours.FindDefinitions(106).m_Colours[0], 1, 3, 0, 0);
	ExpectSet(Colours.FindDefinitions(106).m_Colours[1], 7, 8, 9, 10);
	// Each colour keeps its low byte; further numbers on a line are ignored.
	ExpectSet(Colours.FindDefinitions(107).m_Colours.at(0), 44, 255, 0, 255);
	ExpectSet(Colours.FindDefinitions(108).m_Colours.at(0), 1, 2, 3, 4);
}

TEST(VehicleColoursTest, BadLinesAreWarnedWithTheirLineNumber)
{
	CVehicleColours Colours;
	std::string strLog = LoadText(Colours, "# comment\n\n106 1\nnonsense\n106 4 5\n");
	EXPECT_NE(strLog.find("vehiclecolours.conf[3] - bad syntax '106 1'"), std::string::npos) << strLog;
	EXPECT_NE(strLog.find("vehiclecolours.conf[4] - bad syntax 'nonsense'"), std::string::npos) << strLog;
	// A rejected line adds no set, so only "106 4 5" remains for model 106.
	ASSERT_EQ(Colours.FindDefinitions(106).m_Colours.size(), 1u);
	ExpectSet(Colours.FindDefinitions(106).m_Colours[0], 4, 5, 0, 0);
}

TEST(VehicleColoursTest, OverlongLineIsNeverReadAsASecondLine)
{
	// The tail of a line past 128 characters holds "107 1 2": it must not become a set.
	std::string strLong = "106 1 2" + std::string(121, ' ') + "107 1 2";
	CVehicleColours Colours;
	std::string strLog = LoadText(Colours, strLong + "\n108 3 4\n");
	EXPECT_EQ(strLog, "");
	// The 135-character line still gives model 106 its set, and the line after the newline is read
	// normally.
	EXPECT_EQ(Colours.FindDefinitions(106).m_Colours.size(), 1u);
	EXPECT_TRUE(Colours.FindDefinitions(107).m_Colours.empty());
	EXPECT_EQ(Colours.FindDefinitions(108).m_Colours.size(), 1u);
}

TEST(VehicleColoursTest, UnknownModelGetsAnEmptyListThatIsKept)
{
	CVehicleColours Colours;
	EXPECT_EQ(Colours.GetModelCount(), 0u);
	// Looking up an unknown model inserts an empty entry, so the count goes from 0 to 1; Clear
	// removes it again.
	EXPECT_TRUE(Colours.FindDefinitions(4242).m_Colours.empty());
	EXPECT_EQ(Colours.GetModelCount(), 1u);
	Colours.Clear();
	EXPECT_EQ(Colours.GetModelCount(), 0u);
}

TEST(VehicleColoursTest, FileForEachGame)
{
	EXPECT_STREQ(CVehicleColours::GetFileForGame(1), "/vehiclecolours.conf");
	EXPECT_STREQ(CVehicleColours::GetFileForGame(2), "/vehiclecolours_duskport.conf");
	EXPECT_STREQ(CVehicleColours::GetFileForGame(3), "/vehiclecolours_tamsor.conf");
	EXPECT_STREQ(CVehicleColours::GetFileForGame(5), "/vehiclecolours_iv.conf");
	EXPECT_STREQ(CVehicleColours::GetFileForGame(6), "/vehiclecolours_iv.conf");
	// Game 4, zero, negatives and numbers above 6 have no file.
	for (int iGame : {-1, 0, 4, 7, 8})
		EXPECT_EQ(CVehicleColours::GetFileForGame(iGame), nullptr) << iGame;
}

TEST(VehicleColoursTest, BuiltInFilesLoadFromTheArchive)
{
	CFileSystem FileSystem;
	// Without the mounted archive the loads below are meaningless, so the test stops here.
	ASSERT_TRUE(MountGameData(&FileSystem));

	CVehicleColours Game1;
	Testing::CLogCapture Capture;
	EXPECT_TRUE(Game1.Load(&FileSystem, "/vehiclecolours.conf"));
	EXPECT_EQ(Capture.Take(), "");
	EXPECT_GT(Game1.GetModelCount(), 10u);
	EXPECT_FALSE(Game1.FindDefinitions(90).m_Colours.empty());

	// The IV file holds only a comment: every model of those games is without sets.
	CVehicleColours GameIV;
	EXPECT_TRUE(GameIV.Load(&FileSystem, "/vehiclecolours_iv.conf"));
	EXPECT_EQ(GameIV.GetModelCount(), 0u);

	CVehicleColours Missing;
	// A path the archive does not hold makes Load return false.
	EXPECT_FALSE(Missing.Load(&FileSystem, "/vehiclecolours_brakka.conf"));
}
