// A password that cannot be hashed never replaces the one in force, whichever way it is set.

#include "../../Engine/LogCapture.h"
#include "../../Scripting/ScriptingTestHelpers.h"

#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/GameData.h>
#include <Server/Game/RovikServer.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

// The failing generator is installed through the legacy method table, the one way to make OpenSSL's
// generator fail on demand.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace Talvex3D;

namespace
{

int NoBytes(unsigned char*, int)
{
	return 0;
}

int NotSeeded()
{
	return 0;
}

// While it lives, OpenSSL's random generator fails, so no salt can be drawn.
class CFailingRandom
{
  public:
	CFailingRandom() : m_pPrevious(RAND_get_rand_method())
	{
		RAND_set_rand_method(&s_Method);
	}
	~CFailingRandom()
	{
		RAND_set_rand_method(m_pPrevious);
	}

  private:
	static inline RAND_METHOD s_Method = {nullptr, NoBytes, nullptr, nullptr, NoBytes, NotSeeded};
	const RAND_METHOD* m_pPrevious;
};

class ServerPasswordTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		auto pFileSystem = std::make_unique<CFileSystem>();
		MountGameData(pFileSystem.get());
		m_Context.SetFileSystem(std::move(pFileSystem));
		m_pServer = std::make_unique<CRovikServer>(&m_Context);
		const std::string strDocument = "<server><password>old</password><rcon>true</rcon><rconport>0</rconport>"
		                                "<rconpassword>oldrcon</rconpassword></server>";
		Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strDocument.size(), true, true));
		pStream->Write(strDocument.data(), strDocument.size());
		pStream->Seek(0, 0);
		CServerConfiguration Config;
		ASSERT_TRUE(Config.Read(pStream));
		Testing::CLogCapture Capture;
		const bool bParsed = m_pServer->ParseConfig(Config);
		const std::string strLog = Capture.Take();
		ASSERT_TRUE(bParsed) << strLog;
		ASSERT_TRUE(m_pServer->GetIdentity().CheckPassword("old"));
		ASSERT_TRUE(m_pServer->GetIdentity().CheckRConPassword("oldrcon"));
	}

	Testing::tNativeCall SetPassword(const char* szPassword)
	{
		ReflectedNamespace* pServer =
		    m_pServer->GetScripts().GetResourceMgr()->GetScripting()->m_Global.GetNamespace("server");
		return Testing::CallNative(*pServer, "setPassword", nullptr, szPassword);
	}

	Context m_Context;
	std::unique_ptr<CRovikServer> m_pServer;
};

} // namespace

TEST_F(ServerPasswordTest, AFailedHashKeepsTheOldPasswordInForce)
{
	{
		CFailingRandom Failing;
		const Testing::tNativeCall Call = SetPassword("new");
		EXPECT_FALSE(Call.m_bSucceeded);
		EXPECT_EQ(Call.m_strError, "Failed to change the server password.");
		// The runtime keys keep the old passwords too.
		m_pServer->GetConfig().Apply("password", "new");
		m_pServer->GetConfig().Apply("rcon_pass", "newrcon");
		EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("old"));
		EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword("new"));
		EXPECT_TRUE(m_pServer->GetIdentity().CheckRConPassword("oldrcon"));
	}
	const Testing::tNativeCall Call = SetPassword("new");
	EXPECT_TRUE(Call.m_bSucceeded) << Call.m_strError;
	EXPECT_EQ(Call.Result(), "true");
	EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("new"));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword("old"));
	// No hash is needed to remove it.
	CFailingRandom Failing;
	EXPECT_TRUE(SetPassword("").m_bSucceeded);
	EXPECT_FALSE(m_pServer->GetIdentity().HasPassword());
}

// Each connect request carries a password: a flood of wrong ones must not cost a bcrypt check
// (tens of milliseconds) apiece, or a few hundred of them would stall the frame for seconds.
TEST_F(ServerPasswordTest, WrongPasswordsAreRefusedWithoutTheSlowHash)
{
	const auto Start = std::chrono::steady_clock::now();
	for (int i = 0; i < 200; i++)
		ASSERT_FALSE(m_pServer->GetIdentity().CheckPassword(("guess" + std::to_string(i)).c_str()));
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
	EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("old"));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword("ol"));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword("old "));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword(nullptr));
	// The runtime key and the script function change what is checked.
	m_pServer->GetConfig().Apply("password", "other");
	EXPECT_TRUE(m_pServer->GetIdentity().CheckPassword("other"));
	EXPECT_FALSE(m_pServer->GetIdentity().CheckPassword("old"));
}
