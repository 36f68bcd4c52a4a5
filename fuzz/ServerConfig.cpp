// Arbitrary bytes as server.xml (XML or HBF), read as the server reads it: the settings with their
// limits, the version text, the lists of resources, modules and game files, cvars and rules.
// Whatever the file says, every setting that is kept must be within its limits.
#include <Server/Core/GameIds.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Game/GameSettings.h>

#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Talvex3D;

static void Touch(const char* szText)
{
	if (szText != nullptr && strlen(szText) == SIZE_MAX)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	// Refusals are logged to standard output; keep the fuzzer's output readable.
	static FILE* s_pNull = freopen("/dev/null", "w", stdout);
	(void)s_pNull;

	std::vector<uint8_t> Bytes(pData, pData + iSize);
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size(), true, false));
	CServerConfiguration Config;
	if (!Config.Read(pStream))
		return 0;

	CServerSettings Settings;
	Settings.Read(Config);
	if (Settings.m_uiMaxPlayers < 1 || Settings.m_uiMaxPlayers > 127)
		abort();
	for (const std::string* pText : {&Settings.m_strLogPath, &Settings.m_strLogTimestamp, &Settings.m_strBindIP,
	                                 &Settings.m_strServerName, &Settings.m_strGameMode, &Settings.m_strListingURL})
		if (pText->size() > CServerSettings::TEXT_LENGTH)
			abort();
	int32_t rgiVersion[4];
	Settings.GetMinClientVersion(rgiVersion);
	CGameSettings GameSettings;
	GameSettings.Read(Config, FindGameId(Settings.m_strGame.c_str()));
	if (!CGameSettings::CheckNumber("minuteduration", GameSettings.m_fMinuteDuration, nullptr, nullptr))
		abort();

	const char* const rgszLists[][2] = {{"resources", "resource"}, {"modules", "module"}, {"anticheat", "file"}};
	for (const auto& List : rgszLists)
		for (const CElementChunk* pEntry : CServerConfiguration::GetEntries(Config.GetElement(List[0]), List[1]))
		{
			Touch(CServerConfiguration::GetAttribute(pEntry, "src"));
			Touch(CServerConfiguration::GetAttribute(pEntry, "path"));
		}
	for (const char* szName : {"cvar", "rule"})
		for (const CElementChunk* pElement : Config.GetElements(szName))
		{
			Touch(CServerConfiguration::GetAttribute(pElement, "name"));
			Touch(CServerConfiguration::GetAttribute(pElement, "value"));
		}
	Touch(Config.GetStringValue("password", nullptr));
	(void)Config.GetInt32Value("port", 0);
	(void)Config.GetFloatValue("minuteduration", 0.0f);
	(void)Config.GetBoolValue("rcon", false);
	return 0;
}
