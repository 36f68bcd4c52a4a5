/*
 * Tests CConfig's name-to-setter registry, CVarSystem's name/value store, ConfigElement ownership
 * of children, StringManager::ToBoolean and _strlcpy. The setters log "<kind> name=value" into the
 * tCalls passed as the user pointer and return its m_bResult. The log therefore shows which setter
 * ran, with which spelling and text, and whether Apply passed the setter's answer through. The
 * string tests run each input against a table of expected results.
 */
#include <Engine/Config.h>
#include <Engine/ConfigTree.h>
#include <Engine/StringManager.h>
#include <Engine/VarSystem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{
// Shared by setters through the void pointer; m_bResult becomes the return value of TextSetter and
// IntegerSetter.
struct tCalls
{
	std::vector<std::string> m_Log;
	bool m_bResult = true;
};

bool TextSetter(const char* name, const char* value, void* user)
{
	auto* calls = static_cast<tCalls*>(user);
	calls->m_Log.push_back(std::string("text ") + name + "=" + value);
	return calls->m_bResult;
}

bool OtherTextSetter(const char* name, const char* value, void* user)
{
	static_cast<tCalls*>(user)->m_Log.push_back(std::string("other ") + name + "=" + value);
	return true;
}

bool IntegerSetter(const char* name, int value, void* user)
{
	auto* calls = static_cast<tCalls*>(user);
	calls->m_Log.push_back(std::string("int ") + name + "=" + std::to_string(value));
	return calls->m_bResult;
}
} // namespace

// Lookup ignores case, and Find reports kind 0 for text and 2 for integer setters. The setter
// receives the caller's spelling ("Server_Name"). Integer text must parse completely and fit an
// int, so "12abc", "4294967296" and "" fail without calling the setter. An unknown name fails, and
// a setter returning false makes Apply fail.
TEST(Config, SettersAreFoundByNameInAnyCase)
{
	tCalls calls;
	CConfig config;
	config.RegisterCallback("server_name", &calls, TextSetter);
	config.RegisterCallback("max_players", &calls, IntegerSetter);
	ASSERT_NE(config.Find("SERVER_NAME"), nullptr);
	EXPECT_EQ(config.Find("max_players")->m_uiKind, 2u);
	EXPECT_EQ(config.Find("server_name")->m_uiKind, 0u);

	EXPECT_TRUE(config.Apply("Server_Name", "My server"));
	EXPECT_TRUE(config.Apply("max_players", "-32"));
	EXPECT_FALSE(config.Apply("max_players", "12abc"));
	EXPECT_FALSE(config.Apply("max_players", "4294967296"));
	EXPECT_FALSE(config.Apply("max_players", ""));
	EXPECT_FALSE(config.Apply("website", "x"));
	calls.m_bResult = false;
	EXPECT_FALSE(config.Apply("server_name", "refused"));
	EXPECT_EQ(calls.m_Log, (std::vector<std::string>{"text Server_Name=My server", "int max_players=-32",
	                                                 "text server_name=refused"}));
}

// Registering a name again in another case replaces the entry, so the count stays 1 and only the
// new setter runs. RegisterCommand with a prepared entry replaces it as well and stores the user
// pointer into it.
TEST(Config, RegisteringANameAgainReplacesTheEntry)
{
	tCalls calls;
	CConfig config;
	config.RegisterCallback("password", &calls, TextSetter);
	config.RegisterCallback("Password", &calls, OtherTextSetter);
	EXPECT_EQ(config.GetCount(), 1u);
	EXPECT_TRUE(config.Apply("PASSWORD", "pw"));
	EXPECT_EQ(calls.m_Log, std::vector<std::string>{"other PASSWORD=pw"});

	// A hand-made entry takes the place of a setter of another kind.
	auto* entry = new CConfig::CConfigEntry;
	entry->m_uiKind = CConfig::eKindInteger;
	entry->m_pfnInteger = IntegerSetter;
	config.RegisterCommand("password", &calls, entry);
	EXPECT_EQ(config.GetCount(), 1u);
	EXPECT_EQ(config.Find("password"), entry);
	EXPECT_EQ(entry->m_pUser, &calls);
}

// Names ignore case, so "A" and "a" share one entry. A null value still creates the name, so Has
// is true while Get returns nullptr.
TEST(VarSystem, SetAndGetByNameIgnoringCase)
{
	CVarSystem vars;
	EXPECT_EQ(vars.Get("a"), nullptr);
	vars.Set("A", "1");
	vars.Set("a", "2");
	EXPECT_EQ(vars.GetCount(), 1u);
	EXPECT_STREQ(vars.Get("A"), "2");
	vars.Set("empty", nullptr);
	EXPECT_TRUE(vars.Has("EMPTY"));
	EXPECT_EQ(vars.Get("empty"), nullptr);
	vars.Clear();
	EXPECT_EQ(vars.GetCount(), 0u);
	EXPECT_EQ(vars.Get("a"), nullptr);
}

TEST(ConfigTree, ElementOwnsItsChildren)
{
	ConfigElement root("root");
	root.m_Children.emplace(1u, std::make_unique<ConfigElement>("child"));
	// The map is accessed as the base type, so the cast is needed to reach the child's own
	// m_Children.
	static_cast<ConfigElement&>(*root.m_Children[1u]).m_Children.emplace(2u, std::make_unique<ConfigVariable>("leaf"));
	EXPECT_EQ(root.m_Children[1u]->GetName(), "child");
}

// Only the exact lowercase "true", "1", "false" and "0" are accepted. Every other text, including
// nullptr, returns false. Each case runs with both initial values to show a rejected text leaves
// the output unchanged.
TEST(StringManager, ToBooleanAcceptsOnlyFourTexts)
{
	const struct
	{
		const char* m_szText;
		bool m_bAccepted;
		bool m_bValue;
	} cases[] = {{"true", true, true},   {"1", true, true},      {"false", true, false},  {"0", true, false},
	             {"TRUE", false, false}, {"True", false, false}, {"yes", false, false},   {"", false, false},
	             {" 1", false, false},   {"10", false, false},   {"true ", false, false}, {nullptr, false, false}};
	for (const auto& c : cases)
		for (bool initial : {false, true})
		{
			bool value = initial;
			EXPECT_EQ(StringManager::ToBoolean(c.m_szText, &value), c.m_bAccepted)
			    << (c.m_szText ? c.m_szText : "null");
			EXPECT_EQ(value, c.m_bAccepted ? c.m_bValue : initial);
		}
}

// The return is always the source length. Size 0 writes nothing, and otherwise at most size - 1
// bytes are copied plus a nul. "0123456789" into 8 gives "0123456" and returns 10, size 1 gives
// "", and a null source returns 0 and leaves "".
TEST(StringManager, StrlcpyCutsAndAlwaysEndsWithNul)
{
	char field[8];
	memset(field, 'x', sizeof(field));
	EXPECT_EQ(_strlcpy(field, "abc", 0), 3u);
	EXPECT_EQ(field[0], 'x');
	EXPECT_EQ(_strlcpy(field, "abc", sizeof(field)), 3u);
	EXPECT_STREQ(field, "abc");
	EXPECT_EQ(_strlcpy(field, "1234567", sizeof(field)), 7u);
	EXPECT_STREQ(field, "1234567");
	memset(field, 'x', sizeof(field));
	EXPECT_EQ(_strlcpy(field, "0123456789", sizeof(field)), 10u);
	EXPECT_STREQ(field, "0123456");
	EXPECT_EQ(_strlcpy(field, "abc", 1), 3u);
	EXPECT_STREQ(field, "");
	EXPECT_EQ(_strlcpy(field, nullptr, sizeof(field)), 0u);
	EXPECT_STREQ(field, "");
}
