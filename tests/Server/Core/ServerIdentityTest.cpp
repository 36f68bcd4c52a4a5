/*
 * Checks that CServerIdentity writes the name and game mode into the CServerSettings it wraps, and
 * tells each added listener about each change. The recording listener tags what it hears with
 * "name" or "mode", so the order and count of notifications from both setters fit in one vector.
 * The kept name is then read back from both the identity and the settings field, and the two must
 * agree.
 */
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

class CRecordingListener : public CIdentityListener
{
  public:
	void OnNameChanged(const std::string& strName) override
	{
		m_Heard.push_back("name " + strName);
	}
	void OnGameModeChanged(const std::string& strGameMode) override
	{
		m_Heard.push_back("mode " + strGameMode);
	}
	std::vector<std::string> m_Heard;
};

} // namespace

// Each listener hears the text as the settings table keeps it (cut to 63 bytes), once per change.
TEST(ServerIdentity, ListenersHearTheNameAndGameModeAsKept)
{
	CServerSettings Settings;
	CServerIdentity Identity(Settings);
	CRecordingListener First, Second;
	Identity.AddListener(&First);
	Identity.AddListener(&Second);

	const std::string strLong(80, 'n');
	Identity.SetName(strLong.c_str());
	Identity.SetGameMode("Race");

	const std::vector<std::string> Expected = {"name " + strLong.substr(0, 63), "mode Race"};
	EXPECT_EQ(First.m_Heard, Expected);
	EXPECT_EQ(Second.m_Heard, Expected);
	EXPECT_EQ(Identity.GetName(), strLong.substr(0, 63));
	EXPECT_EQ(Settings.m_strServerName, Identity.GetName());
	EXPECT_EQ(Identity.GetGameMode(), "Race");
}
